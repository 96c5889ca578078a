// The five programs as the tools above them run them in memory: one table
// of their names, logs, output extensions, exit-code meanings and runs on
// bytes. sheetconv and the page both take the programs from here; neither
// keeps adapters of its own. A run here leaves what the program would leave
// on files: the output, the log entry (of a Lotus converter) or exit code
// (of an in-memory converter), and the reason it ended with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/chains.hpp"
#include "formats/exit_codes.hpp"
#include "formats/run_reasons.hpp"

namespace programs {

using formats::byte;
using formats::bytes_view;
using formats::core;

// What one run in memory leaves besides its output.
struct memory_run {
    formats::run_reason reason = formats::run_reason::converted;
    // A Lotus converter's entry (its heading, then the messages, line feeds
    // as '\n'), without its last line until close_entry adds it; empty for
    // the in-memory converters, which keep no log.
    std::string log_entry;
    // A Lotus converter's last message on one line, as a summary shows it
    // (a cell message with its cell); empty when none was logged.
    std::string last_message;
    bool errors_logged = false;  // a message about the sheet was logged though the run went on
    int exit_code = 0;           // an in-memory converter's, as the program exits
};

// The run of one program on `input`: `input_name` and `output_name` are the
// names its entry carries, as the program given them would write them.
// `output` holds the program's output when the reason is `converted` and
// is empty otherwise.
using run_in_memory = void (*)(bytes_view input, std::string_view input_name, std::string_view output_name,
                               std::vector<byte>& output, memory_run& result);

struct program_info {
    core id;
    std::string_view name;
    std::string_view log_name;   // "" for the programs that keep no log
    std::string_view extension;  // of what it writes
    std::span<const formats::exit_meaning> exit_meanings;  // empty for the Lotus converters
    run_in_memory run;
};

// The five programs in the order of formats::core, after its "none".
std::span<const program_info> program_table();

// The program of a core (not core::none).
const program_info& program_of(core c);

// The program called `name`; null for none.
const program_info* find_program(std::string_view name);

// True when `name` is the log of one of the programs.
bool is_log_name(std::string_view name);

// The output name a program writes to when given none: a Lotus converter
// derives it from the input name, an in-memory converter writes to
// standard output (an empty name).
std::string output_name_for(const program_info& p, std::string_view input_name, std::string_view given);

// The last line of a converted run's entry, added once its output is
// written where it goes (or could not be), as the program adds it: "Error
// writing " and the output name when it was not (the reason becomes
// write_failed), else "No errors." when no error was logged. Nothing for a
// run that converted nothing or keeps no log.
void close_entry(memory_run& r, bool output_written, std::string_view output_name);

}  // namespace programs
