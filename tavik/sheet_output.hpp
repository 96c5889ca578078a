// The Vemra writer of the importer: the saved defaults of the settings store,
// the header written once before the first cell, one record per cell as it
// arrives, and the closing step that ends the cell list and completes the two
// end-of-file pointer words.
#pragma once

#include <cstdint>
#include <cstring>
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

// One cell record at the current cell, written piece by piece: for a sink
// that cannot give the record's room in one block.
void write_cell_pieces(conversion& c, byte flags, std::initializer_list<formats::bytes_view> content);

// One cell record at the current cell: length, 1-based row and column,
// flags, the content pieces in order, length again. A piece is anything
// with data() and size() of bytes; the record is laid down in the output
// block in one go where it fits, with the pieces of fixed size copied as such.
template <class... Pieces>
inline void write_cell(conversion& c, byte flags, const Pieces&... content) {
    namespace vemra = formats::vemra;
    const std::size_t length = vemra::cell_header_size + 2 + (std::size_t{0} + ... + content.size());
    byte* at = formats::sink_claim(*c.out, length);
    if (!at) return write_cell_pieces(c, flags, {formats::bytes_view(content.data(), content.size())...});
    const auto l = static_cast<std::uint16_t>(length);
    c.total_cell_bytes += length;
    formats::store_le16(&at[0], l);
    formats::store_le16(&at[vemra::cell_row_offset], static_cast<std::uint16_t>(c.row + 1));
    at[vemra::cell_column_offset] = static_cast<byte>(c.column + 1);
    at[vemra::cell_flags_offset] = flags;
    at += vemra::cell_header_size;
    auto put = [&at](const auto& piece) {
        // Zero bytes from a null pointer are a valid piece; memcpy is not told of them.
        if (piece.size() != 0) std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    (put(content), ...);
    formats::store_le16(at, l);
}

// The end record and the two end-of-file words (the one seek back).
void finish_file(conversion& c);

}  // namespace tavik
