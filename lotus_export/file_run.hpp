// The export run on files: the command line, the file names, the files
// opened, the output kept or left as it was, and the entry appended to the
// log.
#pragma once

#include <string>
#include <string_view>

namespace lotus_export {

// Opens the files, converts, closes; returns the log entry of the run (line
// feeds as LF). An empty output name means the derived one. The output is
// kept only when the worksheet was converted and written whole; an older
// file of that name stays otherwise.
std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension);

// The whole run with this build's texts. False when the log could not be
// written: the entry has then gone to standard error instead.
bool export_worksheet(std::string_view input_name, std::string_view output_name);

// Reads the arguments and runs; the exit status: 0, or 1 when the log could
// not be written.
int run_command_line(int argc, const char* const* argv);

}  // namespace lotus_export
