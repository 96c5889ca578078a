// The import run on files: the command line, the files opened, the output
// kept or left as it was, and the entry appended to the log.
#pragma once

#include <string>

namespace tavik {

// The whole run for one file pair, `output_name` empty for the derived name:
// opens the files, converts, closes them, keeps the output only when the
// conversion ran to its end and every byte of it was written (an older file
// of that name stays otherwise), and appends the run's entry to the log in
// the current folder. False when the log could not be written: the entry
// has then gone to standard error instead.
bool convert_worksheet(const std::string& input_name, const std::string& output_name);

// The program: the usage line for any other count than one or two
// arguments, else one conversion. Returns the exit status: 0, or 1 when the
// log could not be written.
int run(int argc, const char* const* argv);

}  // namespace tavik
