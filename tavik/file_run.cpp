#include "tavik/file_run.hpp"

#include <cstdio>
#include <thread>

#include "files/cell_workers.hpp"
#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "formats/run_texts.hpp"
#include "tavik/import_run.hpp"

namespace tavik {

namespace {

// The threads beside the run's own that convert the pieces of a batch of
// cells: more add little once the reading and writing are the slower part.
// A batch has a few pieces for each thread, so that one the system keeps
// waiting holds up little.
constexpr std::size_t most_cell_workers = 5;
constexpr std::size_t pieces_per_thread = 4;
static_assert((most_cell_workers + 1) * pieces_per_thread <= files::most_worker_pieces);

// The workers, started with the first batch: a sheet too small for one
// starts no thread.
struct cell_workers_when_needed {
    files::cell_workers pool;
    std::size_t wanted = 0;
    bool asked = false;
};

void run_on_workers(void* context, std::size_t pieces, void (*task)(void*, std::size_t), void* task_context) {
    auto& w = *static_cast<cell_workers_when_needed*>(context);
    if (!w.asked) {
        w.asked = true;
        files::start_cell_workers(w.pool, w.wanted);  // without them the pieces are done here
    }
    files::run_pieces(w.pool, pieces, task, task_context);
}

// The entry goes to the log; when the log cannot be opened or written, the
// same bytes go to standard error, so that no run leaves no trace.
bool append_log_entry(std::string_view entry) {
    if (files::append_log_entry(std::string(log_file_name), entry)) return true;
    const std::string bytes = formats::dos_text(entry);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    return false;
}

}  // namespace

bool convert_worksheet(const std::string& input_name, const std::string& output_name) {
    conversion c;
    c.log = formats::entry_heading(input_name);
    c.input_name = input_name;
    c.output_name = output_name.empty() ? derive_output_name(input_name) : output_name;

    std::FILE* input = files::open_input_file(input_name);
    if (!input) {
        log_message(c, message::cannot_open);
        return append_log_entry(c.log);
    }
    // Creating the output must not truncate the input it is about to read.
    files::output_file output;
    if (files::names_open_file(input, c.output_name) || !files::open_output_stream(output, c.output_name)) {
        log_message(c, message::error_creating);
        std::fclose(input);
        return append_log_entry(c.log);
    }
    files::block_reader reader(input);
    formats::byte_source source = files::source_from_block_reader(reader);
    formats::byte_sink sink = files::sink_to_output(output);
    cell_workers_when_needed workers;
    workers.wanted = files::workers_for_machine(std::thread::hardware_concurrency(), most_cell_workers);
    if (workers.wanted != 0) {
        c.runner.pieces = (workers.wanted + 1) * pieces_per_thread;
        c.runner.run = run_on_workers;
        c.runner.context = &workers;
    }
    const formats::run_reason result = convert_stream(c, source, sink);
    files::stop_cell_workers(workers.pool);
    files::end_block_reader(reader);
    std::fclose(input);
    if (result == formats::run_reason::converted) {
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
    return append_log_entry(c.log);
}

namespace {

std::string usage_line() { return "Usage: " + std::string(program_name) + " filename [outfilename]\n"; }

// How --help shows a message: its text as the log writes it, a name or a
// cell in capitals where the log puts one, and what more there is to say.
std::string shown(const message_info& m) {
    std::string s(m.text);
    if (m.end == message_end::input_name || m.end == message_end::output_name) s += "NAME";
    if (m.end == message_end::cell) s += "CELL";
    if (m.end == message_end::fatal)
        while (s.ends_with(' ')) s.pop_back();
    if (!m.note.empty()) {
        s += " (";
        s += m.note;
        s += ')';
    }
    return s;
}

// The usage text: what the program does, then the log and every message of
// the table, the fatal ones last.
std::string help_text() {
    std::string s = usage_line();
    s += "Converts a Lotus 1-2-3 worksheet (WKS or WK1) into a Vemra file. Without\n"
         "outfilename the output is filename's own name (after its last \"/\" or \"\\\")\n"
         "cut at its first \".\", with \"" +
         derive_output_name("") + "\" added.\n\n";
    std::string log = "Each run appends one entry to " + std::string(log_file_name) +
                      " in the current folder (DOS line ends): a line feed, filename and \":\", then the "
                      "messages, or \"" +
                      std::string(formats::no_errors_text) + "\" when there are none. Messages:";
    std::string fatal;
    std::size_t fatal_left = 0;
    for (const message_info& m : message_table) fatal_left += m.end == message_end::fatal;
    for (const message_info& m : message_table) {
        if (m.end != message_end::fatal) {
            log += ' ' + shown(m) + ';';
            continue;
        }
        fatal += --fatal_left == 0 ? " or " : fatal.empty() ? " " : ", ";
        fatal += shown(m);
    }
    log += " and, ending the conversion and deleting the output," + fatal + ", each followed by \"" +
           std::string(fatal_error_text) + "\".";
    s += files::wrap_paragraph(log);
    s += "The exit status is 0: the log is the report. When the log cannot be written,\n"
         "the entry goes to standard error instead and the exit status is 1.\n\n";
    s += "Example: " + std::string(program_name) + " BUDGET.WK1    (writes " + derive_output_name("BUDGET.WK1") + ")\n";
    return s;
}

}  // namespace

int run(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, program_name, help_text())) return 0;
    if (argc != 2 && argc != 3) {
        const std::string usage = usage_line();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return convert_worksheet(argv[1], argc == 3 ? argv[2] : "") ? 0 : 1;
}

}  // namespace tavik
