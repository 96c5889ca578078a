// The Pryne worksheet file: its fixed head and 237-byte empty sheet, the
// section table S1..S9, cell addresses and range entries (rows high byte
// first), the cell records, the formula items and the function numbering,
// and the two image operations that keep the section table right while a
// file is built in a fixed 65,535-byte image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/vemra_formula.hpp"

namespace formats::pryne {

// ---- the image ----

// Every offset of a Pryne file is a 16-bit number, so a file never passes
// 65,535 bytes and a converter holds it whole in one image of that size.
constexpr std::size_t image_size = 65535;
using file_image = std::array<byte, image_size>;

// ---- file head ----

constexpr std::size_t length_offset = 0;          // BE16 file length, equal to S1
constexpr std::size_t identification_offset = 2;  // 37 characters, then 00 1B
constexpr std::size_t identification_size = 37;
constexpr std::size_t section_table_offset = 41;  // S1 at 41, S2 at 43, ... S9 at 57
constexpr std::size_t settings_offset = 59;       // settings block, 137 bytes
constexpr std::size_t settings_size = 137;
constexpr std::size_t head_size = 196;            // the first section (S9) starts here
constexpr std::size_t empty_sheet_size = 237;

// A reader identifies a file by these 17 bytes at offset 2 and nothing else.
constexpr std::string_view identification = "Pryne Spreadsheet";
// The whole identification text every file carries (17 + 20 fixed characters).
constexpr std::string_view identification_text = "Pryne Spreadsheet Worksheet File v1.0";
static_assert(identification_text.size() == identification_size);
static_assert(identification_text.substr(0, identification.size()) == identification);

// True when the bytes of a file carry the identification at offset 2.
constexpr bool has_identification(bytes_view file) {
    if (file.size() < identification_offset + identification.size()) return false;
    for (std::size_t i = 0; i < identification.size(); ++i)
        if (file[identification_offset + i] != static_cast<byte>(identification[i])) return false;
    return true;
}

// ---- section table ----
// Slot k (1..9) holds the offset of section k. The sections lie in the file in
// the order S9, S8, S7, S6, S5, S4, S2, each running up to the next one; S1 is
// the end of the file and S3 points into the cell list (always S4 + 7).

constexpr unsigned section_count = 9;
constexpr unsigned file_end_slot = 1;        // S1: end of the file = file length
constexpr unsigned closing_byte_slot = 2;    // S2: the one closing 00
constexpr unsigned first_cell_slot = 3;      // S3: first cell record, S4 + 7
constexpr unsigned cell_list_slot = 4;       // S4: start record, cells, end record
constexpr unsigned range_table_3_slot = 5;   // S5
constexpr unsigned range_table_2_slot = 6;   // S6
constexpr unsigned range_table_1_slot = 7;   // S7
constexpr unsigned text_7_slot = 8;          // S8
constexpr unsigned text_6_slot = 9;          // S9

// Slot of range attribute table 1, 2 or 3 (S7, S6, S5).
constexpr unsigned range_table_slot(unsigned table) { return 8 - table; }

// File offset of slot k's BE16.
constexpr std::size_t section_slot_offset(unsigned slot) { return section_table_offset + 2 * (slot - 1); }

// The offset held by slot k (1..9); 0 when the image is too short to hold it.
inline std::size_t section_offset(bytes_view image, unsigned slot) {
    std::uint16_t v = 0;
    if (slot < 1 || slot > section_count || !get_be16(image, section_slot_offset(slot), v)) return 0;
    return v;
}
inline bool set_section_offset(bytes_span image, unsigned slot, std::size_t offset) {
    if (slot < 1 || slot > section_count || offset > 0xFFFF) return false;
    return put_be16(image, section_slot_offset(slot), static_cast<std::uint16_t>(offset));
}

// The length of the file being built: S1.
inline std::size_t file_length(bytes_view image) { return section_offset(image, file_end_slot); }

// ---- settings block: the fields whose meaning is known ----

constexpr std::size_t default_alignment_offset = 60;  // 0 left, 1 right, 2 centred
constexpr std::size_t default_format_offset = 61;     // 2 format bytes, low byte first
constexpr std::size_t protection_offset = 63;
constexpr std::size_t titles_offset = 64;             // 5 bytes, 00 01 00 01 00 = no titles
constexpr std::size_t second_titles_offset = 70;      // 5 bytes, same shape
constexpr std::size_t default_width_offset = 76;
constexpr std::size_t column_widths_offset = 77;      // columns A..Z, FF = default width
constexpr std::size_t column_widths_count = 26;
constexpr byte default_width_marker = 0xFF;
constexpr std::size_t right_margin_offset = 117;
constexpr std::size_t page_length_offset = 118;
constexpr std::size_t top_margin_offset = 119;
constexpr std::size_t bottom_margin_offset = 120;
constexpr std::size_t left_margin_offset = 121;
constexpr std::size_t recalculation_offset = 180;     // nonzero automatic, 0 manual
constexpr std::size_t iteration_count_offset = 181;   // BE16

// ---- cell address and range entry ----

constexpr unsigned max_row = 999;
constexpr unsigned max_column = 26;  // Z

// Reference flags as the Pryne program's texts show them: bit 0 marks the
// column absolute, bit 1 the row (the Lotus converters read the same bits
// the other way round: vemra::flag_absolute_row, flag_absolute_column).
constexpr byte flag_absolute_column = vemra::text_absolute_column;
constexpr byte flag_absolute_row = vemra::text_absolute_row;

// Row 1-based, column 1-based (1 = A), reference flags (flag_absolute_column,
// flag_absolute_row).
struct cell_address {
    std::uint16_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t flags = 0;
    friend bool operator==(const cell_address&, const cell_address&) = default;
};
constexpr std::size_t cell_address_size = 4;

constexpr cell_address load_address(const byte* p) { return {load_be16(p), p[2], p[3]}; }
constexpr void store_address(byte* p, const cell_address& a) {
    store_be16(p, a.row);
    p[2] = a.column;
    p[3] = a.flags;
}
inline bool get_address(bytes_view b, std::size_t offset, cell_address& out) {
    if (!fits(b.size(), offset, cell_address_size)) return false;
    out = load_address(b.data() + offset);
    return true;
}
inline bool put_address(bytes_span b, std::size_t offset, const cell_address& a) {
    if (!fits(b.size(), offset, cell_address_size)) return false;
    store_address(b.data() + offset, a);
    return true;
}

// The element of range attribute tables 1 to 3.
struct range_entry {
    std::uint16_t first_row = 0;
    std::uint8_t first_column = 0;
    std::uint16_t last_row = 0;
    std::uint8_t last_column = 0;
    std::uint16_t attribute = 0;
    friend bool operator==(const range_entry&, const range_entry&) = default;
};
constexpr std::size_t range_entry_size = 8;
constexpr std::size_t range_attribute_offset = 6;  // the attribute word inside an entry

constexpr range_entry load_range_entry(const byte* p) {
    return {load_be16(p), p[2], load_be16(p + 3), p[5], load_be16(p + 6)};
}
constexpr void store_range_entry(byte* p, const range_entry& e) {
    store_be16(p, e.first_row);
    p[2] = e.first_column;
    store_be16(p + 3, e.last_row);
    p[5] = e.last_column;
    store_be16(p + 6, e.attribute);
}
inline bool get_range_entry(bytes_view b, std::size_t offset, range_entry& out) {
    if (!fits(b.size(), offset, range_entry_size)) return false;
    out = load_range_entry(b.data() + offset);
    return true;
}
inline bool put_range_entry(bytes_span b, std::size_t offset, const range_entry& e) {
    if (!fits(b.size(), offset, range_entry_size)) return false;
    store_range_entry(b.data() + offset, e);
    return true;
}

// The last entry of every table covers the whole sheet and one row and column
// more; in an empty sheet it carries these words.
constexpr std::uint16_t whole_sheet_last_row = 1000;
constexpr std::uint8_t whole_sheet_last_column = 27;
constexpr std::uint16_t range_table_1_default = 0x0002;
constexpr std::uint16_t range_table_2_default = 0x0007;
constexpr std::uint16_t range_table_3_default = 0xFF0F;  // the default format

constexpr range_entry whole_sheet_entry(std::uint16_t attribute) {
    return {0, 0, whole_sheet_last_row, whole_sheet_last_column, attribute};
}

// ---- the settings block and the Vemra fixed area ----
// Each row is a field of the settings block and the Vemra bytes it stands
// for, in units: bytes in their order, words (BE16 here, little-endian in
// Vemra) or cell addresses (rows likewise). The importer writes the field at
// `vemra_import` (0: the field is not carried and the template's bytes stay);
// the exporter fills it by `rule` from `vemra_export`. The two directions take
// the same Vemra bytes except from Pryne offset 125 to 144, where the
// exporter reads one byte further on. Pryne bytes that no row names keep the
// empty sheet's values, Vemra bytes the template's.
enum class setting_unit : byte { bytes, words, addresses };

enum class export_rule : byte {
    carried,           // taken from the Vemra bytes
    no_titles,         // an address 00 01 00 01 and a count 00 whatever Vemra holds
    zero,              // 0 whatever Vemra holds
    tested_addresses,  // carried, but 00 01 01 00 for a cell outside the Pryne sheet
};

struct setting_field {
    std::uint16_t pryne;         // offset in the Pryne head
    std::uint16_t vemra_import;  // file offset in the Vemra file the importer writes
    std::uint16_t vemra_export;  // file offset in the Vemra file the exporter reads
    std::uint8_t count;          // units
    setting_unit unit;
    export_rule rule;
};

constexpr std::size_t unit_size(setting_unit u) {
    switch (u) {
        case setting_unit::words: return 2;
        case setting_unit::addresses: return cell_address_size;
        case setting_unit::bytes: break;
    }
    return 1;
}
constexpr std::size_t field_size(const setting_field& f) { return f.count * unit_size(f.unit); }

inline constexpr auto settings_map = std::to_array<setting_field>({
    // Pryne  import export count unit                       exporter's rule
    {59,  72,  72,  5,  setting_unit::bytes,     export_rule::carried},           // first byte, alignment, default format, protection
    {64,  81,  81,  1,  setting_unit::addresses, export_rule::no_titles},         // title row, title rows, title column
    {68,  85,  85,  1,  setting_unit::bytes,     export_rule::no_titles},         // title columns
    {70,  86,  86,  1,  setting_unit::addresses, export_rule::no_titles},         // second group
    {74,  90,  90,  1,  setting_unit::bytes,     export_rule::no_titles},
    {76,  91,  91,  27, setting_unit::bytes,     export_rule::carried},           // default width, widths of A to Z
    {103, 346, 346, 2,  setting_unit::bytes,     export_rule::carried},
    {105, 348, 348, 1,  setting_unit::addresses, export_rule::carried},
    {109, 352, 352, 9,  setting_unit::bytes,     export_rule::carried},           // 8 bytes and the right margin
    {118, 361, 361, 1,  setting_unit::bytes,     export_rule::zero},              // page length
    {119, 362, 362, 6,  setting_unit::bytes,     export_rule::carried},           // top, bottom, left margin, 3 bytes
    {125, 0,   368, 1,  setting_unit::bytes,     export_rule::zero},
    {126, 368, 369, 2,  setting_unit::addresses, export_rule::carried},           // first pair of addresses
    {134, 376, 377, 2,  setting_unit::bytes,     export_rule::carried},
    {136, 379, 380, 2,  setting_unit::addresses, export_rule::carried},           // second pair of addresses
    {144, 387, 388, 1,  setting_unit::bytes,     export_rule::carried},
    {149, 526, 526, 1,  setting_unit::bytes,     export_rule::carried},
    {150, 527, 527, 2,  setting_unit::addresses, export_rule::tested_addresses},  // three pairs of addresses
    {158, 535, 535, 4,  setting_unit::addresses, export_rule::carried},
    {174, 551, 551, 3,  setting_unit::words,     export_rule::carried},           // three words
    {180, 557, 557, 1,  setting_unit::bytes,     export_rule::carried},           // recalculation
    {181, 558, 558, 1,  setting_unit::words,     export_rule::carried},           // iteration count
    {184, 587, 587, 1,  setting_unit::bytes,     export_rule::carried},
    {185, 588, 588, 1,  setting_unit::words,     export_rule::carried},
    {187, 594, 594, 2,  setting_unit::bytes,     export_rule::carried},
    {189, 597, 597, 1,  setting_unit::bytes,     export_rule::carried},
    {190, 598, 598, 4,  setting_unit::bytes,     export_rule::carried},
});

// The fields follow one another in the Pryne head and lie inside the block.
constexpr bool settings_map_in_order() {
    std::size_t end = settings_offset;
    for (const auto& f : settings_map) {
        if (f.pryne < end) return false;
        end = f.pryne + field_size(f);
    }
    return end <= settings_offset + settings_size;
}
static_assert(settings_map_in_order());

// ---- cell list and cell records ----

constexpr std::size_t list_record_size = 7;  // the start and the end record
constexpr std::array<byte, 7> start_record = {0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x07};
constexpr std::array<byte, 7> end_record = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x07};

// Offsets inside a cell record.
constexpr std::size_t record_length_offset = 0;  // BE16 L, both length words included
constexpr std::size_t record_row_offset = 2;     // BE16
constexpr std::size_t record_column_offset = 4;
constexpr std::size_t record_flags_offset = 5;
constexpr std::size_t record_content_offset = 6;
constexpr std::size_t record_format_offset = 6;   // numbers and formulas: 2 format bytes
constexpr std::size_t record_text_offset = 8;     // numbers: the decimal text
constexpr std::size_t record_value_offset = 8;    // formulas: 10-byte value field
constexpr std::size_t value_field_size = 10;
constexpr std::size_t record_items_offset = 18;   // formulas: the items
constexpr std::size_t trailing_length_size = 2;

// Cell flags: bit 7 clear label (bits 2..0 alignment); bit 7 set number, and
// with bit 0 also set formula.
constexpr byte flag_value = 0x80;
constexpr byte flag_formula = 0x01;
constexpr byte flags_number = 0x80;
constexpr byte flags_formula = 0x81;
constexpr byte flags_formula_text_label = 0x10;  // a formula kept as its text
constexpr byte flags_link_formula = 0x81;

enum class cell_kind { label, number, formula };

constexpr cell_kind kind_of(byte flags) {
    if (!(flags & flag_value)) return cell_kind::label;
    return (flags & flag_formula) ? cell_kind::formula : cell_kind::number;
}

// Record lengths by kind (text lengths without their NUL).
constexpr std::size_t label_length(std::size_t text) { return text + 9; }
constexpr std::size_t number_length(std::size_t text) { return text + 11; }
constexpr std::size_t formula_length(std::size_t items_with_nul) { return items_with_nul + 20; }
constexpr std::size_t link_formula_length(std::size_t name) { return name + 30; }

// An attached text after the content holds at most this many characters.
constexpr std::size_t attached_text_max = 191;
// A formula text label holds at most this many characters.
constexpr std::size_t formula_text_max = 246;

// ---- format bytes (low byte first) ----

constexpr std::array<byte, 2> default_format = {0x0F, 0xFF};
constexpr std::array<byte, 2> link_format = {0x4F, 0xFF};
constexpr byte format_link_bit = 0x40;  // in the first format byte

// ---- formula items ----

// Items are the Vemra token stream's, with rows high byte first and the
// Pryne function numbering.
constexpr byte item_end = vemra::stream_end;
constexpr byte item_separator = vemra::argument_separator;  // ","
constexpr byte item_close = vemra::argument_list_end;       // ")"

constexpr byte tag_bit = vemra::tag_bit;
constexpr byte negation_bit = vemra::tag_negated;
constexpr byte kind_mask = vemra::tag_kind_mask;
constexpr byte operator_mask = vemra::tag_operator_mask;

constexpr byte kind_cell = 0x00;      // tag, cell address
constexpr byte kind_literal = 0x10;   // tag, characters
constexpr byte kind_function = 0x20;  // tag, number, arguments
constexpr byte kind_range = 0x30;     // tag, two cell addresses

constexpr bool is_tag(byte b) { return (b & tag_bit) != 0; }
constexpr byte item_kind(byte tag) { return tag & kind_mask; }
constexpr unsigned item_operator(byte tag) { return tag & operator_mask; }

// A literal ends as in the Vemra stream.
using vemra::ends_literal;

// The operator in bits 3..0 of a tag, as a formula text shows it: the
// operators of the Vemra token stream, whose codes Pryne items share; code 0
// joins nothing, and 14 and 15 do not occur (empty here).
constexpr std::array<std::string_view, 16> make_operator_texts() {
    std::array<std::string_view, 16> t{};
    for (std::size_t k = 0; k < vemra::operator_code_count; ++k) t[k] = vemra::operators[k].text;
    return t;
}
constexpr std::array<std::string_view, 16> operator_texts = make_operator_texts();

// ---- functions ----

constexpr byte link_function = 51;  // "REF(", the link item
constexpr byte parentheses_function = 6;
constexpr byte round_function = 24;
constexpr byte link_tag = 0xA0;     // kind function, no operator

// The text of each function as a formula text shows it; a trailing "(" marks
// a function with arguments.
constexpr auto function_names = std::to_array<std::string_view>({
    "TRUE",      // 0
    "FALSE",     // 1
    "NA",        // 2
    "ERR",       // 3
    "PI",        // 4
    "RAND",      // 5
    "(",         // 6 parentheses around one expression
    "NOT(",      // 7
    "EXP(",      // 8
    "INT(",      // 9
    "LN(",       // 10
    "LOG(",      // 11
    "SQRT(",     // 12
    "ABS(",      // 13
    "COS(",      // 14
    "SIN(",      // 15
    "TAN(",      // 16
    "ATN(",      // 17
    "ASIN(",     // 18
    "ACOS(",     // 19
    "ISERR(",    // 20
    "ISNA(",     // 21
    "MOD(",      // 22
    "ATAN2(",    // 23
    "ROUND(",    // 24
    "IF(",       // 25
    "FV(",       // 26
    "PV(",       // 27
    "PMT(",      // 28
    "CHOOSE(",   // 29
    "COUNT(",    // 30
    "MAX(",      // 31
    "MIN(",      // 32
    "SUM(",      // 33
    "AVG(",      // 34
    "STD(",      // 35
    "VAR(",      // 36
    "FNNULL(",   // 37
    "NPV(",      // 38
    "IRR(",      // 39
    "MIRR(",     // 40
    "TBL(",      // 41
    "HLOOKUP(",  // 42
    "VLOOKUP(",  // 43
    "COUNTA(",   // 44
    "VERSION",   // 45
    "CTERM(",    // 46
    "RATE(",     // 47
    "SLN(",      // 48
    "SYD(",      // 49
    "TERM(",     // 50
    "REF(",      // 51 link to a cell of another file
});
constexpr unsigned function_count = static_cast<unsigned>(function_names.size());
static_assert(function_count == link_function + 1);

// Numbers 0..5 and 45 take no arguments (and have no ")").
constexpr bool function_takes_arguments(unsigned number) {
    return number < function_count && !(number <= 5 || number == 45);
}

// The Vemra function code of each Pryne number: 0..43 are the same functions,
// 44..50 the Vemra codes below; the link function has no Vemra code.
constexpr byte no_vemra_function = 0xFF;
constexpr auto to_vemra_function = std::to_array<byte>({
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,             // 0..9
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19,            // 10..19
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29,            // 20..29
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39,            // 30..39
    40, 41, 42, 43,                                    // 40..43
    64,                                                // 44 COUNTA
    65,                                                // 45 VERSION
    78,                                                // 46 CTERM
    80,                                                // 47 RATE
    81,                                                // 48 SLN
    82,                                                // 49 SYD
    83,                                                // 50 TERM
    no_vemra_function,                                 // 51 REF
});
static_assert(to_vemra_function.size() == function_count);

// The Pryne number of a Vemra function code; -1 when Pryne has no such function.
constexpr int number_for_vemra(unsigned vemra_code) {
    for (unsigned n = 0; n < link_function; ++n)
        if (to_vemra_function[n] == vemra_code) return static_cast<int>(n);
    return -1;
}

// Functions with a bare range argument: two cell addresses without a tag,
// straight after the "," that introduces it, at the places the Vemra layouts
// give. Pryne numbers 38 to 43 are the Vemra functions of those codes; Vemra's
// INDEX, which starts with its range, is no Pryne function.
constexpr std::size_t bare_range_size = 2 * cell_address_size;

constexpr vemra::bare_range_layout bare_range_layout_of(unsigned number) {
    if (number >= vemra::fn_npv && number <= vemra::fn_vlookup)
        return vemra::bare_range_layout_of(static_cast<byte>(number));
    return vemra::layout_none;
}

// ---- the 237-byte empty sheet ----

constexpr std::array<byte, empty_sheet_size> make_empty_sheet() {
    std::array<byte, empty_sheet_size> s{};
    constexpr byte head[] = {0x00, 0xED};                                           // 0-1 file length 237
    constexpr byte after_id[] = {0x00, 0x1B};                                       // 39-40
    constexpr byte sections[] = {0x00, 0xED, 0x00, 0xEC, 0x00, 0xE5, 0x00, 0xDE,    // 41-58 S1..S9
                                 0x00, 0xD6, 0x00, 0xCE, 0x00, 0xC6, 0x00, 0xC5, 0x00, 0xC4};
    constexpr byte settings_59[] = {0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x01, 0x00, 0x01,  // 59-75
                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    constexpr byte settings_103[] = {0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,       // 103-116
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    constexpr byte settings_117[] = {0x48, 0x42, 0x03, 0x03, 0x08, 0x01, 0x00, 0x00, 0x00};  // 117-125
    constexpr byte settings_174[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01};  // 174-182
    constexpr byte tables[] = {0x00, 0x00, 0x00, 0x03, 0xE8, 0x1B, 0x00, 0x02,       // 198-221 tables 1..3
                               0x00, 0x00, 0x00, 0x03, 0xE8, 0x1B, 0x00, 0x07,
                               0x00, 0x00, 0x00, 0x03, 0xE8, 0x1B, 0xFF, 0x0F};
    constexpr byte cell_list[] = {0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x07,          // 222-235 start, end
                                  0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x07};
    auto put = [&s](std::size_t at, const byte* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) s[at + i] = b[i];
    };
    put(0, head, sizeof head);
    for (std::size_t i = 0; i < identification_size; ++i)                    // 2-38
        s[2 + i] = static_cast<byte>(identification_text[i]);
    put(39, after_id, sizeof after_id);
    put(41, sections, sizeof sections);
    put(59, settings_59, sizeof settings_59);
    s[76] = 0x09;                                                                   // 76
    for (std::size_t i = 77; i <= 102; ++i) s[i] = 0xFF;                            // 77-102
    put(103, settings_103, sizeof settings_103);
    put(117, settings_117, sizeof settings_117);
    // 126-149: 00 (24 times)
    for (std::size_t i = 0; i < 6; ++i) {                                           // 150-173
        constexpr byte address[] = {0x00, 0x01, 0x01, 0x00};
        put(150 + 4 * i, address, sizeof address);
    }
    put(174, settings_174, sizeof settings_174);
    // 183-195: 00 (13 times); 196-197: text sections 6 and 7, one 00 each
    put(198, tables, sizeof tables);
    put(222, cell_list, sizeof cell_list);
    // 236: the closing 00
    return s;
}

constexpr std::array<byte, empty_sheet_size> empty_sheet = make_empty_sheet();

// ---- image operations ----

// Copies the empty sheet to the front of the image; false when it is too small.
bool copy_empty_sheet(bytes_span image);

// Inserts `count` bytes at offset `at`: the bytes from `at` up to the end of
// the file (S1) move up by `count` (the caller fills the gap) and every
// section offset greater than `at` grows by `count`; one equal to `at` stays,
// so an insertion at the start of a section grows that section. Returns false
// and leaves the image as it was when `at` lies inside the fixed head or past
// S1, or when the file would outgrow the image or 65,535 bytes.
bool insert_bytes(bytes_span image, std::size_t at, std::size_t count);

// Deletes `count` bytes at offset `at`: the bytes from `at + count` to S1 move
// down and every section offset greater than `at` shrinks by `count` (one
// inside the deleted bytes comes to rest at `at`). Returns false and leaves
// the image as it was when the bytes are not all between the head and S1.
bool delete_bytes(bytes_span image, std::size_t at, std::size_t count);

// Copies S1 to the file length at offset 0, the last step before writing.
void finish_file(bytes_span image);

}  // namespace formats::pryne
