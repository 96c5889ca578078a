// The import run on bytes: the beginning-of-file test, the order of the
// conversion steps, the exit that ends a conversion from any depth, the
// last line of the entry and the output name; the run on files is
// tavik/file_run.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/chains.hpp"
#include "formats/run_reasons.hpp"
#include "tavik/conversion.hpp"

namespace tavik {

inline constexpr std::string_view program_name = formats::core_name(formats::core::tavik);
inline constexpr std::string_view log_file_name = "WKS2VMR.ERR";

// The conversion core, on any byte source and sink: tests the
// beginning-of-file record, saves the defaults, runs the record loop and the
// closing step, restores the defaults. Messages go to c.log; c.input_name
// names the input in them. Only `run_reason::converted` leaves an output to
// keep; after a fatal error or a failed read it is to be deleted
// (c.delete_output). The last line of the entry is the run's.
formats::run_reason convert_stream(conversion& c, formats::byte_source& in, formats::byte_sink& out);

// The last line of a converted run's entry, once the output is written and
// closed: "Error writing " and the output name when that failed, else "No
// errors." when nothing was logged as an error.
void log_end_of_run(conversion& c, bool output_written);

// The conversion of bytes in memory, as the program converts a file, up to
// the last line of its entry: c.log is the entry (its heading, made of
// c.input_name, then the messages), and `output` holds the Vemra file when
// the reason is `converted` and is empty otherwise. Its caller adds the
// last line with log_end_of_run once the output is written where it goes.
formats::run_reason convert_in_memory(conversion& c, formats::bytes_view input, std::vector<formats::byte>& output);

// The output name when none is given: the input name cut at its first "."
// (anywhere in it), then ".VMR".
std::string derive_output_name(std::string_view input_name);

}  // namespace tavik
