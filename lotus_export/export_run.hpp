// One export run: the command line, the file names, the conversion of one
// Vemra file into one Lotus worksheet, and the entry it leaves in the log.
#pragma once

#include <string>
#include <string_view>

#include "formats/bytes.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

// The conversion core on bytes: compares the signature and, when it matches,
// reads the Vemra sheet from `in` and writes the whole worksheet to `out`.
// Messages go to st.log. Returns false (nothing written) on a signature
// mismatch.
bool convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out);

// Opens the files, converts, closes; returns the log entry of the run (line
// feeds as LF). An empty output name means the derived one. The output is
// kept only when the worksheet was converted and written whole; an older
// file of that name stays otherwise.
std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension);

// The whole run with this build's texts.
void export_worksheet(std::string_view input_name, std::string_view output_name);

// Reads the arguments and runs; the exit status, always 0.
int run_command_line(int argc, const char* const* argv);

}  // namespace lotus_export
