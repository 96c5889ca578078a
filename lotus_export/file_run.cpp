#include "lotus_export/file_run.hpp"

#include <cstdio>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "formats/run_texts.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/program_texts.hpp"

namespace lotus_export {

std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension) {
    export_state st;
    st.log.push_back('\n');
    st.log.append(input_name);
    st.log.append(":\n");
    const std::string input(input_name);
    const std::string output = output_name.empty() ? formats::derive_output_name(input_name, extension)
                                                   : std::string(output_name);

    std::FILE* in = files::open_input_file(input);
    if (!in) {
        log_error(st, "Cannot open " + input);
        return st.log;
    }
    // Creating the output must not truncate the input it is about to read.
    files::output_file out;
    if (files::names_open_file(in, output) || !files::open_output_stream(out, output)) {
        log_error(st, "Error creating " + output);
        std::fclose(in);
        return st.log;
    }
    formats::byte_source source = files::source_from_file(in);
    formats::byte_sink sink = files::sink_to_output(out);
    const bool converted = convert_vemra_sheet(st, source, sink);
    std::fclose(in);
    if (source.read_error && st.input_exhausted) {
        // Not the end of the input: what the bytes read so far would have
        // made the conversion say is not said, and nothing is kept.
        files::discard_output(out);
        st.log.resize(st.log_size_at_input_end);
        log_error(st, "Error reading " + input);
        return st.log;
    }
    if (!converted) {
        files::discard_output(out);  // nothing converted: nothing created
        log_end_of_export(st, false, false, output);
        return st.log;
    }
    // Closed (and put in place) before the last line is chosen.
    bool written = false;
    if (formats::sink_finish(sink))
        written = files::keep_output(out);
    else
        files::discard_output(out);
    log_end_of_export(st, true, written, output);
    return st.log;
}

void export_worksheet(std::string_view input_name, std::string_view output_name) {
    const std::string entry = run_export(input_name, output_name, this_program.extension);
    files::append_log_entry(std::string(this_program.log_name), entry);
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
    if (files::answer_help_or_version(argc, argv, name, help_text())) return 0;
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
