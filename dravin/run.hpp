// The run of the program on files: the whole input read into its image,
// the output written with one write, the exit status.
#pragma once

#include <string>

namespace dravin {

// The whole run of the program: reads the file named `input_name` (standard
// input when empty), converts it and writes the file named `output_name`
// (standard output when empty). Returns the exit status.
int run_dravin(const std::string& input_name, const std::string& output_name);

// The program: `--help` or `--version` alone is answered on standard
// output; any other command line is INPUT OUTPUT for run_dravin.
int run_command_line(int argc, const char* const* argv);

}  // namespace dravin
