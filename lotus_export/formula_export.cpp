#include "lotus_export/formula_export.hpp"

#include <array>

#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "lotus_export/record_output.hpp"

namespace lotus_export {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;

namespace {

// ---- tables ----

// Lotus opcode of each binary operator; row k is the Vemra operator code k.
// Code 0 (the first operand of an expression) never reaches the byte code.
// How tightly each operator binds is the Vemra operator table's precedence.
constexpr std::array<byte, vemra::operator_code_count> operator_opcodes = {{
    lotus::op_plus,           // 0 none
    lotus::op_add,            // 1 +
    lotus::op_subtract,       // 2 -
    lotus::op_multiply,       // 3 *
    lotus::op_divide,         // 4 /
    lotus::op_power,          // 5 ^
    lotus::op_and,            // 6 AND
    lotus::op_or,             // 7 OR
    lotus::op_less,           // 8 <
    lotus::op_equal,          // 9 =
    lotus::op_less_equal,     // 10 <=
    lotus::op_greater,        // 11 >
    lotus::op_not_equal,      // 12 <>
    lotus::op_greater_equal,  // 13 >=
}};

// How the arguments of a function are laid out and translated.
enum argument_kind : byte {
    no_arguments = 0,
    one_argument = 1,
    two_arguments = 2,
    three_arguments = 3,
    counted_arguments = 4,  // a count byte follows the opcode
    value_then_range = 5,   // NPV, IRR: the second argument is a bare range
    lookup = 6,             // HLOOKUP, VLOOKUP: bare range second, third defaults to 1
    range_first = 7,        // INDEX: bare range first
    rounding = 8,           // ROUND: the second argument defaults to 0
};

struct function_row {
    byte code;  // Vemra function code
    byte opcode;
    argument_kind kind;
};

constexpr std::array<function_row, 47> function_table = {{
    {vemra::fn_true,        lotus::fn_true,        no_arguments},
    {vemra::fn_false,       lotus::fn_false,       no_arguments},
    {vemra::fn_na,          lotus::fn_na,          no_arguments},
    {vemra::fn_err,         lotus::fn_err,         no_arguments},
    {vemra::fn_pi,          lotus::fn_pi,          no_arguments},
    {vemra::fn_rand,        lotus::fn_rand,        no_arguments},
    {vemra::fn_parentheses, lotus::op_parentheses, one_argument},
    {vemra::fn_not,         lotus::op_not,         one_argument},
    {vemra::fn_exp,         lotus::fn_exp,         one_argument},
    {vemra::fn_int,         lotus::fn_int,         one_argument},
    {vemra::fn_ln,          lotus::fn_ln,          one_argument},
    {vemra::fn_log,         lotus::fn_log,         one_argument},
    {vemra::fn_sqrt,        lotus::fn_sqrt,        one_argument},
    {vemra::fn_abs,         lotus::fn_abs,         one_argument},
    {vemra::fn_cos,         lotus::fn_cos,         one_argument},
    {vemra::fn_sin,         lotus::fn_sin,         one_argument},
    {vemra::fn_tan,         lotus::fn_tan,         one_argument},
    {vemra::fn_atn,         lotus::fn_atan,        one_argument},
    {vemra::fn_asin,        lotus::fn_asin,        one_argument},
    {vemra::fn_acos,        lotus::fn_acos,        one_argument},
    {vemra::fn_iserr,       lotus::fn_iserr,       one_argument},
    {vemra::fn_isna,        lotus::fn_isna,        one_argument},
    {vemra::fn_mod,         lotus::fn_mod,         two_arguments},
    {vemra::fn_atan2,       lotus::fn_atan2,       two_arguments},
    {vemra::fn_round,       lotus::fn_round,       rounding},
    {vemra::fn_if,          lotus::fn_if,          three_arguments},
    {vemra::fn_fv,          lotus::fn_fv,          three_arguments},
    {vemra::fn_pv,          lotus::fn_pv,          three_arguments},
    {vemra::fn_pmt,         lotus::fn_pmt,         three_arguments},
    {vemra::fn_choose,      lotus::fn_choose,      counted_arguments},
    {vemra::fn_count,       lotus::fn_count,       counted_arguments},
    {vemra::fn_max,         lotus::fn_max,         counted_arguments},
    {vemra::fn_min,         lotus::fn_min,         counted_arguments},
    {vemra::fn_sum,         lotus::fn_sum,         counted_arguments},
    {vemra::fn_avg,         lotus::fn_avg,         counted_arguments},
    {vemra::fn_std,         lotus::fn_std,         counted_arguments},
    {vemra::fn_var,         lotus::fn_var,         counted_arguments},
    {vemra::fn_npv,         lotus::fn_npv,         value_then_range},
    {vemra::fn_irr,         lotus::fn_irr,         value_then_range},
    {vemra::fn_hlookup,     lotus::fn_hlookup,     lookup},
    {vemra::fn_vlookup,     lotus::fn_vlookup,     lookup},
    {vemra::fn_date,        lotus::fn_date,        three_arguments},
    {vemra::fn_year,        lotus::fn_year,        one_argument},
    {vemra::fn_month,       lotus::fn_month,       one_argument},
    {vemra::fn_day,         lotus::fn_day,         one_argument},
    {vemra::fn_now,         lotus::fn_today,       no_arguments},
    {vemra::fn_index,       lotus::fn_index,       range_first},
}};

constexpr const function_row* find_function(byte code) {
    for (const auto& row : function_table)
        if (row.code == code) return &row;
    return nullptr;
}

constexpr bool is_terminator(int b) { return b >= 0 && vemra::ends_expression(static_cast<byte>(b)); }

// Only for terminators and tags whose operator code is in the table.
constexpr unsigned precedence(int b) {
    if (is_terminator(b)) return 1;
    return vemra::operators[vemra::tag_operator(static_cast<byte>(b))].precedence;
}

constexpr int failed = -1;

// Which expression a translation starts: the whole formula, whose first
// operand is checked by the caller, or an argument, whose first operand must
// carry no operator.
enum class expression_role { formula, argument };

// ---- the translation of one formula ----

struct formula_translation {
    export_state& st;
    bool code_overflow = false;
    int formula_first_operator = 0;  // operator code on the formula's first tag

    void append(byte b) {
        if (st.code_length == st.code.size()) {
            code_overflow = true;
            return;
        }
        st.code[st.code_length++] = b;
    }
    void append_word(std::uint16_t w) {
        append(static_cast<byte>(w));
        append(static_cast<byte>(w >> 8));
    }
    void append_double(double v) {
        std::array<byte, 8> b{};
        formats::store_le_double(b.data(), v);
        for (byte x : b) append(x);
    }
    void append_integer(std::uint16_t v) {
        append(lotus::op_integer);
        append_word(v);
    }

    bool push(byte tag) {
        if (st.stack_depth == st.operand_stack.size()) return false;
        st.operand_stack[st.stack_depth++] = tag;
        return true;
    }

    // An argument leaves exactly its first operand on the stack, whose
    // operator code is 0 (checked when its tag was read); an argument that
    // left nothing is empty.
    bool check_argument(std::size_t base) {
        if (st.stack_depth <= base) return false;
        --st.stack_depth;
        return vemra::tag_operator(st.operand_stack[st.stack_depth]) == 0;
    }

    // Translates one argument expression starting at byte `first`; returns
    // its terminator, or failed when it failed or was not a valid argument.
    int argument(int first) {
        const std::size_t base = st.stack_depth;
        const int e = expression(first, expression_role::argument);
        if (e < 0 || !check_argument(base)) return failed;
        return e;
    }

    void reference() {
        const std::uint16_t row = next_word(st);
        const byte column = static_cast<byte>(next_byte(st));
        const byte flags = static_cast<byte>(next_byte(st));
        std::uint16_t row_word = 0;
        std::uint16_t column_word = encode_column(st, column, flags);
        if (!encode_row(st, row, flags, row_word)) column_word = 0xFFFF;
        append_word(column_word);
        append_word(row_word);
    }

    bool number() {
        constexpr std::size_t max_characters = 49;
        std::array<byte, max_characters> text{};
        std::size_t n = 0;
        int c = next_byte(st);
        for (; c >= 0 && vemra::is_number_char(static_cast<byte>(c)); c = next_byte(st)) {
            if (n == max_characters) return false;
            text[n++] = static_cast<byte>(c);
        }
        push_back_byte(st, c);
        append(lotus::op_number);
        append_double(convert_number_text(std::span<const byte>(text.data(), n)));
        return true;
    }

    bool function() {
        const int code = next_byte(st);
        if (code < 0) return false;
        const function_row* f = find_function(static_cast<byte>(code));
        if (!f) return false;
        switch (f->kind) {
            case no_arguments:
                append(f->opcode);
                return true;
            case one_argument:
            case two_arguments:
            case three_arguments:
            case counted_arguments: {
                unsigned count = 0;
                int e;
                do {
                    e = argument(next_byte(st));
                    if (e < 0) return false;
                    ++count;
                } while (e == vemra::argument_separator);
                if (e != vemra::argument_list_end) return false;
                append(f->opcode);
                if (f->kind == counted_arguments) {
                    if (count > 0xFF) return false;  // more than the count byte can hold
                    append(static_cast<byte>(count));
                }
                return true;
            }
            case value_then_range:
            case lookup: {
                if (argument(next_byte(st)) != vemra::argument_separator) return false;
                int e = argument(vemra::tag_range);
                if (e == vemra::argument_separator)
                    e = argument(next_byte(st));
                else if (e >= 0 && f->kind == lookup)
                    append_integer(1);
                if (e != vemra::argument_list_end) return false;
                append(f->opcode);
                return true;
            }
            case range_first:
                if (argument(vemra::tag_range) != vemra::argument_separator) return false;
                if (argument(next_byte(st)) != vemra::argument_separator) return false;
                if (argument(next_byte(st)) != vemra::argument_list_end) return false;
                append(f->opcode);
                return true;
            case rounding: {
                int e = argument(next_byte(st));
                if (e == vemra::argument_separator)
                    e = argument(next_byte(st));
                else if (e >= 0)
                    append_integer(0);
                if (e != vemra::argument_list_end) return false;
                append(f->opcode);
                return true;
            }
        }
        return false;
    }

    bool operand(byte tag) {
        switch (vemra::tag_kind(tag)) {
            case vemra::kind_reference:
                append(lotus::op_cell);
                reference();
                return true;
            case vemra::kind_number:
                return number();
            case vemra::kind_function:
                return function();
            case vemra::kind_range:
                append(lotus::op_range);
                reference();
                reference();
                return true;
        }
        return false;
    }

    // One expression from its first byte c; returns the terminator that
    // ended it (0x00, "," or ")") or failed. Operators of equal precedence
    // are applied left to right; the expression goes on in a loop, so the
    // depth of calls grows only with the nesting of function arguments.
    int expression(int c, expression_role role) {
        if (c < 0) return failed;
        if (is_terminator(c)) return c;
        const std::size_t base = st.stack_depth;
        bool first = true;
        for (;;) {
            const byte tag = static_cast<byte>(c);
            const byte op = vemra::tag_operator(tag);
            if (first && role == expression_role::formula) formula_first_operator = op;
            if (op >= vemra::operator_code_count) return failed;  // codes 14 and 15 are no operators
            if (first ? (role == expression_role::argument && op != vemra::op_none) : op == vemra::op_none)
                return failed;  // only an expression's first operand stands without an operator
            if (!push(tag)) return failed;
            if (!operand(tag)) return failed;
            if (vemra::tag_is_negated(tag)) append(lotus::op_negate);
            if (code_overflow) return failed;
            const int ch = next_byte(st);
            if (ch < 0) return failed;
            if (!is_terminator(ch) && vemra::tag_operator(static_cast<byte>(ch)) >= vemra::operator_code_count)
                return failed;  // codes 14 and 15 are no operators
            if (is_terminator(ch) || precedence(tag) >= precedence(ch)) {
                // Apply every waiting operator that binds at least as tightly.
                while (st.stack_depth > base) {
                    const byte t = st.operand_stack[st.stack_depth - 1];
                    if (precedence(t) < precedence(ch)) break;
                    --st.stack_depth;
                    append(operator_opcodes[vemra::tag_operator(t)]);
                }
                if (code_overflow) return failed;
                if (is_terminator(ch)) return ch;
            }
            c = ch;
            first = false;
        }
    }
};

}  // namespace

std::uint16_t encode_column(const export_state& st, byte column, byte flags) {
    if (column == 0) return st.current_column;  // the formula's own column
    const unsigned target = column - 1u;
    if (flags & vemra::flag_absolute_column) return static_cast<std::uint16_t>(target);
    return lotus::relative_word(target, st.current_column);
}

bool encode_row(export_state& st, std::uint16_t row, byte flags, std::uint16_t& word) {
    if (row == 0) {  // the formula's own row
        word = st.current_row;
        return true;
    }
    const unsigned target = row - 1u;
    if (target >= 2048) {
        log_cell_error(st, "Error: reference to row greater than 2048");
        word = 0xFFFF;
        return false;
    }
    word = (flags & vemra::flag_absolute_row) ? static_cast<std::uint16_t>(target)
                                              : lotus::relative_word(target, st.current_row);
    return true;
}

cell_outcome translate_formula(export_state& st, formats::byte_sink& out, std::uint16_t length, byte flags) {
    const std::uint16_t format_word = next_word(st);
    const byte format = map_format(format_word);
    const bool value_absent = (format_word & vemra::format_value_absent) != 0;
    std::array<byte, 8> value{};
    for (byte& b : value) {
        const int c = next_byte(st);
        b = value_absent || c < 0 ? 0 : static_cast<byte>(c);
    }
    st.code_length = 0;
    st.stack_depth = 0;
    formula_translation t{st};
    bool decoding_failed = false;
    bool first_has_operator = false;
    if (flags & vemra::flag_link) {
        // A cell linked to another file keeps its value: the file and cell
        // texts are dropped and the byte code is the cached number.
        for (int text = 0; text < 2; ++text)
            while (next_byte(st) > 0) {
            }
        t.append(lotus::op_number);
        for (byte b : value) t.append(b);
    } else {
        const int r = t.expression(next_byte(st), expression_role::formula);
        decoding_failed = r != vemra::stream_end;
        first_has_operator = t.formula_first_operator != 0;
    }
    t.append(lotus::op_end);
    if (t.code_overflow) decoding_failed = true;
    const std::int64_t rest = skip_record_rest(st, length);
    if (st.input_exhausted) return cell_outcome::end_of_input;
    int errors = 0;
    if (decoding_failed) {
        log_cell_error(st, "Error: formula decoding failed");
        ++errors;
    }
    if (first_has_operator) {
        log_cell_error(st, "Error: formula decoding did not succeed");
        ++errors;
    }
    if (rest <= 0) {
        log_cell_error(st, "Fatal error in framing formula");
        return cell_outcome::fatal;
    }
    if (errors != 0)
        write_unconvertible_label(st, out);
    else
        write_formula(st, out, format, value);
    return cell_outcome::written;
}

}  // namespace lotus_export
