// What a run tells at its end: the summary on standard output, the JSON
// lines of --report, and the exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheetconv/file_job.hpp"

namespace sheetconv {

std::string_view outcome_name(outcome o);

// How every line of the report begins.
inline constexpr std::string_view report_line_start = "{\"input\":";  // "converted", ..., "failed"

// The table of outcomes by input format, then every failed file with its
// message, names and messages as visible_text.hpp shows them.
std::string summary_text(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results,
                         double seconds);

// One JSON object per file, each on its own line.
std::string report_lines(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results);

int exit_code_of(const std::vector<file_result>& results);

}  // namespace sheetconv
