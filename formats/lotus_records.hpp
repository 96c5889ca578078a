// Lotus 1-2-3 worksheet records (release 1A .WKS and release 2 .WK1): the
// record framing and the catalogue of record types with their listed body
// lengths, the field offsets of the records this system reads or writes, the
// cell format byte, label prefixes, the formula opcodes with their operands,
// the function opcodes with their argument counts, and the address words of
// formula references. Readers and writers share this file; it holds no policy
// of either.
//
// ready for use
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bytes.hpp"

namespace formats {

// ---- framing ----
// A worksheet is records and nothing else: a type word, a length word, then
// exactly `length` body bytes. BOF comes first, EOF last.

constexpr std::size_t lotus_record_header_size = 4;  // type word, length word

constexpr std::uint16_t lotus_version_wks = 0x0404;  // release 1A
constexpr std::uint16_t lotus_version_wk1 = 0x0406;  // release 2
constexpr std::uint16_t lotus_version_written = 0x0404;  // what the writers put in BOF

// The first record of a worksheet is a BOF of length 2 whose version word has
// the high byte 4; the low byte (the release) is not looked at.
constexpr bool lotus_bof_accepted(std::uint16_t type, std::uint16_t length, std::uint16_t version) {
    return type == 0 && length == 2 && (version >> 8) == 4;
}
// The same test on the first six bytes of a file (fewer bytes never pass).
inline bool lotus_bof_accepted(bytes_view first) {
    if (first.size() < 6) return false;
    return lotus_bof_accepted(load_le16(first.data()), load_le16(first.data() + 2), load_le16(first.data() + 4));
}

constexpr void store_lotus_record_header(byte* p, std::uint16_t type, std::uint16_t length) {
    store_le16(p, type);
    store_le16(p + 2, length);
}
inline void sink_put_lotus_record_header(byte_sink& s, std::uint16_t type, std::uint16_t length) {
    sink_put_le16(s, type);
    sink_put_le16(s, length);
}

// ---- record types ----

constexpr std::uint16_t lotus_bof = 0x00;
constexpr std::uint16_t lotus_eof = 0x01;
constexpr std::uint16_t lotus_calcmode = 0x02;
constexpr std::uint16_t lotus_calcorder = 0x03;
constexpr std::uint16_t lotus_split = 0x04;
constexpr std::uint16_t lotus_sync = 0x05;
constexpr std::uint16_t lotus_range = 0x06;
constexpr std::uint16_t lotus_window1 = 0x07;
constexpr std::uint16_t lotus_colw1 = 0x08;
constexpr std::uint16_t lotus_name = 0x0B;
constexpr std::uint16_t lotus_blank = 0x0C;
constexpr std::uint16_t lotus_integer = 0x0D;
constexpr std::uint16_t lotus_number = 0x0E;
constexpr std::uint16_t lotus_label = 0x0F;
constexpr std::uint16_t lotus_formula = 0x10;
constexpr std::uint16_t lotus_table = 0x18;
constexpr std::uint16_t lotus_qrange = 0x19;
constexpr std::uint16_t lotus_prange = 0x1A;
constexpr std::uint16_t lotus_srange = 0x1B;
constexpr std::uint16_t lotus_frange = 0x1C;
constexpr std::uint16_t lotus_krange = 0x1D;
constexpr std::uint16_t lotus_hrange = 0x20;
constexpr std::uint16_t lotus_krange2 = 0x23;
constexpr std::uint16_t lotus_protec = 0x24;
constexpr std::uint16_t lotus_footer = 0x25;
constexpr std::uint16_t lotus_header = 0x26;
constexpr std::uint16_t lotus_setup = 0x27;
constexpr std::uint16_t lotus_margins = 0x28;
constexpr std::uint16_t lotus_labelfmt = 0x29;
constexpr std::uint16_t lotus_titles = 0x2A;
constexpr std::uint16_t lotus_graph = 0x2D;
constexpr std::uint16_t lotus_calccount = 0x2F;
constexpr std::uint16_t lotus_unformatted = 0x30;
constexpr std::uint16_t lotus_print = 0x3E;
constexpr std::uint16_t lotus_nname = 0x47;

// One row per record type this system knows. `length` is the listed body
// length; for LABEL and FORMULA (`variable`) it is the fixed part before the
// text or byte code. `written`: the exporters write it; `read`: the importer
// takes fields from it (every other type is skipped by its length).
struct lotus_record_info {
    std::uint16_t type;
    std::string_view name;
    std::uint16_t length;
    bool variable;
    bool written;
    bool read;
};

inline constexpr std::array<lotus_record_info, 35> lotus_record_catalogue = {{
    // type            name           length variable written read
    {lotus_bof,         "BOF",          2,   false, true,  false},
    {lotus_eof,         "EOF",          0,   false, true,  false},
    {lotus_calcmode,    "CALCMODE",     1,   false, true,  true},
    {lotus_calcorder,   "CALCORDER",    1,   false, true,  false},
    {lotus_split,       "SPLIT",        1,   false, true,  false},
    {lotus_sync,        "SYNC",         1,   false, true,  false},
    {lotus_range,       "RANGE",        8,   false, true,  false},
    {lotus_window1,     "WINDOW1",      31,  false, true,  true},
    {lotus_colw1,       "COLW1",        3,   false, true,  true},
    {lotus_name,        "NAME",         24,  false, true,  true},
    {lotus_blank,       "BLANK",        5,   false, false, false},
    {lotus_integer,     "INTEGER",      7,   false, false, true},
    {lotus_number,      "NUMBER",       13,  false, true,  true},
    {lotus_label,       "LABEL",        5,   true,  true,  true},
    {lotus_formula,     "FORMULA",      15,  true,  true,  true},
    {lotus_table,       "TABLE",        25,  false, true,  false},
    {lotus_qrange,      "QRANGE",       25,  false, true,  false},
    {lotus_prange,      "PRANGE",       8,   false, true,  false},
    {lotus_srange,      "SRANGE",       8,   false, true,  false},
    {lotus_frange,      "FRANGE",       8,   false, true,  false},
    {lotus_krange,      "KRANGE",       9,   false, true,  false},
    {lotus_hrange,      "HRANGE",       16,  false, true,  false},
    {lotus_krange2,     "KRANGE2",      9,   false, true,  false},
    {lotus_protec,      "PROTEC",       1,   false, true,  true},
    {lotus_footer,      "FOOTER",       242, false, true,  true},
    {lotus_header,      "HEADER",       242, false, true,  true},
    {lotus_setup,       "SETUP",        40,  false, true,  false},
    {lotus_margins,     "MARGINS",      10,  false, true,  true},
    {lotus_labelfmt,    "LABELFMT",     1,   false, true,  true},
    {lotus_titles,      "TITLES",       16,  false, true,  false},
    {lotus_graph,       "GRAPH",        437, false, true,  false},
    {lotus_calccount,   "CALCCOUNT",    1,   false, true,  true},
    {lotus_unformatted, "UNFORMATTED",  1,   false, true,  false},
    {lotus_print,       "PRINT",        679, false, false, true},
    {lotus_nname,       "NNAME",        24,  false, false, true},
}};

// The catalogue row of a type, or nullptr for a type outside the catalogue.
constexpr const lotus_record_info* find_lotus_record(std::uint16_t type) {
    for (const auto& r : lotus_record_catalogue)
        if (r.type == type) return &r;
    return nullptr;
}

// ---- field kinds and record layouts (offsets within the body) ----

constexpr std::size_t lotus_range_size = 8;  // start column, start row, end column, end row
// The range that names nothing: column 0xFFFF, row 0, twice.
inline constexpr std::array<byte, 8> lotus_undefined_range = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};

// Cell records (BLANK, INTEGER, NUMBER, LABEL, FORMULA) begin alike.
constexpr std::size_t lotus_cell_format = 0;  // format byte
constexpr std::size_t lotus_cell_column = 1;  // word, 0-based
constexpr std::size_t lotus_cell_row = 3;     // word, 0-based
constexpr std::size_t lotus_cell_content = 5;

constexpr std::size_t lotus_integer_value = 5;  // signed 16-bit word
constexpr std::size_t lotus_number_value = 5;   // double
constexpr std::size_t lotus_label_text = 5;     // prefix character, text, NUL
constexpr std::size_t lotus_formula_value = 5;        // double: the last computed value
constexpr std::size_t lotus_formula_code_length = 13; // word L
constexpr std::size_t lotus_formula_code = 15;        // L bytes of byte code

// Body length of a LABEL holding `text_length` characters after its prefix.
constexpr std::size_t lotus_label_length(std::size_t text_length) { return lotus_label_text + 1 + text_length + 1; }
// Body length of a FORMULA with `code_length` bytes of byte code.
constexpr std::size_t lotus_formula_length(std::size_t code_length) { return lotus_formula_code + code_length; }

// WINDOW1: 31 bytes (32 accepted by readers, the last byte unused).
constexpr std::size_t lotus_window1_cursor_column = 0;
constexpr std::size_t lotus_window1_cursor_row = 2;
constexpr std::size_t lotus_window1_format = 4;         // default cell format byte
constexpr std::size_t lotus_window1_column_width = 6;   // default column width word
constexpr std::size_t lotus_window1_screen_columns = 8;
constexpr std::size_t lotus_window1_screen_rows = 10;
constexpr std::size_t lotus_window1_left_column = 12;
constexpr std::size_t lotus_window1_top_row = 14;
constexpr std::size_t lotus_window1_title_columns = 16; // number of title columns
constexpr std::size_t lotus_window1_title_rows = 18;    // number of title rows
constexpr std::size_t lotus_window1_title_column = 20;  // left title column
constexpr std::size_t lotus_window1_title_row = 22;     // top title row
constexpr std::size_t lotus_window1_border_columns = 24;
constexpr std::size_t lotus_window1_border_rows = 26;
constexpr std::size_t lotus_window1_window_width = 28;

// COLW1: column word, width byte.
constexpr std::size_t lotus_colw1_column = 0;
constexpr std::size_t lotus_colw1_width = 2;

// NAME and NNAME: 24 bytes (25 accepted by readers, the last byte unused).
constexpr std::size_t lotus_name_text = 0;
constexpr std::size_t lotus_name_text_size = 16;  // up to 15 characters, NUL, zero padding
constexpr std::size_t lotus_name_max_characters = 15;
constexpr std::size_t lotus_name_range = 16;      // start column, start row, end column, end row

// MARGINS: five words in this order.
constexpr std::size_t lotus_margins_left = 0;
constexpr std::size_t lotus_margins_right = 2;
constexpr std::size_t lotus_margins_page_length = 4;
constexpr std::size_t lotus_margins_top = 6;
constexpr std::size_t lotus_margins_bottom = 8;

// HEADER and FOOTER: one text field of 242 bytes. In these lines '@' stands
// for the date and '#' for the page number.
constexpr std::size_t lotus_page_text_size = 242;
constexpr byte lotus_page_text_date = '@';
constexpr byte lotus_page_text_page = '#';

constexpr std::size_t lotus_setup_text_size = 40;

// PRINT, as readers take it: the margins (MARGINS order), then the header
// and footer texts; the other bytes are not interpreted.
constexpr std::size_t lotus_print_margins = 51;
constexpr std::size_t lotus_print_header = 101;
constexpr std::size_t lotus_print_footer = 343;

// CALCMODE byte values (readers take any nonzero byte as automatic).
constexpr byte lotus_calc_manual = 0x00;
constexpr byte lotus_calc_automatic = 0xFF;

// ---- the cell format byte ----
// Bit 7 protection, bits 6-4 the format type, bits 3-0 the decimal places
// (types 0-4) or the special-format code (type 7).

constexpr byte lotus_format_protected = 0x80;

constexpr unsigned lotus_format_fixed = 0;
constexpr unsigned lotus_format_scientific = 1;
constexpr unsigned lotus_format_currency = 2;
constexpr unsigned lotus_format_percent = 3;
constexpr unsigned lotus_format_comma = 4;
constexpr unsigned lotus_format_special = 7;

// Codes of the special type.
constexpr unsigned lotus_special_general = 1;
constexpr unsigned lotus_special_day_month_year = 2;  // DD-MMM-YY
constexpr unsigned lotus_special_day_month = 3;       // DD-MMM
constexpr unsigned lotus_special_month_year = 4;      // MMM-YY
constexpr unsigned lotus_special_default = 15;

constexpr unsigned lotus_format_type(byte format) { return (format >> 4) & 0x07; }
constexpr unsigned lotus_format_digits(byte format) { return format & 0x0F; }
constexpr bool lotus_format_is_protected(byte format) { return (format & lotus_format_protected) != 0; }
constexpr byte lotus_format_byte(bool protect, unsigned type, unsigned digits) {
    return static_cast<byte>((protect ? lotus_format_protected : 0) | ((type & 0x07) << 4) | (digits & 0x0F));
}

constexpr byte lotus_format_general = 0x71;  // general, unprotected
constexpr byte lotus_format_default = 0xFF;  // default, protected

// ---- label prefixes ----
constexpr byte lotus_prefix_left = 0x27;    // '
constexpr byte lotus_prefix_right = 0x22;   // "
constexpr byte lotus_prefix_centre = 0x5E;  // ^
constexpr byte lotus_prefix_repeat = 0x5C;  // backslash: repeated to fill the cell

// ---- formula byte code ----
// Postfix: operands push, operators and functions pop their arguments and
// push their result; opcode 0x03 ends the code.

constexpr byte lotus_op_number = 0x00;       // double follows
constexpr byte lotus_op_cell = 0x01;         // column word, row word follow
constexpr byte lotus_op_range = 0x02;        // four address words follow
constexpr byte lotus_op_end = 0x03;
constexpr byte lotus_op_parentheses = 0x04;
constexpr byte lotus_op_integer = 0x05;      // signed 16-bit word follows
constexpr byte lotus_op_string = 0x06;       // NUL-terminated text follows
constexpr byte lotus_op_negate = 0x08;
constexpr byte lotus_op_add = 0x09;
constexpr byte lotus_op_subtract = 0x0A;
constexpr byte lotus_op_multiply = 0x0B;
constexpr byte lotus_op_divide = 0x0C;
constexpr byte lotus_op_power = 0x0D;
constexpr byte lotus_op_equal = 0x0E;
constexpr byte lotus_op_not_equal = 0x0F;
constexpr byte lotus_op_less_equal = 0x10;
constexpr byte lotus_op_greater_equal = 0x11;
constexpr byte lotus_op_less = 0x12;
constexpr byte lotus_op_greater = 0x13;
constexpr byte lotus_op_and = 0x14;
constexpr byte lotus_op_or = 0x15;
constexpr byte lotus_op_not = 0x16;
constexpr byte lotus_op_plus = 0x17;         // unary plus

constexpr byte lotus_op_first_function = 0x1F;
constexpr byte lotus_op_last_function = 0x62;

// What follows an opcode in the byte code.
enum class lotus_operand : byte {
    none,     // nothing
    number,   // 8-byte double
    cell,     // column word, row word
    range,    // start column, start row, end column, end row
    integer,  // signed 16-bit word
    text,     // characters up to and including a NUL
    count,    // one byte: the number of arguments of a variable-argument function
};

// Bytes of a fixed-size operand; text has no fixed size (0 here).
constexpr std::size_t lotus_operand_size(lotus_operand k) {
    switch (k) {
        case lotus_operand::number: return 8;
        case lotus_operand::cell: return 4;
        case lotus_operand::range: return 8;
        case lotus_operand::integer: return 2;
        case lotus_operand::count: return 1;
        case lotus_operand::none:
        case lotus_operand::text: return 0;
    }
    return 0;
}

// The operand and operator opcodes. `pops` is how many stack entries the
// opcode takes; each of them pushes one result (except the end opcode).
struct lotus_opcode_info {
    byte opcode;
    std::string_view name;
    lotus_operand operand;
    byte pops;
};

inline constexpr std::array<lotus_opcode_info, 23> lotus_opcode_table = {{
    // opcode                 name         follows                  pops
    {lotus_op_number,         "number",    lotus_operand::number,   0},
    {lotus_op_cell,           "cell",      lotus_operand::cell,     0},
    {lotus_op_range,          "range",     lotus_operand::range,    0},
    {lotus_op_end,            "end",       lotus_operand::none,     1},
    {lotus_op_parentheses,    "()",        lotus_operand::none,     1},
    {lotus_op_integer,        "integer",   lotus_operand::integer,  0},
    {lotus_op_string,         "string",    lotus_operand::text,     0},
    {lotus_op_negate,         "-",         lotus_operand::none,     1},
    {lotus_op_add,            "+",         lotus_operand::none,     2},
    {lotus_op_subtract,       "-",         lotus_operand::none,     2},
    {lotus_op_multiply,       "*",         lotus_operand::none,     2},
    {lotus_op_divide,         "/",         lotus_operand::none,     2},
    {lotus_op_power,          "^",         lotus_operand::none,     2},
    {lotus_op_equal,          "=",         lotus_operand::none,     2},
    {lotus_op_not_equal,      "<>",        lotus_operand::none,     2},
    {lotus_op_less_equal,     "<=",        lotus_operand::none,     2},
    {lotus_op_greater_equal,  ">=",        lotus_operand::none,     2},
    {lotus_op_less,           "<",         lotus_operand::none,     2},
    {lotus_op_greater,        ">",         lotus_operand::none,     2},
    {lotus_op_and,            "#AND#",     lotus_operand::none,     2},
    {lotus_op_or,             "#OR#",      lotus_operand::none,     2},
    {lotus_op_not,            "#NOT#",     lotus_operand::none,     1},
    {lotus_op_plus,           "+",         lotus_operand::none,     1},
}};

constexpr const lotus_opcode_info* find_lotus_opcode(byte opcode) {
    for (const auto& r : lotus_opcode_table)
        if (r.opcode == opcode) return &r;
    return nullptr;
}

// Function opcodes. `arguments` is the fixed count, or
// lotus_variable_arguments when a count byte follows the opcode.
// `range_argument` is the 1-based position of the argument that must be a
// range (0: none). Arguments lie on the stack first pushed first.
constexpr byte lotus_variable_arguments = 0xFF;

struct lotus_function_info {
    byte opcode;
    std::string_view name;
    byte arguments;
    byte range_argument;
};

constexpr byte lotus_fn_na = 0x1F;
constexpr byte lotus_fn_err = 0x20;
constexpr byte lotus_fn_abs = 0x21;
constexpr byte lotus_fn_int = 0x22;
constexpr byte lotus_fn_sqrt = 0x23;
constexpr byte lotus_fn_log = 0x24;
constexpr byte lotus_fn_ln = 0x25;
constexpr byte lotus_fn_pi = 0x26;
constexpr byte lotus_fn_sin = 0x27;
constexpr byte lotus_fn_cos = 0x28;
constexpr byte lotus_fn_tan = 0x29;
constexpr byte lotus_fn_atan2 = 0x2A;
constexpr byte lotus_fn_atan = 0x2B;
constexpr byte lotus_fn_asin = 0x2C;
constexpr byte lotus_fn_acos = 0x2D;
constexpr byte lotus_fn_exp = 0x2E;
constexpr byte lotus_fn_mod = 0x2F;
constexpr byte lotus_fn_choose = 0x30;
constexpr byte lotus_fn_isna = 0x31;
constexpr byte lotus_fn_iserr = 0x32;
constexpr byte lotus_fn_false = 0x33;
constexpr byte lotus_fn_true = 0x34;
constexpr byte lotus_fn_rand = 0x35;
constexpr byte lotus_fn_date = 0x36;
constexpr byte lotus_fn_today = 0x37;
constexpr byte lotus_fn_pmt = 0x38;
constexpr byte lotus_fn_pv = 0x39;
constexpr byte lotus_fn_fv = 0x3A;
constexpr byte lotus_fn_if = 0x3B;
constexpr byte lotus_fn_day = 0x3C;
constexpr byte lotus_fn_month = 0x3D;
constexpr byte lotus_fn_year = 0x3E;
constexpr byte lotus_fn_round = 0x3F;
constexpr byte lotus_fn_sum = 0x50;
constexpr byte lotus_fn_avg = 0x51;
constexpr byte lotus_fn_count = 0x52;
constexpr byte lotus_fn_min = 0x53;
constexpr byte lotus_fn_max = 0x54;
constexpr byte lotus_fn_vlookup = 0x55;
constexpr byte lotus_fn_npv = 0x56;
constexpr byte lotus_fn_var = 0x57;
constexpr byte lotus_fn_std = 0x58;
constexpr byte lotus_fn_irr = 0x59;
constexpr byte lotus_fn_hlookup = 0x5A;
constexpr byte lotus_fn_index = 0x62;

inline constexpr std::array<lotus_function_info, 45> lotus_function_table = {{
    // opcode          name       arguments                 range argument
    {lotus_fn_na,      "NA",      0,                        0},
    {lotus_fn_err,     "ERR",     0,                        0},
    {lotus_fn_abs,     "ABS",     1,                        0},
    {lotus_fn_int,     "INT",     1,                        0},
    {lotus_fn_sqrt,    "SQRT",    1,                        0},
    {lotus_fn_log,     "LOG",     1,                        0},
    {lotus_fn_ln,      "LN",      1,                        0},
    {lotus_fn_pi,      "PI",      0,                        0},
    {lotus_fn_sin,     "SIN",     1,                        0},
    {lotus_fn_cos,     "COS",     1,                        0},
    {lotus_fn_tan,     "TAN",     1,                        0},
    {lotus_fn_atan2,   "ATAN2",   2,                        0},
    {lotus_fn_atan,    "ATAN",    1,                        0},
    {lotus_fn_asin,    "ASIN",    1,                        0},
    {lotus_fn_acos,    "ACOS",    1,                        0},
    {lotus_fn_exp,     "EXP",     1,                        0},
    {lotus_fn_mod,     "MOD",     2,                        0},
    {lotus_fn_choose,  "CHOOSE",  lotus_variable_arguments, 0},
    {lotus_fn_isna,    "ISNA",    1,                        0},
    {lotus_fn_iserr,   "ISERR",   1,                        0},
    {lotus_fn_false,   "FALSE",   0,                        0},
    {lotus_fn_true,    "TRUE",    0,                        0},
    {lotus_fn_rand,    "RAND",    0,                        0},
    {lotus_fn_date,    "DATE",    3,                        0},
    {lotus_fn_today,   "TODAY",   0,                        0},
    {lotus_fn_pmt,     "PMT",     3,                        0},
    {lotus_fn_pv,      "PV",      3,                        0},
    {lotus_fn_fv,      "FV",      3,                        0},
    {lotus_fn_if,      "IF",      3,                        0},
    {lotus_fn_day,     "DAY",     1,                        0},
    {lotus_fn_month,   "MONTH",   1,                        0},
    {lotus_fn_year,    "YEAR",    1,                        0},
    {lotus_fn_round,   "ROUND",   2,                        0},
    {lotus_fn_sum,     "SUM",     lotus_variable_arguments, 0},
    {lotus_fn_avg,     "AVG",     lotus_variable_arguments, 0},
    {lotus_fn_count,   "COUNT",   lotus_variable_arguments, 0},
    {lotus_fn_min,     "MIN",     lotus_variable_arguments, 0},
    {lotus_fn_max,     "MAX",     lotus_variable_arguments, 0},
    {lotus_fn_vlookup, "VLOOKUP", 3,                        2},
    {lotus_fn_npv,     "NPV",     2,                        2},
    {lotus_fn_var,     "VAR",     lotus_variable_arguments, 0},
    {lotus_fn_std,     "STD",     lotus_variable_arguments, 0},
    {lotus_fn_irr,     "IRR",     2,                        2},
    {lotus_fn_hlookup, "HLOOKUP", 3,                        2},
    {lotus_fn_index,   "INDEX",   3,                        1},
}};

constexpr const lotus_function_info* find_lotus_function(byte opcode) {
    for (const auto& r : lotus_function_table)
        if (r.opcode == opcode) return &r;
    return nullptr;
}

// ---- address words of formula references ----
// Each column and row word of opcodes 0x01 and 0x02 is absolute (bit 15
// clear: the 0-based number) or relative to the formula's own cell (bit 15
// set: bits 13-0 hold target - own as a 14-bit two's complement number, bit
// 14 written as 0). The own cell is 0x8000, one before it 0xBFFF.

constexpr std::uint16_t lotus_relative_flag = 0x8000;
constexpr std::uint16_t lotus_relative_mask = 0x3FFF;
constexpr unsigned lotus_column_space = 256;  // A..IV
constexpr unsigned lotus_row_space = 8192;    // the row space relative rows wrap in

constexpr bool lotus_address_is_relative(std::uint16_t word) { return (word & lotus_relative_flag) != 0; }

// The word a writer stores for a reference from `own` to `target`, relative.
constexpr std::uint16_t lotus_relative_word(long target, long own) {
    return static_cast<std::uint16_t>((static_cast<unsigned long>(target - own) & lotus_relative_mask) |
                                      lotus_relative_flag);
}
// The signed distance held by a relative word (-8192..8191).
constexpr int lotus_relative_offset(std::uint16_t word) {
    int v = word & lotus_relative_mask;
    return (v & 0x2000) ? v - 0x4000 : v;
}
// The 0-based column a column word names from the 0-based column `own`,
// kept modulo the 256 columns when relative; an absolute word as it is.
constexpr unsigned lotus_resolve_column(std::uint16_t word, unsigned own) {
    if (!lotus_address_is_relative(word)) return word;
    return (own + (word & lotus_relative_mask)) % lotus_column_space;
}
// The 0-based row a row word names from the 0-based row `own`, kept modulo
// the 8192 rows when relative (the 14-bit distance wraps in that space too);
// an absolute word as it is.
constexpr unsigned lotus_resolve_row(std::uint16_t word, unsigned own) {
    if (!lotus_address_is_relative(word)) return word;
    return (own + (word & lotus_relative_mask)) % lotus_row_space;
}

}  // namespace formats
