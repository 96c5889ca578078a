// The Vemra formula token stream: an infix expression in which every operand
// starts with a tag byte, binary operators ride in the low bits of the tag of
// their right operand, and function arguments are separated by "," and closed
// by ")". The stream ends with a 00 byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"

namespace formats::vemra {

// ---- tag byte ----
inline constexpr byte tag_bit = 0x80;        // set in every tag
inline constexpr byte tag_negated = 0x40;    // unary minus before the operand
inline constexpr byte tag_kind_mask = 0x30;
inline constexpr byte tag_operator_mask = 0x0F;

enum operand_kind : byte { kind_reference = 0, kind_number = 1, kind_function = 2, kind_range = 3 };

inline constexpr byte tag_reference = 0x80;
inline constexpr byte tag_number = 0x90;
inline constexpr byte tag_function = 0xA0;
inline constexpr byte tag_range = 0xB0;

constexpr operand_kind tag_kind(byte tag_byte) { return static_cast<operand_kind>((tag_byte & tag_kind_mask) >> 4); }
constexpr byte tag_operator(byte tag_byte) { return tag_byte & tag_operator_mask; }
constexpr bool tag_is_negated(byte tag_byte) { return (tag_byte & tag_negated) != 0; }
constexpr byte make_tag(operand_kind kind, byte op = 0, bool negated = false) {
    return static_cast<byte>(tag_bit | (negated ? tag_negated : 0) | (kind << 4) | (op & tag_operator_mask));
}

// ---- bytes that end an expression ----
inline constexpr byte stream_end = 0x00;
inline constexpr byte argument_separator = 0x2C;  // ","
inline constexpr byte argument_list_end = 0x29;   // ")"
constexpr bool ends_expression(byte b) { return b == stream_end || b == argument_separator || b == argument_list_end; }

// The characters a number operand is made of (where a literal ends: below).
constexpr bool is_number_char(byte c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e';
}

// ---- binary operators ----
enum operator_code : byte {
    op_none = 0,
    op_add = 1,
    op_subtract = 2,
    op_multiply = 3,
    op_divide = 4,
    op_power = 5,
    op_and = 6,
    op_or = 7,
    op_less = 8,
    op_equal = 9,
    op_less_equal = 10,
    op_greater = 11,
    op_not_equal = 12,
    op_greater_equal = 13
};
struct operator_info {
    std::string_view text;    // as the formula texts of the system show it
    unsigned precedence;      // used when turning the infix stream back to postfix
};
// Row k is operator code k. AND and OR are shown as "&" and "|".
inline constexpr auto operators = std::to_array<operator_info>({
    {"", 0},    // 0 none
    {"+", 4},   // 1
    {"-", 4},   // 2
    {"*", 5},   // 3
    {"/", 5},   // 4
    {"^", 6},   // 5
    {"&", 2},   // 6 AND
    {"|", 2},   // 7 OR
    {"<", 3},   // 8
    {"=", 3},   // 9
    {"<=", 3},  // 10
    {">", 3},   // 11
    {"<>", 3},  // 12
    {">=", 3},  // 13
});
inline constexpr unsigned operator_code_count = static_cast<unsigned>(operators.size());  // codes 14 and 15 are not operators
static_assert(operator_code_count == op_greater_equal + 1);

// ---- function codes ----
enum function_code : byte {
    fn_true = 0, fn_false = 1, fn_na = 2, fn_err = 3, fn_pi = 4, fn_rand = 5,
    fn_parentheses = 6, fn_not = 7, fn_exp = 8, fn_int = 9, fn_ln = 10, fn_log = 11,
    fn_sqrt = 12, fn_abs = 13, fn_cos = 14, fn_sin = 15, fn_tan = 16, fn_atn = 17,
    fn_asin = 18, fn_acos = 19, fn_iserr = 20, fn_isna = 21, fn_mod = 22, fn_atan2 = 23,
    fn_round = 24, fn_if = 25, fn_fv = 26, fn_pv = 27, fn_pmt = 28, fn_choose = 29,
    fn_count = 30, fn_max = 31, fn_min = 32, fn_sum = 33, fn_avg = 34, fn_std = 35,
    fn_var = 36, fn_fnnull = 37, fn_npv = 38, fn_irr = 39, fn_mirr = 40, fn_tbl = 41,
    fn_hlookup = 42, fn_vlookup = 43, fn_row = 44, fn_col = 45, fn_date = 46, fn_year = 47,
    fn_month = 48, fn_day = 49, fn_now = 50, fn_index = 51, fn_user = 52, fn_userp1 = 53,
    fn_userp9 = 61, fn_row_2 = 62, fn_col_2 = 63, fn_counta = 64, fn_version = 65, fn_time = 66,
    fn_hour = 67, fn_minute = 68, fn_second = 69, fn_isnumber = 70, fn_isstring = 71, fn_rows = 72,
    fn_cols = 73, fn_length = 74, fn_n = 75, fn_exact = 76, fn_find = 77, fn_cterm = 78,
    fn_ddb = 79, fn_rate = 80, fn_sln = 81, fn_syd = 82, fn_term = 83
};
// Names under which the functions are known, row k is code k.
inline constexpr auto function_names = std::to_array<std::string_view>({
    "TRUE", "FALSE", "NA", "ERR", "PI", "RAND", "", "NOT", "EXP", "INT",                    // 0..9
    "LN", "LOG", "SQRT", "ABS", "COS", "SIN", "TAN", "ATN", "ASIN", "ACOS",                 // 10..19
    "ISERR", "ISNA", "MOD", "ATAN2", "ROUND", "IF", "FV", "PV", "PMT", "CHOOSE",            // 20..29
    "COUNT", "MAX", "MIN", "SUM", "AVG", "STD", "VAR", "FNNULL", "NPV", "IRR",              // 30..39
    "MIRR", "TBL", "HLOOKUP", "VLOOKUP", "ROW", "COL", "DATE", "YEAR", "MONTH", "DAY",      // 40..49
    "NOW", "INDEX", "USER", "USERP1", "USERP2", "USERP3", "USERP4", "USERP5", "USERP6", "USERP7",  // 50..59
    "USERP8", "USERP9", "ROW_2", "COL_2", "COUNTA", "VERSION", "TIME", "HOUR", "MINUTE", "SECOND",  // 60..69
    "ISNUMBER", "ISSTRING", "ROWS", "COLS", "LENGTH", "N", "EXACT", "FIND", "CTERM", "DDB",  // 70..79
    "RATE", "SLN", "SYD", "TERM",                                                             // 80..83
});
inline constexpr unsigned function_code_count = static_cast<unsigned>(function_names.size());
static_assert(function_code_count == fn_term + 1);

// Functions without arguments have no argument list and no ")".
constexpr bool function_has_arguments(byte code) {
    return !(code <= fn_rand || code == fn_now || (code >= fn_userp1 && code <= fn_userp9) || code == fn_version);
}

// ---- bare ranges: argument positions written as 8 address bytes, no tag ----
enum bare_range_layout : byte {
    layout_none = 0,
    layout_first_then_range,        // NPV, IRR: arg, ",", range, ")"
    layout_first_range_third,       // HLOOKUP, VLOOKUP: arg, ",", range, ",", arg, ")"
    layout_range_first,             // INDEX: range, ",", arg, ",", arg, ")"
    layout_two_then_range,          // MIRR: arg, ",", arg, ",", range, ")"
    layout_table                    // TBL: arg, one separator byte, arg, ",", range, ")"
};

struct bare_range_row {
    byte code;
    bare_range_layout layout;
};
inline constexpr auto bare_range_table = std::to_array<bare_range_row>({
    {fn_npv, layout_first_then_range},
    {fn_irr, layout_first_then_range},
    {fn_hlookup, layout_first_range_third},
    {fn_vlookup, layout_first_range_third},
    {fn_index, layout_range_first},
    {fn_mirr, layout_two_then_range},
    {fn_tbl, layout_table},
});

constexpr bare_range_layout bare_range_layout_of(byte code) {
    for (const auto& row : bare_range_table)
        if (row.code == code) return row.layout;
    return layout_none;
}

// The bytes after the code byte of each layout, step by step, as the
// format's table lists them. Where the two streams differ the step says
// how each reads it:
//   argument        an expression, up to the "," or ")" after it
//   operand         in the Pryne items one cell reference or literal item;
//                   the Vemra stream holds an argument there
//   comma           ","
//   any_byte        one byte, whatever it is (TBL's separator)
//   bare_range      two cell addresses without a tag
//   optional_comma  in the Pryne items the rest of the layout comes only
//                   when the next byte is ","; the Vemra stream has the ","
//   close           ")", the end of the layout
enum class layout_step : byte { argument, operand, comma, any_byte, bare_range, optional_comma, close };

inline constexpr std::size_t layout_step_count = 6;  // the steps of the longest layout
using layout_steps = std::array<layout_step, layout_step_count>;

constexpr std::array<layout_steps, layout_table + 1> make_layout_table() {
    using s = layout_step;
    std::array<layout_steps, layout_table + 1> t{};
    for (auto& row : t) row.fill(s::close);  // layout_none has no steps: its arguments are ordinary ones
    t[layout_first_then_range] = {s::argument, s::comma, s::bare_range, s::close, s::close, s::close};
    t[layout_first_range_third] = {s::argument, s::comma, s::bare_range, s::optional_comma, s::operand, s::close};
    t[layout_range_first] = {s::bare_range, s::comma, s::argument, s::comma, s::argument, s::close};
    t[layout_two_then_range] = {s::argument, s::comma, s::argument, s::comma, s::bare_range, s::close};
    t[layout_table] = {s::operand, s::any_byte, s::operand, s::comma, s::bare_range, s::close};
    return t;
}
// Row k is layout k; every row ends with its close.
inline constexpr auto layout_table_steps = make_layout_table();

// The 1-based place among the arguments of a layout's bare range (0: none).
constexpr unsigned bare_range_argument(bare_range_layout layout) {
    unsigned place = 1;
    for (layout_step step : layout_table_steps[layout]) {
        if (step == layout_step::bare_range) return place;
        if (step == layout_step::argument || step == layout_step::operand) ++place;
    }
    return 0;
}

// How many separators (",", TBL's separator byte, a lookup's optional ",")
// stand before a layout's bare range: 0 when the range comes first.
constexpr unsigned separators_before_range(bare_range_layout layout) {
    unsigned seen = 0;
    for (layout_step step : layout_table_steps[layout]) {
        if (step == layout_step::bare_range) return seen;
        if (step == layout_step::comma || step == layout_step::any_byte || step == layout_step::optional_comma) ++seen;
    }
    return 0;
}

// True when the argument after a layout's `separators`-th separator is a
// single operand (TBL's, a lookup's third) rather than an expression, and
// at the start (0) when the layout opens with one.
constexpr bool operand_after_separators(bare_range_layout layout, unsigned separators) {
    unsigned seen = 0;
    for (layout_step step : layout_table_steps[layout]) {
        if (seen == separators && step == layout_step::operand) return true;
        if (step == layout_step::comma || step == layout_step::any_byte || step == layout_step::optional_comma) {
            if (seen == separators) return false;
            ++seen;
        }
    }
    return false;
}
static_assert(separators_before_range(layout_first_then_range) == 1 && separators_before_range(layout_table) == 2 &&
              separators_before_range(layout_range_first) == 0 && separators_before_range(layout_two_then_range) == 2);
static_assert(operand_after_separators(layout_table, 0) && operand_after_separators(layout_table, 1) &&
              !operand_after_separators(layout_table, 2) && operand_after_separators(layout_first_range_third, 2) &&
              !operand_after_separators(layout_first_range_third, 0));

// Size of a cell reference operand's data and of a range's (two addresses).
inline constexpr std::size_t reference_data_size = 4;
inline constexpr std::size_t range_data_size = 8;


// ---- items: the stream read one operand, separator or close at a time ----
// (Pryne formula items are the same items with other row bytes and numbers.)

enum class item_kind : byte {
    end,        // the stream's 00
    separator,  // ","
    close,      // ")"
    stray,      // a byte that is none of these and no tag: one byte
    reference,  // tag, cell address
    literal,    // tag, characters
    function,   // tag, function code (its arguments follow as items)
    range,      // tag, two cell addresses
};

struct item_head {
    item_kind kind;
    std::size_t size;  // bytes of the item
};

// ---- where a literal ends ----
// Two readings of where a number's characters end, each with its readers:
// - the Vemra stream's own: at the first byte that is not one of the number
//   characters (is_number_char); the Lotus exporters and the sheet model
//   read a Vemra stream so;
// - the Pryne items': up to, not including, the next 00, ",", ")" or byte
//   with bit 7 set; the Pryne converters read both streams so, and the sheet
//   model a Pryne one.
// In the streams the writers make, both end at the same byte.
enum class literal_rule : byte { number_characters, item };

constexpr bool ends_literal(byte b) { return b == stream_end || b == argument_separator || b == argument_list_end || (b & tag_bit) != 0; }
constexpr bool ends_literal(byte b, literal_rule rule) {
    return rule == literal_rule::item ? ends_literal(b) : !is_number_char(b);
}

// The end of the literal whose characters begin at `at`: the first byte
// that ends it, or `limit` (inside `stream`) when none does before it.
constexpr std::size_t literal_end(bytes_view stream, std::size_t at, std::size_t limit, literal_rule rule) {
    while (at < limit && !ends_literal(stream[at], rule)) ++at;
    return at;
}

// The kind and size of the item whose first byte is at `at` (before `limit`,
// which lies inside `stream`). A literal with no byte that ends it before
// `limit` runs up to `limit`; the fixed sizes are not checked against it.
constexpr item_head read_item(bytes_view stream, std::size_t at, std::size_t limit) {
    const byte b = stream[at];
    if (b == stream_end) return {item_kind::end, 1};
    if (b == argument_separator) return {item_kind::separator, 1};
    if (b == argument_list_end) return {item_kind::close, 1};
    if ((b & tag_bit) == 0) return {item_kind::stray, 1};
    switch (tag_kind(b)) {
        case kind_reference: return {item_kind::reference, 1 + reference_data_size};
        case kind_range: return {item_kind::range, 1 + range_data_size};
        case kind_function: return {item_kind::function, 2};
        case kind_number: break;
    }
    return {item_kind::literal, literal_end(stream, at + 1, limit, literal_rule::item) - at};
}

// ---- references as formula text ----
// The Pryne converters show bit 0 of the reference flags as "$" before the
// column and bit 1 as "$" before the row.
inline constexpr byte text_absolute_column = 0x01;
inline constexpr byte text_absolute_row = 0x02;

struct reference_text {
    std::array<char, 9> chars{};  // "$", two letters, "$", five digits
    std::size_t size = 0;
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

// Column 0 shows as "@", the character before "A"; a column past Z takes two
// letters; the row is in decimal.
constexpr reference_text render_reference(std::uint16_t row, byte column, byte flags) {
    reference_text t;
    if (flags & text_absolute_column) t.chars[t.size++] = '$';
    if (column == 0)
        t.chars[t.size++] = '@';
    else
        t.size += column_letters(column - 1u, t.chars.data() + t.size);
    if (flags & text_absolute_row) t.chars[t.size++] = '$';
    char digits[5] = {};
    std::size_t n = 0;
    unsigned r = row;
    do {
        digits[n++] = static_cast<char>('0' + r % 10);
        r /= 10;
    } while (r != 0);
    while (n > 0) t.chars[t.size++] = digits[--n];
    return t;
}

}  // namespace formats::vemra
