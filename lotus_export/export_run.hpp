// One export run on bytes: the conversion of one Vemra file into one Lotus
// worksheet and the last line of its entry; the run on files is
// lotus_export/file_run.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/run_reasons.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

// The conversion core on bytes: compares the signature and, when it matches,
// reads the Vemra sheet from `in` and writes the whole worksheet to `out`.
// Messages go to st.log. `not_its_format` ("Not a valid Vemra 3-D
// spreadsheet" logged, nothing written) on a signature mismatch,
// `read_failed` when the system failed a read of `in` ("Error reading "
// and st.input_name logged, what was written not to be kept), else
// `converted`.
formats::run_reason convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out);

// The last line of a converted run's entry once the output is written and
// closed: "Error writing " and the output name when the output could not be
// written whole, "No errors." when nothing was logged as an error.
void log_end_of_export(export_state& st, bool output_written);

// The conversion of bytes in memory, as the program converts a file, up to
// the last line of its entry: st.log is the entry (its heading, made of
// st.input_name, then the messages), and `output` holds the worksheet when
// the reason is `converted` and is empty otherwise. Its caller adds the
// last line with log_end_of_export once the output is written where it
// goes (named st.output_name).
formats::run_reason export_in_memory(export_state& st, formats::bytes_view input, std::vector<formats::byte>& output);

}  // namespace lotus_export
