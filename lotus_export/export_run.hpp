// One export run on bytes: the conversion of one Vemra file into one Lotus
// worksheet and the last lines of its entry; the run on files is
// lotus_export/file_run.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

// The conversion core on bytes: compares the signature and, when it matches,
// reads the Vemra sheet from `in` and writes the whole worksheet to `out`.
// Messages go to st.log. Returns false (nothing written) on a signature
// mismatch.
bool convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out);

// The last lines of a run's entry once the output is closed (or nothing was
// converted): "Not a valid Vemra 3-D spreadsheet" when the signature did not
// match, "Error writing " and the output name when the output could not be
// written whole, "No errors." when nothing was logged as an error.
void log_end_of_export(export_state& st, bool converted, bool output_written, std::string_view output_name);

// The run on bytes in memory, as the program makes it on files: the
// conversion, then the last lines of the entry. True when `output` holds the
// worksheet; it is empty otherwise.
bool export_in_memory(export_state& st, formats::bytes_view input, std::vector<formats::byte>& output,
                      std::string_view output_name);

}  // namespace lotus_export
