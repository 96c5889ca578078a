// One file of a run: read whole, its format told by its content, then
// converted through its chain of cores, copied, or skipped; the output
// written and each Lotus converter's entry appended where the single
// program would leave it, beside the output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sheetconv/conversions.hpp"
#include "sheetconv/file_access.hpp"
#include "sheetconv/options.hpp"
#include "sheetconv/plan.hpp"

namespace sheetconv {

// What became of one file.
enum class outcome : std::uint8_t { converted, converted_with_messages, copied, skipped, failed };

struct file_result {
    sheet_format from = sheet_format::none;
    outcome result = outcome::failed;
    std::string message;  // why it failed or was skipped; the last message of a log
    std::string note;     // "cells reordered"
    std::array<step_report, 2> steps{};
    std::size_t step_count = 0;
    double seconds = 0;
    // With --report: the cells that hold something (blanks aside) in the
    // input and in the output, as the sheet reader finds them.
    bool cells_counted = false;
    std::size_t cells_read = 0;
    std::size_t cells_written = 0;
};

// What one worker keeps from file to file: the cores' buffers and the
// output folders it has made already.
struct worker {
    scratch buffers;
    made_folders folders;
};

// Converts one file: reads it, tells its format, converts or copies or
// skips it, writes the output (a temporary file renamed into place) and
// appends the log entries.
void convert_job(const options& o, const job& j, worker& w, file_result& r);

}  // namespace sheetconv
