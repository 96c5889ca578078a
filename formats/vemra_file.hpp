// The Vemra worksheet file: a 32-byte signature, twenty pointer words, fixed
// settings blocks, then variable sections located by the pointers and a list
// of cell records. All numbers little-endian; every pointer is a position,
// that is a file offset minus 32.
// (tests/vemra_builder.hpp builds whole files of this layout for tests.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/bytes.hpp"

namespace formats::vemra {

// ---- signature and pointer table ----

inline constexpr std::array<byte, 32> signature = {
    'T', 'A', 'R', 'V', ' ', 'V', ' ', '2', '.', '0', '0', ' ', 'S', 'p', 'r', 'e',
    'a', 'd', 's', 'h', 'e', 'e', 't', 0x0D, 0x0A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A};
// The part of the signature a lenient reader compares: "TARV V".
inline constexpr std::size_t short_signature_length = 6;

// Whether a file is a Vemra file: its first six characters are those of the
// signature, whatever follows them (as morlet and the sheet model tell it;
// the exporters compare all 32 bytes as they read them).
constexpr bool has_signature(bytes_view file) {
    if (file.size() < short_signature_length) return false;
    for (std::size_t i = 0; i < short_signature_length; ++i)
        if (file[i] != signature[i]) return false;
    return true;
}

// Whether the whole 32-byte signature begins the file, as the writers write it.
constexpr bool has_full_signature(bytes_view file) {
    if (file.size() < signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (file[i] != signature[i]) return false;
    return true;
}

inline constexpr std::size_t position_base = 32;  // file offset of position 0
inline constexpr std::size_t pointer_table_offset = 32;
inline constexpr std::size_t pointer_count = 20;

// Pointer words P0..P19 (word k at file offset 32 + 2k).
enum pointer : std::size_t {
    p_end_plus_one = 0,    // P0: P1 + 1
    p_end = 1,             // P1: end of the end record
    p_first_cell = 2,      // P2: first cell record
    p_cell_list = 3,       // P3: start record of the cell list
    p_range_table_4 = 4,   // P4
    p_range_table_3 = 5,   // P5
    p_range_table_2 = 6,   // P6
    p_range_table_1 = 7,   // P7
    p_tag = 8,             // P8: "VEMRA" tag, also the end of the range-name block
    p_range_names = 9,     // P9
    p_header_text = 10,    // P10: text section 10, print header
    p_footer_text = 11,    // P11: text section 9, print footer
    p_text_section_1 = 19  // P19; text section k (1..10) is at P(20 - k)
};
constexpr std::size_t text_section_pointer(unsigned section) { return 20 - section; }
// Range attribute table t (1..4) is at P(8 - t).
constexpr std::size_t range_table_pointer(unsigned table) { return 8 - table; }
constexpr std::size_t pointer_offset(std::size_t k) { return pointer_table_offset + 2 * k; }

// ---- fixed blocks (file offsets) ----

inline constexpr std::size_t sheet_block_offset = 72;     // 19 bytes
inline constexpr std::size_t sheet_block_size = 19;
inline constexpr std::size_t column_width_offset = 91;    // 255 bytes
inline constexpr std::size_t column_width_block_size = 255;
inline constexpr std::size_t print_block_offset = 346;    // 159 bytes
inline constexpr std::size_t print_block_size = 159;
inline constexpr std::size_t pad_byte_offset = 505;       // always 0x90
inline constexpr std::size_t options_block_offset = 506;  // 180 bytes
inline constexpr std::size_t options_block_size = 180;
inline constexpr std::size_t trailer_word_offset = 686;   // 0 from the Lotus importer, 0x0C8D from the Pryne importer
inline constexpr std::uint16_t trailer_word_pryne_importer = 0x0C8D;  // whose formula values are eight zero bytes, never computed
inline constexpr std::size_t fixed_area_size = 688;
inline constexpr byte pad_byte = 0x90;

// Sheet block fields.
inline constexpr std::size_t sheet_unnamed_byte = 72;
inline constexpr std::size_t default_alignment = 73;       // 0 left, 1 right, 2 centre
inline constexpr std::size_t default_format = 74;          // format word
inline constexpr std::size_t global_protection = 76;
inline constexpr std::size_t title_row = 81;               // word, 1-based, 0 none
inline constexpr std::size_t title_row_count = 83;
inline constexpr std::size_t title_column = 84;            // 1-based, 0 none
inline constexpr std::size_t title_column_count = 85;
inline constexpr std::size_t second_title_group = 86;      // word, byte, byte, byte; unused by readers

// Column width block: the default width, then columns 1..254.
inline constexpr std::size_t default_column_width = 91;
inline constexpr std::size_t column_widths = 92;           // column c (1-based) at 91 + c
inline constexpr unsigned max_column = 254;                // IT
inline constexpr byte width_default_marker = 0xFF;        // readers take 0 as default too

// Print block fields.
inline constexpr std::size_t print_unnamed_word = 346;
inline constexpr std::size_t print_cell_address = 348;
inline constexpr std::size_t print_unnamed_bytes = 352;    // 8 bytes
inline constexpr std::size_t right_margin = 360;
inline constexpr std::size_t page_length = 361;
inline constexpr std::size_t top_margin = 362;
inline constexpr std::size_t bottom_margin = 363;
inline constexpr std::size_t left_margin = 364;
inline constexpr std::size_t print_unnamed_365 = 365;
inline constexpr std::size_t print_group = 366;            // 366..388
inline constexpr std::size_t print_group_kept_byte = 378;  // 1 by default

// Options block fields.
inline constexpr std::size_t options_unnamed_506 = 506;    // 4 bytes
inline constexpr std::size_t options_eight_words = 510;    // 0x0100 each
inline constexpr std::size_t options_unnamed_526 = 526;
inline constexpr std::size_t options_six_addresses = 527;  // 6 cell addresses
inline constexpr std::size_t options_three_words = 551;    // 0, 1, 1
inline constexpr std::size_t recalculation = 557;          // nonzero automatic, 0 manual
inline constexpr std::size_t iteration_count = 558;        // word; readers use the low byte
inline constexpr std::size_t options_double_1 = 569;       // 1.0
inline constexpr std::size_t options_double_2 = 578;       // 1.0
inline constexpr std::size_t options_unnamed_587 = 587;
inline constexpr std::size_t first_cell_word = 588;        // Lotus importer: P3 + 7
inline constexpr std::size_t extra_section_pointers = 613; // 16 words, Pryne importer only

// ---- cell address: word row (1-based), byte column (1-based), byte flags ----

struct cell_address {
    std::uint16_t row = 1;
    std::uint8_t column = 1;
    std::uint8_t flags = 0;
};
inline constexpr std::size_t cell_address_size = 4;

// Reference flags as the Lotus converters read them.
inline constexpr byte flag_absolute_row = 0x01;
inline constexpr byte flag_absolute_column = 0x02;

constexpr cell_address load_address(const byte* p) { return {load_le16(p), p[2], p[3]}; }
constexpr void store_address(byte* p, cell_address a) {
    store_le16(p, a.row);
    p[2] = a.column;
    p[3] = a.flags;
}

// ---- format word: low byte decimals, high byte kind ----

inline constexpr std::uint16_t format_fixed = 0x0000;       // + decimals
inline constexpr std::uint16_t format_scientific = 0x0100;  // + decimals
inline constexpr std::uint16_t format_currency = 0x5400;    // + decimals
inline constexpr std::uint16_t format_percent = 0x8000;     // + decimals
inline constexpr std::uint16_t format_comma = 0x4400;       // + decimals
inline constexpr std::uint16_t format_date_dmy = 0x0502;
inline constexpr std::uint16_t format_date_dm = 0x0703;
inline constexpr std::uint16_t format_date_my = 0x0B04;
inline constexpr std::uint16_t format_default = 0xFF0F;
inline constexpr std::uint16_t format_sheet_default = 0x4002;  // the sheet block's default format

// ---- defaults of the fixed area ----

inline constexpr byte default_width = 10;
inline constexpr byte default_right_margin = 72;
inline constexpr byte default_page_length = 66;
inline constexpr byte default_top_margin = 3;
inline constexpr byte default_bottom_margin = 3;
inline constexpr byte default_left_margin = 8;

// Position of text section 1 in every file without extra sections (file 688).
inline constexpr std::uint16_t first_section_position = fixed_area_size - position_base;  // 656

// The 688 fixed bytes as the Lotus importer writes them when the Lotus file
// sets nothing. The pointer words are left 0: they depend on the sections.
constexpr std::array<byte, fixed_area_size> make_default_fixed_area() {
    std::array<byte, fixed_area_size> a{};
    for (std::size_t i = 0; i < signature.size(); ++i) a[i] = signature[i];
    // sheet block
    store_le16(&a[default_format], format_sheet_default);
    store_le16(&a[title_row], 1);
    a[title_column] = 1;
    store_le16(&a[second_title_group], 1);
    a[second_title_group + 3] = 1;
    // column widths
    a[default_column_width] = default_width;
    for (std::size_t c = 1; c <= max_column; ++c) a[default_column_width + c] = width_default_marker;
    // print block
    store_address(&a[print_cell_address], {1, 1, 0});
    a[print_unnamed_bytes + 2] = 1;  // 00 00 01 00 01 00 00 00
    a[print_unnamed_bytes + 4] = 1;
    a[right_margin] = default_right_margin;
    a[page_length] = default_page_length;
    a[top_margin] = default_top_margin;
    a[bottom_margin] = default_bottom_margin;
    a[left_margin] = default_left_margin;
    a[print_unnamed_365] = 1;
    a[print_group_kept_byte] = 1;
    a[pad_byte_offset] = pad_byte;
    // options block
    for (std::size_t k = 0; k < 8; ++k) store_le16(&a[options_eight_words + 2 * k], 0x0100);
    for (std::size_t k = 0; k < 6; ++k) store_address(&a[options_six_addresses + 4 * k], {1, 1, 0});
    store_le16(&a[options_three_words + 2], 1);
    store_le16(&a[options_three_words + 4], 1);
    a[recalculation] = 1;
    store_le16(&a[iteration_count], 1);
    // 1.0 as little-endian binary64: 00 00 00 00 00 00 F0 3F
    a[options_double_1 + 6] = 0xF0;
    a[options_double_1 + 7] = 0x3F;
    a[options_double_2 + 6] = 0xF0;
    a[options_double_2 + 7] = 0x3F;
    a[options_unnamed_587] = 1;
    return a;
}
inline constexpr std::array<byte, fixed_area_size> default_fixed_area = make_default_fixed_area();

// ---- variable part ----

inline constexpr unsigned text_section_count = 10;
inline constexpr unsigned footer_section = 9;
inline constexpr unsigned header_section = 10;

// Range-name block: word W = 8 * entries, the entries, the name text.
inline constexpr std::size_t range_name_entry_size = 8;  // row, column, row, column, name offset
inline constexpr unsigned max_name_length = 15;
inline constexpr byte name_end_bit = 0x80;               // set on a name's last character

// The entry "All", rows 1..9999, columns 1..254, in every file.
inline constexpr std::uint16_t all_last_row = 9999;
inline constexpr std::array<byte, 8> all_range_entry = {0x01, 0x00, 0x01, 0x0F, 0x27, 0xFE, 0x00, 0x00};
inline constexpr std::array<byte, 4> all_name_text_lotus = {'A', 'l', 'l' | 0x80, 0x00};  // Lotus importer
inline constexpr std::array<byte, 5> all_name_text_pryne = {'A', 'l', 'l', 0x00, 0x00};   // Pryne importer

inline constexpr std::array<byte, 6> tag = {'V', 'E', 'M', 'R', 'A', 0x00};

// Range attribute tables 1..4: 8-byte entries (row, column, row, column,
// value), each list closed by the whole-sheet entry carrying the default.
inline constexpr std::size_t range_attribute_entry_size = 8;
inline constexpr std::array<std::uint16_t, 4> range_table_defaults = {2, 7, format_default, 1};
constexpr std::array<byte, 8> closing_range_entry(std::uint16_t value) {
    return {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, static_cast<byte>(value), static_cast<byte>(value >> 8)};
}

// ---- cell list ----

inline constexpr std::array<byte, 7> start_record = {0x07, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00};
inline constexpr std::array<byte, 7> end_record = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x07, 0x00};
inline constexpr std::size_t start_record_size = 7;
inline constexpr std::size_t end_record_size = 7;
// Every cell record: word L, word row, byte column, byte flags, content, word L.
inline constexpr std::size_t cell_header_size = 6;
inline constexpr std::size_t cell_row_offset = 2;
inline constexpr std::size_t cell_column_offset = 4;
inline constexpr std::size_t cell_flags_offset = 5;

// Flags byte.
inline constexpr byte flag_value_cell = 0x80;   // clear: label
inline constexpr byte flag_formula = 0x01;      // with 0x80: formula, else number
inline constexpr byte flag_link = 0x40;         // two more texts after the content
inline constexpr byte flag_formula_text = 0x10; // with 0x80 clear: a formula kept as text
inline constexpr byte flags_number = 0x80;
inline constexpr byte flags_formula = 0x81;
inline constexpr byte flags_link_formula = 0xC1;
inline constexpr byte alignment_mask = 0x07;
enum label_alignment : byte {
    align_left = 0,    // '
    align_right = 1,   // "
    align_centre = 2,  // ^
    align_repeat = 3,  // backslash
    align_none = 7
};

constexpr bool is_label(byte flags) { return (flags & flag_value_cell) == 0; }
constexpr bool is_formula(byte flags) { return (flags & flag_value_cell) != 0 && (flags & flag_formula) != 0; }
constexpr bool is_number(byte flags) { return (flags & flag_value_cell) != 0 && (flags & flag_formula) == 0; }

// Record lengths L from the content sizes.
constexpr std::size_t label_record_length(std::size_t text_length_without_nul) { return text_length_without_nul + 1 + 8; }
constexpr std::size_t number_record_length(std::size_t text_length_without_nul) { return text_length_without_nul + 11; }
constexpr std::size_t formula_record_length(std::size_t stream_length_with_end) { return stream_length_with_end + 18; }
// Offsets inside value records.
inline constexpr std::size_t cell_format_offset = 6;   // number and formula: format word
inline constexpr std::size_t number_text_offset = 8;
inline constexpr std::size_t formula_value_offset = 8; // 8-byte double
inline constexpr std::size_t formula_stream_offset = 16;
inline constexpr std::size_t label_text_offset = 6;

// ---- attached text ----
// When the word after a cell record's content is not the record's L, a
// 14-byte header and a NUL-terminated text come before the trailing L.
// Readers take the text after the header and look at nothing else in it.
inline constexpr std::size_t attached_text_header_size = 14;
inline constexpr std::size_t attached_text_size_offset = 1;  // word: the header and the text with its NUL

// The header as the Pryne importer writes it, for a text of `text_size`
// bytes with its NUL.
constexpr std::array<byte, attached_text_header_size> attached_text_header(std::size_t text_size) {
    std::array<byte, attached_text_header_size> h = {0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                                                     0x00, 0x06, 0x20, 0x01, 0x00, 0x00, 0x00};
    store_le16(&h[attached_text_size_offset], static_cast<std::uint16_t>(attached_text_header_size + text_size));
    return h;
}

// In a formula cell's format word: bit 4 of the low byte asks the exporter to
// ignore the stored value.
inline constexpr std::uint16_t format_value_absent = 0x0010;

// Pointer word k of a whole file held in memory.
inline bool get_pointer(bytes_view file, std::size_t k, std::uint16_t& out) {
    return get_le16(file, pointer_offset(k), out);
}

}  // namespace formats::vemra
