#include "tavik/formula_translation.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "formats/lotus_records.hpp"
#include "formats/vemra_formula.hpp"
#include "tavik/record_intake.hpp"

namespace tavik {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;

namespace {

constexpr byte negation = vemra::tag_negated;

int start_of(const formula_buffer& f, int k) { return k == 0 ? 0 : f.ends[static_cast<std::size_t>(k - 1)] + 1; }

void append(conversion& c, byte b) {
    formula_buffer& f = c.formula;
    if (f.last + 1 >= static_cast<int>(formula_capacity)) fatal_error(c, message::formula_stack_overflow);
    f.text[static_cast<std::size_t>(++f.last)] = b;
}

void append_text(conversion& c, std::string_view s) {
    for (char ch : s) append(c, static_cast<byte>(ch));
}

// Makes the text written since the last push one operand on top of the stack.
void push(conversion& c) {
    formula_buffer& f = c.formula;
    if (f.top + 1 >= static_cast<int>(operand_capacity)) fatal_error(c, message::formula_stack_overflow);
    ++f.top;
    f.ends[static_cast<std::size_t>(f.top)] = static_cast<std::uint16_t>(f.last);
    f.joined_by[static_cast<std::size_t>(f.top)] = 0;
    f.mixed_chain[static_cast<std::size_t>(f.top)] = false;
}

// Opens m places in front of the top operand and pops it; the places start
// at the returned index. The caller joins or pushes what results.
int insert_before_top(conversion& c, int m) {
    formula_buffer& f = c.formula;
    const int start = start_of(f, f.top);
    if (f.last + m >= static_cast<int>(formula_capacity)) fatal_error(c, message::formula_stack_overflow);
    std::memmove(&f.text[static_cast<std::size_t>(start + m)], &f.text[static_cast<std::size_t>(start)],
                 static_cast<std::size_t>(f.last - start + 1));
    f.last += m;
    --f.top;
    return start;
}

// Opens m places at index `at` of the text; operands ending there or later
// move with it.
void insert_at(conversion& c, int at, int m) {
    formula_buffer& f = c.formula;
    if (f.last + m >= static_cast<int>(formula_capacity)) fatal_error(c, message::formula_stack_overflow);
    std::memmove(&f.text[static_cast<std::size_t>(at + m)], &f.text[static_cast<std::size_t>(at)],
                 static_cast<std::size_t>(f.last - at + 1));
    f.last += m;
    for (int k = 0; k <= f.top; ++k)
        if (f.ends[static_cast<std::size_t>(k)] >= at) f.ends[static_cast<std::size_t>(k)] += static_cast<std::uint16_t>(m);
}

// Puts operand k in parentheses (function code 6), wherever it stands.
void parenthesise(conversion& c, int k) {
    formula_buffer& f = c.formula;
    const int start = start_of(f, k);
    insert_at(c, start, 2);
    f.text[static_cast<std::size_t>(start)] = vemra::tag_function;
    f.text[static_cast<std::size_t>(start + 1)] = vemra::fn_parentheses;
    const int end = f.ends[static_cast<std::size_t>(k)] + 1;
    insert_at(c, end, 1);
    f.text[static_cast<std::size_t>(end)] = vemra::argument_list_end;
    f.ends[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(end);
    f.joined_by[static_cast<std::size_t>(k)] = 0;
    f.mixed_chain[static_cast<std::size_t>(k)] = false;
}

// Joins the operand above the top into the top one (after a pop).
void join_top(formula_buffer& f) { f.ends[static_cast<std::size_t>(f.top)] = static_cast<std::uint16_t>(f.last); }

// Operand k is a lone range: one range token and nothing else.
bool is_lone_range(const formula_buffer& f, int k) {
    const int start = start_of(f, k);
    return f.ends[static_cast<std::size_t>(k)] - start + 1 == 1 + static_cast<int>(vemra::range_data_size) &&
           f.text[static_cast<std::size_t>(start)] == vemra::tag_range;
}

// A function around the top n operands (the last argument on top): the
// arguments joined by ",", the function tag and code in front, ")" after.
// `range_argument` (1-based, 0 for none) is the argument written as a bare
// range: it loses its tag, to the "," before it or to the function code.
bool wrap(conversion& c, int n, byte code, int range_argument) {
    formula_buffer& f = c.formula;
    if (n < 1 || f.top + 1 < n) return false;
    if (range_argument != 0 && !is_lone_range(f, f.top - n + range_argument)) return false;
    for (int argument = n; argument >= 2; --argument) {
        if (argument == range_argument) {
            f.text[static_cast<std::size_t>(start_of(f, f.top))] = vemra::argument_separator;
            --f.top;
        } else {
            const int at = insert_before_top(c, 1);
            f.text[static_cast<std::size_t>(at)] = vemra::argument_separator;
        }
        join_top(f);
    }
    const int at = insert_before_top(c, range_argument == 1 ? 1 : 2);
    f.text[static_cast<std::size_t>(at)] = vemra::tag_function;
    f.text[static_cast<std::size_t>(at + 1)] = code;  // over the range tag when it comes first
    append(c, vemra::argument_list_end);
    push(c);
    return true;
}

struct reference {
    std::uint16_t row = 0;  // 1-based
    byte column = 0;        // 1-based
    byte flags = 0;
};

// A column word and a row word of the byte code, relative to the formula's
// cell or absolute, as a Vemra reference. A column outside A..IT is logged
// and the reference becomes row 0, column 0.
reference decode_reference(conversion& c, std::uint16_t column_word, std::uint16_t row_word) {
    reference r;
    unsigned column;
    if (lotus::address_is_relative(column_word)) {
        column = lotus::resolve_column(column_word, c.column) + 1;
    } else {
        column = column_word + 1u;
        r.flags |= vemra::flag_absolute_column;
    }
    if (lotus::address_is_relative(row_word)) {
        r.row = static_cast<std::uint16_t>(lotus::resolve_row(row_word, c.row) + 1);
    } else {
        r.row = static_cast<std::uint16_t>(row_word + 1u);
        r.flags |= vemra::flag_absolute_row;
    }
    if (column == 0 || column > vemra::max_column) {
        log_message(c, message::column_outside);
        return {};
    }
    r.column = static_cast<byte>(column);
    return r;
}

void append_reference(conversion& c, const reference& r) {
    append(c, static_cast<byte>(r.row));
    append(c, static_cast<byte>(r.row >> 8));
    append(c, r.column);
    append(c, r.flags);
}

// Exchanges the bits `mask` of two flags bytes.
void swap_flag_bits(byte& a, byte& b, byte mask) {
    const byte from_a = a & mask;
    a = static_cast<byte>((a & ~mask) | (b & mask));
    b = static_cast<byte>((b & ~mask) | from_a);
}

void push_number_text(conversion& c, bool negative, std::string_view text) {
    append(c, negative ? static_cast<byte>(vemra::tag_number | negation) : vemra::tag_number);
    append_text(c, text);
    push(c);
}

// An operator or function opcode, as its row of the opcode table says.
bool act(conversion& c, const lotus::opcode_info& row, formats::bounded_reader& code) {
    formula_buffer& f = c.formula;
    switch (row.form) {
        case lotus::vemra_form::identity: return f.top >= 0;  // unary plus changes nothing
        case lotus::vemra_form::negation: {
            if (f.top < 0) return false;
            // The negation bit binds tighter than any operator: an operator's
            // result is put in parentheses first.
            if (f.joined_by[static_cast<std::size_t>(f.top)] != 0) parenthesise(c, f.top);
            // One negation bit per operand: a second minus takes it away.
            f.text[static_cast<std::size_t>(start_of(f, f.top))] ^= negation;
            return true;
        }
        case lotus::vemra_form::binary: {
            if (f.top < 1) return false;
            // The infix text is read by precedence, left to right: an
            // operand that is the result of a looser operator (or, on the
            // right, of an equally tight one) keeps its order by parentheses.
            // A chain of #AND# alone, or of #OR# alone, has one value in any
            // grouping and needs none.
            const byte op = row.vemra_code;
            const auto left = static_cast<std::size_t>(f.top - 1);
            const auto right = static_cast<std::size_t>(f.top);
            const byte left_op = f.joined_by[left];
            const byte right_op = f.joined_by[right];
            auto precedence_of = [](byte o) { return vemra::operators[o].precedence; };
            const unsigned precedence = precedence_of(op);
            const bool logical = op == vemra::op_and || op == vemra::op_or;
            const bool right_same_chain = logical && right_op == op && !f.mixed_chain[right];
            bool left_open = left_op != 0;
            if (left_open && precedence_of(left_op) < precedence) {
                parenthesise(c, f.top - 1);
                left_open = false;
            }
            if (right_op != 0 && precedence_of(right_op) <= precedence && !right_same_chain) parenthesise(c, f.top);
            const bool mixed = left_open && precedence_of(left_op) == precedence &&
                               (left_op != op || f.mixed_chain[left]);
            f.text[static_cast<std::size_t>(start_of(f, f.top))] += op;
            --f.top;
            join_top(f);
            f.joined_by[left] = op;
            f.mixed_chain[left] = mixed;
            return true;
        }
        case lotus::vemra_form::function: {
            if (row.arguments == 0) {
                append(c, vemra::tag_function);
                append(c, row.vemra_code);
                push(c);
                return true;
            }
            int n = row.arguments;
            if (row.arguments == lotus::variable_arguments) {
                n = formats::read_u8(code);
                if (code.failed) return false;
            }
            return wrap(c, n, row.vemra_code, row.range_argument);
        }
        case lotus::vemra_form::operand:
        case lotus::vemra_form::end:
        case lotus::vemra_form::none: break;
    }
    return false;
}

}  // namespace

bool translate_formula(conversion& c, formats::bytes_view body, formula_cell& cell) {
    formats::bounded_reader code{body};
    cell.format = convert_format(formats::read_u8(code));
    c.column = formats::read_le16(code);
    c.row = formats::read_le16(code);
    formats::read_bytes(code, cell.value);
    formats::read_le16(code);  // the byte code's length: the record's length bounds it
    if (code.failed) return false;

    formula_buffer& f = c.formula;
    f.last = -1;
    f.top = -1;
    for (;;) {
        const byte op = formats::read_u8(code);
        if (code.failed) return false;  // the code runs past its record
        switch (op) {
            case lotus::op_end:
                if (f.top != 0) return false;  // other than one operand left
                append(c, vemra::stream_end);
                return true;
            case lotus::op_number: {
                double v = formats::read_le_double(code);
                if (code.failed) return false;
                if (!std::isfinite(v)) {
                    // The ERR or NA value as a constant: its function in its place.
                    append(c, vemra::tag_function);
                    append(c, error_value_function(v));
                    push(c);
                    break;
                }
                std::array<char, number_text_capacity> text{};
                const bool negative = v < 0;
                const std::size_t n = number_text(negative ? -v : v, text);
                push_number_text(c, negative, std::string_view(text.data(), n));
                break;
            }
            case lotus::op_integer: {
                const auto v = static_cast<std::int16_t>(formats::read_le16(code));
                if (code.failed) return false;
                const int magnitude = v < 0 ? -static_cast<int>(v) : v;
                char text[8];
                auto r = std::to_chars(text, text + sizeof text, magnitude);
                push_number_text(c, v < 0, std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
                break;
            }
            case lotus::op_cell: {
                const std::uint16_t column = formats::read_le16(code);
                const std::uint16_t row = formats::read_le16(code);
                if (code.failed) return false;
                const reference r = decode_reference(c, column, row);
                append(c, vemra::tag_reference);
                append_reference(c, r);
                push(c);
                break;
            }
            case lotus::op_range: {
                const std::uint16_t c1 = formats::read_le16(code);
                const std::uint16_t r1 = formats::read_le16(code);
                const std::uint16_t c2 = formats::read_le16(code);
                const std::uint16_t r2 = formats::read_le16(code);
                if (code.failed) return false;
                reference a = decode_reference(c, c1, r1);
                reference b = decode_reference(c, c2, r2);
                if (a.column > b.column) {
                    std::swap(a.column, b.column);
                    swap_flag_bits(a.flags, b.flags, vemra::flag_absolute_column);
                }
                if (a.row > b.row) {
                    std::swap(a.row, b.row);
                    swap_flag_bits(a.flags, b.flags, vemra::flag_absolute_row);
                }
                append(c, vemra::tag_range);
                append_reference(c, a);
                append_reference(c, b);
                push(c);
                break;
            }
            case lotus::op_string: return false;
            default: {
                const lotus::opcode_info* row = lotus::find_opcode_row(op);
                if (!row || !act(c, *row, code)) return false;
                break;
            }
        }
    }
}

}  // namespace tavik
