// Reading a Vemra file front to back: the signature, the header pointers and
// settings blocks, the print texts, and the cell list cell by cell.
#pragma once

#include <cstdint>
#include <span>

#include "formats/bytes.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

// What became of one cell record.
enum class cell_outcome {
    written,       // a record was written for it (possibly the substitute label)
    skipped,       // nothing written; the list goes on
    fatal,         // its content overran its record: the list ends here
    end_of_input,  // the input ended inside it: dropped, the list ends here
};

// The Lotus format byte for a Vemra format word.
byte map_format(std::uint16_t word);

// The number of a Vemra number text (formats::number_text_value): after
// white space, the longest prefix that is a decimal number, to the nearest
// binary64; a text without digits is 0, one beyond the largest double that
// double.
double convert_number_text(std::span<const byte> text);

// Compares the 32-byte signature; stops reading at the first difference.
bool verify_signature(export_state& st);

// Reads from file offset 32 up to the first cell record: settings, column
// widths, print texts and range names. Returns whether the cell list can be
// reached (false when its pointer lies behind what was read or the input
// ended).
bool read_sheet_header(export_state& st);

// Converts one cell record whose length word has been read: its row,
// column and flags, then its content by its kind.
cell_outcome convert_cell(export_state& st, formats::byte_sink& out, std::uint16_t length);

// Converts the cells until the end record, a fatal framing error or the end
// of the input.
void convert_cells(export_state& st, formats::byte_sink& out);

// The framing rule every content handler ends with: R bytes of the record
// remain after the content (skipped when positive). Returns R.
std::int64_t skip_record_rest(export_state& st, std::uint16_t length);

}  // namespace lotus_export
