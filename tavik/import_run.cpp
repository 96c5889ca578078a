#include "tavik/import_run.hpp"

#include <cstdio>

#include "formats/cell_names.hpp"
#include "formats/chains.hpp"
#include "formats/lotus_records.hpp"
#include "formats/program_help.hpp"
#include "formats/run_files.hpp"
#include "tavik/record_intake.hpp"
#include "tavik/sheet_output.hpp"

namespace tavik {

void fatal_error(conversion& c, std::string_view what) {
    c.log += what;
    c.log += " . . . Fatal Error";
    throw fatal_error_exit{};
}

namespace {

void log_read_error(conversion& c) {
    c.log += "Error reading ";
    c.log += c.input_name;
}

}  // namespace

void read_failed(conversion& c) {
    log_read_error(c);
    throw read_error_exit{};
}

void overflow(conversion& c, std::string_view name) {
    c.log += "Overflow in ";
    fatal_error(c, name);
}

void log_cell_name(conversion& c) {
    if (c.column <= 255)
        formats::append_column_letters(c.log, c.column);
    else
        c.log += '?';
    c.log += std::to_string(static_cast<unsigned long>(c.row) + 1);
    c.log += '\n';
}

outcome convert_stream(conversion& c, formats::byte_source& in, formats::byte_sink& out) {
    c.in = &in;
    c.out = &out;
    c.errors_logged = false;
    c.delete_output = false;
    c.header_written = false;
    c.cell_list_position = 0;
    c.total_cell_bytes = 0;
    c.last_row = 0;
    c.last_column = 0;

    std::array<byte, 6> bof{};
    const std::size_t got = formats::source_read(in, bof);
    if (got < bof.size() && in.read_error) {
        c.delete_output = true;
        log_read_error(c);
        return outcome::read_failed;
    }
    if (!formats::lotus::bof_accepted(formats::bytes_view(bof.data(), got))) {
        c.log += "Not a valid Lotus file";
        return outcome::not_lotus;
    }
    if (!save_defaults(c)) {
        c.log += "Not enough memory for conversion";
        return outcome::no_memory;
    }
    outcome result = outcome::converted;
    try {
        read_records(c);
        finish_file(c);
    } catch (const fatal_error_exit&) {
        c.delete_output = true;
        result = outcome::fatal;
    } catch (const read_error_exit&) {
        c.delete_output = true;
        result = outcome::read_failed;
    }
    restore_defaults(c);
    return result;
}

void log_end_of_run(conversion& c, bool output_written) {
    if (!output_written) {
        c.errors_logged = true;
        c.log += "Error writing ";
        c.log += c.output_name;
    }
    if (!c.errors_logged) c.log += "No errors.";
}

outcome convert_in_memory(conversion& c, formats::bytes_view input, std::vector<formats::byte>& output) {
    output.clear();
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink out = formats::sink_to_memory(output);
    const outcome o = convert_stream(c, in, out);
    if (o == outcome::converted)
        log_end_of_run(c, formats::sink_finish(out));
    else
        output.clear();
    return o;
}

std::string derive_output_name(std::string_view input_name) {
    return formats::derive_output_name(input_name, formats::extension_of(formats::target_format::vemra));
}

namespace {

void append_log_entry(std::string_view entry) { formats::append_log_entry(std::string(log_file_name), entry); }

}  // namespace

void convert_worksheet(const std::string& input_name, const std::string& output_name) {
    conversion c;
    c.log = "\n" + input_name + ":\n";
    c.input_name = input_name;
    c.output_name = output_name.empty() ? derive_output_name(input_name) : output_name;

    std::FILE* input = formats::open_input_file(input_name);
    if (!input) {
        c.errors_logged = true;
        c.log += "Cannot open " + input_name;
        append_log_entry(c.log);
        return;
    }
    // Creating the output must not truncate the input it is about to read.
    formats::output_file output;
    if (formats::names_open_file(input, c.output_name) || !formats::open_output_stream(output, c.output_name)) {
        c.errors_logged = true;
        c.log += "Error creating " + c.output_name;
        std::fclose(input);
        append_log_entry(c.log);
        return;
    }
    formats::byte_source source = formats::source_from_file(input);
    formats::byte_sink sink = formats::sink_to_output(output);
    const outcome result = convert_stream(c, source, sink);
    std::fclose(input);
    if (result == outcome::converted) {
        // Closed (and put in place) before the last line is chosen, so that
        // an error the system reports only then is not logged as success.
        bool kept = false;
        if (formats::sink_finish(sink))
            kept = formats::keep_output(output);
        else
            formats::discard_output(output);
        log_end_of_run(c, kept);
    } else {
        // Nothing converted, or the conversion abandoned: a file of the
        // output name stays as it was.
        formats::discard_output(output);
    }
    append_log_entry(c.log);
}

namespace {

constexpr std::string_view help_text =
    "Usage: tavik filename [outfilename]\n"
    "Converts a Lotus 1-2-3 worksheet (WKS or WK1) into a Vemra file. Without\n"
    "outfilename the output is filename cut at its first \".\" with \".VMR\" added.\n"
    "\n"
    "Each run appends one entry to WKS2VMR.ERR in the current folder (DOS line ends):\n"
    "a line feed, filename and \":\", then the messages, or \"No errors.\" when there are\n"
    "none. Messages: Cannot open NAME; Error creating NAME; Error writing NAME;\n"
    "Not a valid Lotus file; CANNOT CONVERT cell CELL (the formula became a label);\n"
    "Error: reference to column IU or IV in cell CELL; Error: reference to row 65536\n"
    "in cell CELL; Error: unexpected end of file; and, ending the conversion and\n"
    "deleting the output, Overflow in Formula Stack, Overflow in Range Names Stack\n"
    "or Cells out of order, each followed by \" . . . Fatal Error\".\n"
    "The exit status is always 0: the log is the report.\n"
    "\n"
    "Example: tavik BUDGET.WK1    (writes BUDGET.VMR)\n";

}  // namespace

int run(int argc, const char* const* argv) {
    if (formats::answer_help_or_version(argc, argv, "tavik", help_text)) return 0;
    if (argc != 2 && argc != 3) {
        std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    convert_worksheet(argv[1], argc == 3 ? argv[2] : "");
    return 0;
}

}  // namespace tavik
