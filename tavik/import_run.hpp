// The import run: command line, file names, the error log entry, the
// beginning-of-file test, the order of the conversion steps, the fatal-error
// exit and what is left on disk in each outcome.
#pragma once

#include <string>
#include <string_view>

#include "formats/bytes.hpp"
#include "tavik/conversion.hpp"

namespace tavik {

inline constexpr std::string_view log_file_name = "WKS2VMR.ERR";
inline constexpr std::string_view usage_text = "Usage: tavik filename [outfilename]\n";

// The conversion core, on any byte source and sink: tests the
// beginning-of-file record, saves the defaults, runs the record loop and the
// closing step, restores the defaults. Messages go to c.log; c.output_name
// names the output in them. After `outcome::fatal` the output is to be
// deleted (c.delete_output).
outcome convert_stream(conversion& c, formats::byte_source& in, formats::byte_sink& out);

// The output name when none is given: the input name cut at its first "."
// (anywhere in it), then ".VMR".
std::string derive_output_name(std::string_view input_name);

// The whole run for one file pair, `output_name` empty for the derived name:
// opens the files, converts, closes them, deletes the output after a fatal
// error, and appends the run's entry to the log in the current folder.
void convert_worksheet(const std::string& input_name, const std::string& output_name);

// The program: the usage line for any other count than one or two
// arguments, else one conversion. Returns the exit status, always 0.
int run(int argc, const char* const* argv);

}  // namespace tavik
