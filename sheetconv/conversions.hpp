// One file's conversion in memory: its format told by its first bytes, the
// chain of conversion cores from that format to the target, and what each
// core reported (the log entry of a Lotus converter, the exit code of a
// Pryne converter, and the reason either ended with), the programs' runs
// taken from the program table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/chains.hpp"
#include "formats/sheet_formats.hpp"
#include "programs/program_table.hpp"

namespace sheetconv {

using formats::byte;
using formats::bytes_view;

// What a file's content says it is, what a run converts to, the cores and
// the chains between them: the suite's tables (formats/chains.hpp).
using formats::sheet_format;
using formats::sheet_format_count;
using formats::target_format;
using formats::target_info;
using formats::target_table;
using formats::find_target;
using formats::target_of;
using formats::core;
using formats::core_name;
using formats::chain;

inline std::string_view format_name(sheet_format f) { return formats::input_format_name(f); }  // "WKS", ..., "none"

// The format by content (formats::detect_sheet_format).
inline sheet_format detect_format(bytes_view file) { return formats::detect_sheet_format(file); }

// True when a file of format `f` is already a file of the target format.
bool already_in_target(sheet_format f, target_format t);

// The chain from `from` to `to` through the cores; null when the file is
// already in its target (or has no format at all).
const chain* find_chain(sheet_format from, target_format to);

// The log a core's entries go to ("" for the Pryne converters, which keep
// none), and whether a file's name is one of those logs.
std::string_view log_name_of(core c);
bool is_log_name(std::string_view name);

// What one core of the chain reported: its entry or exit code, the reason it
// ended with and its last message.
struct step_report : programs::memory_run {
    core program = core::none;
    bool messages = false;  // errors were logged though the output was kept
    bool failed = false;    // the step kept no output
};

struct file_conversion {
    std::vector<byte> output;
    std::array<step_report, 2> steps{};
    std::size_t step_count = 0;
    bool failed = false;
    bool messages = false;
    bool cells_reordered = false;
    std::string message;  // why it failed, in a line
};

// The buffers a worker reuses from file to file.
struct scratch {
    std::vector<byte> middle;  // the Vemra file between two cores
    std::vector<byte> input;   // the file being converted
    file_conversion conversion;
};

// Runs the chain on `input` in memory. `input_name` and `output_name` are
// the names the Lotus converters' entries carry, as a single program given
// them would write them. The entry of a step whose output the next step
// takes is whole; the last step's lacks its last line until close_entry
// adds it, once the output is written (or could not be).
void convert_file(const chain& ch, bytes_view input, const std::string& input_name, const std::string& output_name,
                  scratch& s, file_conversion& result);

// The last line of a step's entry, once its output is written where it
// goes, as the program adds it ("No errors.", or "Error writing " and the
// output name); nothing for a step that kept no output or keeps no log.
void close_entry(step_report& r, bool output_written, const std::string& output_name);

// The line a summary shows for a step: a Lotus converter's last message (a
// cell message with its cell), or the exit code of a Pryne converter and
// its meaning.
std::string step_message(const step_report& r);

}  // namespace sheetconv
