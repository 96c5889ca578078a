// One file's conversion in memory: its format told by its first bytes, the
// chain of conversion cores from that format to the target, and what each
// core reported (the log entry of a Lotus converter, the exit code of a
// Pryne converter).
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
#include "formats/pryne_file.hpp"
#include "formats/sheet_formats.hpp"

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

// What one core of the chain reported.
struct step_report {
    core program = core::none;
    std::string log_entry;  // a Lotus converter's entry, line feeds as '\n' (empty for the others)
    int exit_code = 0;      // a Pryne converter's exit code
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
    std::unique_ptr<formats::pryne::file_image> image = std::make_unique<formats::pryne::file_image>();
    std::vector<byte> input;   // the file being converted
    file_conversion conversion;
};

// Runs the chain on `input` in memory. `input_name` and `output_name` are
// the names the Lotus converters' entries carry, as a single program given
// them would write them.
void convert_file(const chain& ch, bytes_view input, const std::string& input_name, const std::string& output_name,
                  scratch& s, file_conversion& result);

// What sheetconv takes from the text of a Lotus converter's log entry. This
// is the one place that reads an entry: the cores say why they stopped only
// in the words they log, so the reason a step failed, the line a summary
// shows and the entry's closing line are all found in the text here. When
// the in-memory runs report their reasons as values, this is what changes.
struct entry_reading {
    std::string_view last_line;       // the last line, line ends left out
    std::string_view cell_line;       // the line before it, when the last is "in cell ..."
    bool names_a_cell = false;        // the last line is "in cell ...": the message is two lines
    bool cells_out_of_order = false;  // the importer stopped at cells stored out of row order
    std::size_t end_of_messages = 0;  // where a closing "No errors." begins; the entry's size without one
};

entry_reading read_log_entry(std::string_view entry);

// The last message of a log entry (a cell message with its cell), or the
// meaning of a Pryne converter's exit code: the line a summary shows for a
// step.
std::string step_message(const step_report& r);

// A Lotus converter's entry as the single program leaves it when its
// output cannot be written: "Error writing NAME" closes it in place of
// "No errors.". The other cores keep no entry.
void log_write_failure(step_report& r, const std::string& output_name);

}  // namespace sheetconv
