// One file of a run: read whole, its format told by its content, then
// converted through its chain of cores, copied, or skipped; the output
// written and each Lotus converter's entry appended where the single
// program would leave it, beside the output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "files/run_files.hpp"
#include "sheet/kept.hpp"
#include "sheetconv/conversions.hpp"
#include "sheetconv/options.hpp"
#include "sheetconv/plan.hpp"
#include "sheetdump/spreadsheetml.hpp"

namespace sheetconv {

// What became of one file.
// Converted with changes: the output read back holds less than the input
// (see sheet/kept.hpp), and the logs told of no error.
enum class outcome : std::uint8_t { converted, converted_with_messages, converted_with_changes, copied, skipped, failed };

struct file_result {
    sheet_format from = sheet_format::none;
    outcome result = outcome::failed;
    std::string message;  // why it failed or was skipped; the last message of a log
    std::string note;     // "cells reordered"
    bool output_kept = false;  // the output was put in place (also when its log entry could not be)
    std::array<step_report, 2> steps{};
    std::size_t step_count = 0;
    double seconds = 0;
    // With --report: the cells that hold something (blanks aside) in the
    // input and in the output, as the sheet reader finds them.
    bool cells_counted = false;
    std::size_t cells_read = 0;
    std::size_t cells_written = 0;
    // Unless --no-check: what the output kept of the input, both read cell
    // by cell once the output was written (sheet/kept.hpp); for a view of
    // today's formats, what the view cannot carry.
    bool checked = false;
    sheet::kept_counts kept;
};

// The folders one worker has made already (or found there), so that each
// is asked for once.
using made_folders = std::unordered_set<std::string>;

// What one worker keeps from file to file: the input read, the cores'
// buffers, the output folders it has made already, and a view's bytes and
// the workbook writer's buffers.
struct worker {
    files::whole_file input;
    scratch buffers;
    made_folders folders;
    sheet::kept_scratch kept;
    std::string view;
    sheetdump::workbook_scratch workbook;
};

// The message of a link met in the walk, skipped without --follow-links.
inline constexpr std::string_view link_skipped_text = "a symbolic link (--follow-links converts the file it leads to)";

// Converts one file: reads it, tells its format, converts or copies or
// skips it, writes the output (a temporary file put in place once closed)
// and appends the log entries. A log entry that cannot be appended fails
// the file. The names in the entries are shown as visible_text.hpp shows
// them.
void convert_job(const options& o, const job& j, worker& w, file_result& r);

}  // namespace sheetconv
