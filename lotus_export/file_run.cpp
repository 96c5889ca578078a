#include "lotus_export/file_run.hpp"

#include <cstdio>
#include <thread>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "formats/run_texts.hpp"
#include "lotus_export/cell_batches.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/program_texts.hpp"

namespace lotus_export {

std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension) {
    const std::string input(input_name);
    const std::string output = output_name.empty() ? formats::derive_output_name(input_name, extension)
                                                   : std::string(output_name);
    cell_batches batches;
    export_state st;
    if (plan_cell_batches(batches, std::thread::hardware_concurrency())) use_cell_batches(st, batches);
    st.input_name = input;
    st.output_name = output;
    st.log = formats::entry_heading(input);

    std::FILE* in = files::open_input_file(input);
    if (!in) {
        log_message(st, message::cannot_open);
        return st.log;
    }
    // Creating the output must not truncate the input it is about to read.
    files::output_file out;
    if (files::names_open_file(in, output) || !files::open_output_stream(out, output)) {
        log_message(st, message::error_creating);
        std::fclose(in);
        return st.log;
    }
    files::block_reader reader(in);
    formats::byte_source source = files::source_from_block_reader(reader);
    formats::byte_sink sink = files::sink_to_output(out);
    const formats::run_reason reason = convert_vemra_sheet(st, source, sink);
    end_cell_batches(batches);
    files::end_block_reader(reader);
    std::fclose(in);
    if (reason != formats::run_reason::converted) {
        // Nothing converted, or the input not read to its end: nothing is kept.
        files::discard_output(out);
        return st.log;
    }
    // Closed (and put in place) before the last line is chosen.
    bool written = false;
    if (formats::sink_finish(sink))
        written = files::keep_output(out);
    else
        files::discard_output(out);
    log_end_of_export(st, written);
    return st.log;
}

bool export_worksheet(std::string_view input_name, std::string_view output_name) {
    const std::string entry = run_export(input_name, output_name, this_program.extension);
    if (files::append_log_entry(std::string(this_program.log_name), entry)) return true;
    // No log to take it: the same bytes go to standard error, so that no run
    // leaves no trace.
    const std::string bytes = formats::dos_text(entry);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    return false;
}

namespace {

std::string usage_line() { return "Usage: " + std::string(this_program.name) + " filename [outfilename]\n"; }

// How --help shows a message: its text as the log writes it, with a name in
// capitals where the log puts one.
std::string shown(const message_info& m) {
    std::string s(m.text);
    if (m.form == message_form::input_name || m.form == message_form::output_name) s += "NAME";
    return s;
}

// The messages of one form, in the order of the table, "; " between them.
// Messages next to each other with the same note are listed together, the
// note after the last of them.
std::string listed(message_form form) {
    std::string s;
    const message_info* previous = nullptr;
    for (const message_info& m : message_table) {
        const bool this_form = m.form == form || (form == message_form::text && (m.form == message_form::input_name ||
                                                                                  m.form == message_form::output_name));
        if (!this_form) continue;
        if (previous) {
            const bool joined = !m.note.empty() && m.note == previous->note;
            if (!joined && !previous->note.empty()) s += " (" + std::string(previous->note) + ')';
            s += joined ? ", " : "; ";
        }
        s += shown(m);
        previous = &m;
    }
    if (previous && !previous->note.empty()) s += " (" + std::string(previous->note) + ')';
    return s;
}

// The usage text of this build: what the program does, then the log and
// every message of the table by the form the log gives it.
std::string help_text() {
    const std::string lotus = this_program.extension == wks_program.extension ? "WKS (release 1A)" : "WK1 (release 2)";
    std::string s = usage_line();
    s += "Converts a Vemra file into a Lotus 1-2-3 " + lotus + " worksheet. Without\n"
         "outfilename the output is filename's own name (after its last \"/\" or \"\\\")\n"
         "cut at its first \".\", with \"" +
         std::string(this_program.extension) + "\" added.\n\n";
    const std::string log = "Each run appends one entry to " + std::string(this_program.log_name) +
                            " in the current folder (DOS line ends): a line feed, filename and \":\", then the "
                            "messages, or \"" +
                            std::string(formats::no_errors_text) + "\" when there are none. Messages: " +
                            listed(message_form::text) + "; each on a line of its own: " + listed(message_form::line) +
                            "; and each on a line of its own followed by the line \"" + std::string(in_cell_text) +
                            "CELL\": " + listed(message_form::cell) + ".";
    s += files::wrap_paragraph(log);
    s += "The exit status is 0: the log is the report. When the log cannot be written,\n"
         "the entry goes to standard error instead and the exit status is 1.\n\n";
    s += "Example: " + std::string(this_program.name) + " BUDGET.VMR    (writes BUDGET" +
         std::string(this_program.extension) + ")\n";
    return s;
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, this_program.name, help_text())) return 0;
    if (argc == 2) return export_worksheet(argv[1], {}) ? 0 : 1;
    if (argc == 3) return export_worksheet(argv[1], argv[2]) ? 0 : 1;
    {
        const std::string usage = usage_line();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace lotus_export
