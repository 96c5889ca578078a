// Vemra formula token streams to Lotus postfix byte code, in one pass with a
// stack of operand tags (precedence climbing).
#pragma once

#include <cstdint>

#include "formats/bytes.hpp"
#include "lotus_export/export_state.hpp"
#include "lotus_export/sheet_intake.hpp"

namespace lotus_export {

// Reads the rest of a formula cell's content (after its flags byte), applies
// the framing rule and writes the FORMULA record or the substitute label.
cell_outcome translate_formula(export_state& st, formats::byte_sink& out, std::uint16_t length, byte flags);

// Address words of a reference from the current cell (column byte and row
// word 1-based as the Vemra stream holds them). encode_row logs a row beyond
// the Lotus sheet and gives 0xFFFF for it, returning false.
std::uint16_t encode_column(const export_state& st, byte column, byte flags);
bool encode_row(export_state& st, std::uint16_t row, byte flags, std::uint16_t& word);

}  // namespace lotus_export
