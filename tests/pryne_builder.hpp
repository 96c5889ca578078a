// Builds Pryne files for tests, the way the exporter does: from the empty
// sheet, inserting bytes into its sections so the section table stays right.
// Header-only; every helper returns false when the file would outgrow 65,535
// bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pryne_file.hpp"

namespace test_support {

struct pryne_builder {
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(formats::pryne::image_size, 0);
};

// Where the next cell record goes: in front of the end record, which lies just
// before the closing byte at S2.
inline std::size_t pryne_cells_end(const pryne_builder& b) {
    return formats::pryne::section_offset(b.image, formats::pryne::closing_byte_slot) - formats::pryne::list_record_size;
}

inline pryne_builder make_pryne_sheet() {
    pryne_builder b;
    formats::pryne::copy_empty_sheet(b.image);
    return b;
}

// Replaces text section 6 or 7 (one NUL in the empty sheet) with `text` and its NUL.
inline bool pryne_set_text(pryne_builder& b, unsigned section, std::string_view text) {
    const unsigned slot = section == 6 ? formats::pryne::text_6_slot : formats::pryne::text_7_slot;
    const std::size_t at = formats::pryne::section_offset(b.image, slot);
    const std::size_t old_size = formats::pryne::section_offset(b.image, slot - 1) - at;
    const std::size_t new_size = text.size() + 1;
    if (new_size > old_size && !formats::pryne::insert_bytes(b.image, at, new_size - old_size)) return false;
    if (new_size < old_size && !formats::pryne::delete_bytes(b.image, at, old_size - new_size)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) b.image[at + i] = static_cast<std::uint8_t>(text[i]);
    b.image[at + text.size()] = 0;
    return true;
}

// Puts an entry in front of the whole-sheet entry of range attribute table 1..3.
inline bool pryne_add_range(pryne_builder& b, unsigned table, const formats::pryne::range_entry& e) {
    const unsigned slot = formats::pryne::range_table_slot(table);
    const std::size_t whole = formats::pryne::section_offset(b.image, slot - 1) - formats::pryne::range_entry_size;
    if (!formats::pryne::insert_bytes(b.image, whole, formats::pryne::range_entry_size)) return false;
    formats::pryne::store_range_entry(b.image.data() + whole, e);
    return true;
}

// Sets the attribute word of a table's whole-sheet entry.
inline void pryne_set_whole_sheet_word(pryne_builder& b, unsigned table, std::uint16_t word) {
    const unsigned slot = formats::pryne::range_table_slot(table);
    const std::size_t whole = formats::pryne::section_offset(b.image, slot - 1) - formats::pryne::range_entry_size;
    formats::store_be16(b.image.data() + whole + formats::pryne::range_attribute_offset, word);
}

// Appends a cell record given whole (its length words included), after the
// records added so far.
inline bool pryne_add_record(pryne_builder& b, const std::vector<std::uint8_t>& record) {
    const std::size_t at = pryne_cells_end(b);
    if (!formats::pryne::insert_bytes(b.image, at, record.size())) return false;
    std::copy(record.begin(), record.end(), b.image.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// Record bytes: BE16 L, BE16 row, column, flags, `content`, optional attached
// text with its NUL, BE16 L.
inline std::vector<std::uint8_t> pryne_record(std::uint16_t row, std::uint8_t column, std::uint8_t flags,
                                              const std::vector<std::uint8_t>& content,
                                              std::string_view attached = {}, bool with_attached = false) {
    std::vector<std::uint8_t> r(6);
    formats::store_be16(r.data() + 2, row);
    r[4] = column;
    r[5] = flags;
    r.insert(r.end(), content.begin(), content.end());
    if (with_attached) {
        r.insert(r.end(), attached.begin(), attached.end());
        r.push_back(0);
    }
    const std::size_t length = r.size() + 2;
    formats::store_be16(r.data(), static_cast<std::uint16_t>(length));
    r.push_back(static_cast<std::uint8_t>(length >> 8));
    r.push_back(static_cast<std::uint8_t>(length));
    return r;
}

inline std::vector<std::uint8_t> pryne_text_bytes(std::string_view text) {
    std::vector<std::uint8_t> t(text.begin(), text.end());
    t.push_back(0);
    return t;
}

inline bool pryne_add_label(pryne_builder& b, std::uint16_t row, std::uint8_t column, std::string_view text,
                            std::uint8_t flags = 0) {
    return pryne_add_record(b, pryne_record(row, column, flags, pryne_text_bytes(text)));
}

inline bool pryne_add_number(pryne_builder& b, std::uint16_t row, std::uint8_t column, std::string_view text,
                             std::uint8_t format_low = 0x0F, std::uint8_t format_high = 0xFF) {
    std::vector<std::uint8_t> c = {format_low, format_high};
    auto t = pryne_text_bytes(text);
    c.insert(c.end(), t.begin(), t.end());
    return pryne_add_record(b, pryne_record(row, column, formats::pryne::flags_number, c));
}

// A formula record: format bytes, ten zero value bytes, the items (without the
// formula's NUL, which is added).
inline bool pryne_add_formula(pryne_builder& b, std::uint16_t row, std::uint8_t column,
                              const std::vector<std::uint8_t>& items, std::uint8_t format_low = 0x0F,
                              std::uint8_t format_high = 0xFF) {
    std::vector<std::uint8_t> c = {format_low, format_high};
    c.insert(c.end(), formats::pryne::value_field_size, 0);
    c.insert(c.end(), items.begin(), items.end());
    c.push_back(0);
    return pryne_add_record(b, pryne_record(row, column, formats::pryne::flags_formula, c));
}

// The link item to a cell of another file: A0 33, address, ",", name, 00, ")".
inline std::vector<std::uint8_t> pryne_link_item(std::uint16_t row, std::uint8_t column, std::string_view name) {
    std::vector<std::uint8_t> i = {formats::pryne::link_tag, formats::pryne::link_function, 0, 0, column, 0,
                                   formats::pryne::item_separator};
    formats::store_be16(i.data() + 2, row);
    i.insert(i.end(), name.begin(), name.end());
    i.push_back(0);
    i.push_back(formats::pryne::item_close);
    return i;
}

inline bool pryne_add_link(pryne_builder& b, std::uint16_t row, std::uint8_t column, std::uint16_t ref_row,
                           std::uint8_t ref_column, std::string_view name) {
    return pryne_add_formula(b, row, column, pryne_link_item(ref_row, ref_column, name),
                             formats::pryne::link_format[0], formats::pryne::link_format[1]);
}

// The finished file: S1 copied to offset 0, exactly S1 bytes.
inline std::vector<std::uint8_t> pryne_file_bytes(pryne_builder& b) {
    formats::pryne::finish_file(b.image);
    return std::vector<std::uint8_t>(b.image.begin(),
                                     b.image.begin() + static_cast<std::ptrdiff_t>(formats::pryne::file_length(b.image)));
}

}  // namespace test_support
