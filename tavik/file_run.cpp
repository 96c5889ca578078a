#include "tavik/file_run.hpp"

#include <cstdio>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "tavik/import_run.hpp"

namespace tavik {

namespace {

void append_log_entry(std::string_view entry) { files::append_log_entry(std::string(log_file_name), entry); }

}  // namespace

void convert_worksheet(const std::string& input_name, const std::string& output_name) {
    conversion c;
    c.log = "\n" + input_name + ":\n";
    c.input_name = input_name;
    c.output_name = output_name.empty() ? derive_output_name(input_name) : output_name;

    std::FILE* input = files::open_input_file(input_name);
    if (!input) {
        c.errors_logged = true;
        c.log += "Cannot open " + input_name;
        append_log_entry(c.log);
        return;
    }
    // Creating the output must not truncate the input it is about to read.
    files::output_file output;
    if (files::names_open_file(input, c.output_name) || !files::open_output_stream(output, c.output_name)) {
        c.errors_logged = true;
        c.log += "Error creating " + c.output_name;
        std::fclose(input);
        append_log_entry(c.log);
        return;
    }
    formats::byte_source source = files::source_from_file(input);
    formats::byte_sink sink = files::sink_to_output(output);
    const outcome result = convert_stream(c, source, sink);
    std::fclose(input);
    if (result == outcome::converted) {
        // Closed (and put in place) before the last line is chosen, so that
        // an error the system reports only then is not logged as success.
        bool kept = false;
        if (formats::sink_finish(sink))
            kept = files::keep_output(output);
        else
            files::discard_output(output);
        log_end_of_run(c, kept);
    } else {
        // Nothing converted, or the conversion abandoned: a file of the
        // output name stays as it was.
        files::discard_output(output);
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
    if (files::answer_help_or_version(argc, argv, "tavik", help_text)) return 0;
    if (argc != 2 && argc != 3) {
        std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    convert_worksheet(argv[1], argc == 3 ? argv[2] : "");
    return 0;
}

}  // namespace tavik
