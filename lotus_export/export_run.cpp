#include "lotus_export/export_run.hpp"

#include <cstdio>

#include "formats/program_help.hpp"
#include "formats/run_files.hpp"
#include "lotus_export/program_texts.hpp"
#include "lotus_export/record_output.hpp"
#include "lotus_export/sheet_intake.hpp"

namespace lotus_export {

bool convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out) {
    st.input = &in;
    if (!verify_signature(st)) return false;
    const bool cells_reachable = read_sheet_header(st);
    write_fixed_records(st, out);
    if (cells_reachable) convert_cells(st, out);
    finish_worksheet(st, out);
    return true;
}

void log_end_of_export(export_state& st, bool converted, bool output_written, std::string_view output_name) {
    if (!converted) {
        log_text(st, "Not a valid Vemra 3-D spreadsheet");
        return;
    }
    if (!output_written) log_error(st, "Error writing " + std::string(output_name));
    if (!st.errors_logged) log_text(st, "No errors.");
}

bool export_in_memory(export_state& st, formats::bytes_view input, std::vector<formats::byte>& output,
                      std::string_view output_name) {
    output.clear();
    formats::byte_source source = formats::source_from_memory(input);
    formats::byte_sink sink = formats::sink_to_memory(output);
    const bool converted = convert_vemra_sheet(st, source, sink);
    log_end_of_export(st, converted, converted && formats::sink_finish(sink), output_name);
    if (!converted) output.clear();
    return converted;
}

std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension) {
    export_state st;
    st.log.push_back('\n');
    st.log.append(input_name);
    st.log.append(":\n");
    const std::string input(input_name);
    const std::string output = output_name.empty() ? formats::derive_output_name(input_name, extension)
                                                   : std::string(output_name);

    std::FILE* in = formats::open_input_file(input);
    if (!in) {
        log_error(st, "Cannot open " + input);
        return st.log;
    }
    // Creating the output must not truncate the input it is about to read.
    formats::output_file out;
    if (formats::names_open_file(in, output) || !formats::open_output_stream(out, output)) {
        log_error(st, "Error creating " + output);
        std::fclose(in);
        return st.log;
    }
    formats::byte_source source = formats::source_from_file(in);
    formats::byte_sink sink = formats::sink_to_output(out);
    const bool converted = convert_vemra_sheet(st, source, sink);
    std::fclose(in);
    if (source.read_error && st.input_exhausted) {
        // Not the end of the input: what the bytes read so far would have
        // made the conversion say is not said, and nothing is kept.
        formats::discard_output(out);
        st.log.resize(st.log_size_at_input_end);
        log_error(st, "Error reading " + input);
        return st.log;
    }
    if (!converted) {
        formats::discard_output(out);  // nothing converted: nothing created
        log_end_of_export(st, false, false, output);
        return st.log;
    }
    // Closed (and put in place) before the last line is chosen.
    bool written = false;
    if (formats::sink_finish(sink))
        written = formats::keep_output(out);
    else
        formats::discard_output(out);
    log_end_of_export(st, true, written, output);
    return st.log;
}

void export_worksheet(std::string_view input_name, std::string_view output_name) {
    const std::string entry = run_export(input_name, output_name, this_program.extension);
    formats::append_log_entry(std::string(this_program.log_name), entry);
}

namespace {

// The usage text of this build: the usage line, then what the run does.
std::string help_text() {
    const std::string_view program = this_program.usage_line.substr(7, 6);
    const std::string lotus = this_program.extension == wks_program.extension ? "WKS (release 1A)" : "WK1 (release 2)";
    std::string s(this_program.usage_line);
    s += "Converts a Vemra file into a Lotus 1-2-3 " + lotus + " worksheet. Without\n"
         "outfilename the output is filename cut at its first \".\" with \"" +
         std::string(this_program.extension) + "\" added.\n\n";
    s += "Each run appends one entry to " + std::string(this_program.log_name) +
         " in the current folder (DOS line ends):\n"
         "a line feed, filename and \":\", then the messages, or \"No errors.\" when there are\n"
         "none. Messages: Cannot open NAME; Error creating NAME; Error writing NAME;\n"
         "Not a valid Vemra 3-D spreadsheet; and, each on its own line and most followed by\n"
         "\"in cell CELL\": Error: formula decoding failed, CANNOT CONVERT (the formula\n"
         "became a label), Error: reference to row greater than 2048, Error: reference to\n"
         "column 0, Warning: label truncated, Warning: too many range names, Warning: range\n"
         "names overflow, Fatal error in framing label, number or formula (the cells after\n"
         "it are lost), Error: section pointer out of order, Error: unexpected end of file.\n"
         "The exit status is always 0: the log is the report.\n\n";
    s += "Example: " + std::string(program) + " BUDGET.VMR    (writes BUDGET" + std::string(this_program.extension) +
         ")\n";
    return s;
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
    const std::string_view name = this_program.usage_line.substr(7, 6);
    if (formats::answer_help_or_version(argc, argv, name, help_text())) return 0;
    if (argc == 2) {
        export_worksheet(argv[1], {});
    } else if (argc == 3) {
        export_worksheet(argv[1], argv[2]);
    } else {
        std::fwrite(this_program.usage_line.data(), 1, this_program.usage_line.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace lotus_export
