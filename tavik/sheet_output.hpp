// The Vemra writer of the importer: the saved defaults of the settings store,
// the header written once before the first cell, one record per cell as it
// arrives, and the closing step that ends the cell list and completes the two
// end-of-file pointer words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "formats/bytes.hpp"
#include "tavik/conversion.hpp"

namespace tavik {

// Copies the settings store aside (one block); false when it cannot be had.
bool save_defaults(conversion& c);
// Puts the saved settings back into the store and releases the copy.
void restore_defaults(conversion& c);

// Positions (file offset - 32) of the variable sections for the store as it
// stands, in file order.
struct section_positions {
    std::array<std::uint16_t, 10> text_sections{};  // sections 1..10 (9 footer, 10 header)
    std::uint16_t range_names = 0;
    std::uint16_t tag = 0;
    std::array<std::uint16_t, 4> range_tables{};     // tables 1..4
    bool pad = false;                                // a 0x90 before the cell list
    std::uint16_t cell_list = 0;                     // P3
};
section_positions compute_positions(const settings_store& s);

// Everything from the signature to the start record of the cell list.
void write_header(conversion& c);

// One cell record at the current cell: length, 1-based row and column,
// flags, the content pieces in order, length again.
void write_cell(conversion& c, byte flags, std::initializer_list<formats::bytes_view> content);

// The end record and the two end-of-file words (the one seek back).
void finish_file(conversion& c);

}  // namespace tavik
