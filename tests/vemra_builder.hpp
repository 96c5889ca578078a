// Builds whole Vemra files in memory for tests: the default fixed area, the
// ten text sections, range names, the four range attribute tables and a cell
// list, with every pointer word computed as a writer computes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "tests/byte_builder.hpp"

namespace test_support {

struct vemra_name {
    std::string name;
    std::uint16_t first_row, last_row;
    std::uint8_t first_column, last_column;
};

struct vemra_sheet {
    std::array<std::uint8_t, formats::vemra::fixed_area_size> fixed = formats::vemra::default_fixed_area;
    std::array<std::string, 10> texts;       // text sections 1..10, each written with its NUL
    std::vector<vemra_name> names;           // written after "All", in the order given
    std::array<std::vector<std::uint8_t>, 4> range_tables;  // entries before each closing entry
    std::vector<std::uint8_t> cells;         // the cell records, between start and end record
    bool pad = true;                         // the 0x90 pad that makes the cell list even
};

// A label record: L, row, column, flags (alignment), text, NUL, L.
inline std::vector<std::uint8_t> vemra_label(std::uint16_t row, std::uint8_t column, const std::string& text,
                                             std::uint8_t alignment = formats::vemra::align_left) {
    std::vector<std::uint8_t> r;
    auto L = static_cast<std::uint16_t>(formats::vemra::label_record_length(text.size()));
    put_word(r, L);
    put_word(r, row);
    r.push_back(column);
    r.push_back(alignment);
    r.insert(r.end(), text.begin(), text.end());
    r.push_back(0);
    put_word(r, L);
    return r;
}

// A number record: L, row, column, 0x80, format word, number text, NUL, L.
inline std::vector<std::uint8_t> vemra_number(std::uint16_t row, std::uint8_t column, const std::string& text,
                                              std::uint16_t format = formats::vemra::format_default) {
    std::vector<std::uint8_t> r;
    auto L = static_cast<std::uint16_t>(formats::vemra::number_record_length(text.size()));
    put_word(r, L);
    put_word(r, row);
    r.push_back(column);
    r.push_back(formats::vemra::flags_number);
    put_word(r, format);
    r.insert(r.end(), text.begin(), text.end());
    r.push_back(0);
    put_word(r, L);
    return r;
}

// A formula record: L, row, column, flags, format, value, the token stream
// (which must carry its closing 00), L.
inline std::vector<std::uint8_t> vemra_formula(std::uint16_t row, std::uint8_t column,
                                               const std::vector<std::uint8_t>& stream, double value = 0.0,
                                               std::uint16_t format = formats::vemra::format_default,
                                               std::uint8_t flags = formats::vemra::flags_formula) {
    std::vector<std::uint8_t> r;
    auto L = static_cast<std::uint16_t>(formats::vemra::formula_record_length(stream.size()));
    put_word(r, L);
    put_word(r, row);
    r.push_back(column);
    r.push_back(flags);
    put_word(r, format);
    put_double(r, value);
    r.insert(r.end(), stream.begin(), stream.end());
    put_word(r, L);
    return r;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The whole file. Names are given bit 7 on their last character as the Lotus
// importer writes them; the "All" entry comes first.
inline std::vector<std::uint8_t> build_vemra(const vemra_sheet& sheet) {
    using namespace formats::vemra;
    std::vector<std::uint8_t> f(sheet.fixed.begin(), sheet.fixed.end());
    std::array<std::uint16_t, 20> p{};
    auto pos = [&] { return static_cast<std::uint16_t>(f.size() - position_base); };
    for (unsigned s = 1; s <= 10; ++s) {
        p[text_section_pointer(s)] = pos();
        f.insert(f.end(), sheet.texts[s - 1].begin(), sheet.texts[s - 1].end());
        f.push_back(0);
    }
    p[p_range_names] = pos();
    std::size_t count = 1 + sheet.names.size();
    std::vector<std::uint8_t> index(2 + 8 * count), text;
    formats::store_le16(&index[0], static_cast<std::uint16_t>(8 * count));
    std::copy(all_range_entry.begin(), all_range_entry.end(), index.begin() + 2);
    text.assign(all_name_text_lotus.begin(), all_name_text_lotus.end() - 1);
    for (std::size_t i = 0; i < sheet.names.size(); ++i) {
        const auto& n = sheet.names[i];
        std::uint8_t* e = &index[2 + 8 * (i + 1)];
        formats::store_le16(e, n.first_row);
        e[2] = n.first_column;
        formats::store_le16(e + 3, n.last_row);
        e[5] = n.last_column;
        formats::store_le16(e + 6, static_cast<std::uint16_t>(text.size()));
        text.insert(text.end(), n.name.begin(), n.name.end());
        if (!n.name.empty()) text.back() |= name_end_bit;
    }
    text.push_back(0);
    f.insert(f.end(), index.begin(), index.end());
    f.insert(f.end(), text.begin(), text.end());
    p[p_tag] = pos();
    f.insert(f.end(), tag.begin(), tag.end());
    for (unsigned t = 1; t <= 4; ++t) {
        p[range_table_pointer(t)] = pos();
        f.insert(f.end(), sheet.range_tables[t - 1].begin(), sheet.range_tables[t - 1].end());
        auto closing = closing_range_entry(range_table_defaults[t - 1]);
        f.insert(f.end(), closing.begin(), closing.end());
    }
    if (sheet.pad && pos() % 2 != 0) f.push_back(pad_byte);
    p[p_cell_list] = pos();
    p[p_first_cell] = static_cast<std::uint16_t>(p[p_cell_list] + start_record_size);
    f.insert(f.end(), start_record.begin(), start_record.end());
    f.insert(f.end(), sheet.cells.begin(), sheet.cells.end());
    f.insert(f.end(), end_record.begin(), end_record.end());
    p[p_end] = pos();
    p[p_end_plus_one] = static_cast<std::uint16_t>(p[p_end] + 1);
    formats::store_le16(&f[first_cell_word], p[p_first_cell]);
    for (std::size_t k = 0; k < 20; ++k) formats::store_le16(&f[pointer_offset(k)], p[k]);
    return f;
}

}  // namespace test_support
