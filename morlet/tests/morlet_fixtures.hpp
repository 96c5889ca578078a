// Vemra inputs and Pryne outputs for the morlet tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "morlet/morlet.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace morlet_fixtures {

using test_support::bytes;
using test_support::from_hex;
using test_support::to_hex;

struct converted {
    int status = -1;
    bytes file;
};

inline converted convert(const bytes& vemra) {
    converted c;
    c.status = morlet::convert_in_memory(vemra, c.file);
    return c;
}

// A Vemra file holding these cell records and nothing else of note.
inline bytes sheet_with_cells(const std::vector<bytes>& records) {
    test_support::vemra_sheet s;
    for (const auto& r : records) test_support::append(s.cells, r);
    return test_support::build_vemra(s);
}

// The cell records of a Pryne file: from S3 up to the end record.
inline bytes pryne_cells(const bytes& pryne) {
    namespace pr = formats::pryne;
    const std::size_t first = pr::section_offset(pryne, pr::first_cell_slot);
    const std::size_t end = pr::section_offset(pryne, pr::closing_byte_slot) - pr::list_record_size;
    if (first > end || end > pryne.size()) return {};
    return bytes(pryne.begin() + static_cast<std::ptrdiff_t>(first), pryne.begin() + static_cast<std::ptrdiff_t>(end));
}

// The Pryne cell records that one Vemra record converts to.
inline converted convert_cells(const std::vector<bytes>& records) {
    converted c = convert(sheet_with_cells(records));
    if (c.status == 0) c.file = pryne_cells(c.file);
    return c;
}

inline bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// A record from its parts: L, row, column, flags, body, L.
inline bytes vemra_record(std::uint16_t row, std::uint8_t column, std::uint8_t flags, const bytes& body) {
    bytes r(6);
    const auto length = static_cast<std::uint16_t>(body.size() + 8);
    formats::store_le16(&r[0], length);
    formats::store_le16(&r[2], row);
    r[4] = column;
    r[5] = flags;
    r.insert(r.end(), body.begin(), body.end());
    r.push_back(static_cast<std::uint8_t>(length));
    r.push_back(static_cast<std::uint8_t>(length >> 8));
    return r;
}

// The record with an attached text: 14 bytes and the text with its NUL come
// before its trailing length, and L counts them.
inline bytes with_attached_text(const bytes& record, const std::string& text) {
    bytes body(record.begin() + 6, record.end() - 2);
    const auto header = formats::vemra::attached_text_header(text.size() + 1);
    bytes extra(header.begin(), header.end());
    body.insert(body.end(), extra.begin(), extra.end());
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    return vemra_record(formats::load_le16(&record[2]), record[4], record[5], body);
}

// A formula cell whose value comes from another file, as the Pryne importer
// writes it: format, 8 value bytes, then the path and the reference.
inline bytes link_formula(std::uint16_t row, std::uint8_t column, const std::string& path, const std::string& reference) {
    bytes body = {0x0F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), path.begin(), path.end());
    body.push_back(0);
    body.insert(body.end(), reference.begin(), reference.end());
    body.push_back(0);
    return vemra_record(row, column, formats::vemra::flags_link_formula, body);
}

// Vemra cells whose Pryne file has exactly `pryne_size` bytes while the
// Vemra file stays within 65,535: 70 link cells grow by 8 bytes each, labels
// fill the rest.
inline std::vector<bytes> cells_for_pryne_size(std::size_t pryne_size) {
    std::vector<bytes> cells;
    std::size_t size = 237;
    for (int i = 0; i < 70; ++i) {
        cells.push_back(link_formula(1, 1, "A", "B1"));  // 23 bytes, 31 in Pryne
        size += 31;
    }
    while (pryne_size - size >= 250 + 9) {
        cells.push_back(test_support::vemra_label(1, 1, std::string(241, 'q')));
        size += 250;
    }
    cells.push_back(test_support::vemra_label(2, 1, std::string(pryne_size - size - 9, 'r')));
    return cells;
}

// A formula cell over a token stream (the closing 00 is added).
inline bytes formula(std::uint16_t row, std::uint8_t column, const std::string& stream_hex,
                     std::uint16_t format = formats::vemra::format_default) {
    bytes stream = from_hex(stream_hex);
    stream.push_back(0);
    return test_support::vemra_formula(row, column, stream, 0.0, format);
}

// The text of a formula text label (flags 0x10), or "" when the record is another kind.
inline std::string label_text(const bytes& pryne_record) {
    if (pryne_record.size() < 9 || pryne_record[5] != formats::pryne::flags_formula_text_label) return {};
    return std::string(pryne_record.begin() + 6, pryne_record.begin() + 6 +
                                                     static_cast<std::ptrdiff_t>(std::char_traits<char>::length(
                                                         reinterpret_cast<const char*>(&pryne_record[6]))));
}

}  // namespace morlet_fixtures
