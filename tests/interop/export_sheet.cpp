/*
 * Builds test sheets as Vemra files together with what two other readers, libwps and SheetJS, are
 * expected to show for the exported Lotus worksheet. Formulas are put together from small expr
 * values that carry the Vemra tokens and both peers' texts side by side, so the file and its
 * expectation come from the same calls. Records and expected cells are then kept under the same
 * row and column keys, and finish turns them into the cell list, the extent and the file bytes, so
 * it has to run after the last cell and setting are in place. One builder makes a fixed sheet of
 * chosen cases, the other a random sheet from a seed. Vemra positions are 1-based, expected
 * positions 0-based.
 */
#include "tests/interop/export_sheet.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "formats/cell_names.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "tests/vemra_builder.hpp"

namespace interop {

namespace {

namespace V = formats::vemra;
using formats::byte;
using bytes = std::vector<byte>;

// ---- how the peers write what they show ----

// A double the way JavaScript's String() writes it: the shortest digits that
// read back to the same double, plain up to 21 integer digits and down to
// 1e-6, else with an exponent.
std::string js_text(double v) {
    // Negative zero compares equal to 0 and so also gives "0". NaN has to leave before the loop
    // below, because it is unequal to itself and no precision would be accepted.
    if (v == 0) return "0";
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    // Tries 1 to 17 significant digits and stops at the first text that reads back as v. 0.1 stops
    // at one digit with "1e-01", 1234.5 at five with "1.2345e+03". Seventeen digits identify any
    // finite double, so the buffer holds an exact text when the loop ends.
    int precision = 1;
    for (; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, v);
        if (std::strtod(buffer, nullptr) == v) break;
    }
    std::string s = buffer;
    std::string sign;
    if (s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    // The text has the form d.ddde+xx. What follows the e, sign included, is the exponent; what
    // precedes it, without the point, is the row of digits.
    auto e = s.find('e');
    int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits = s.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // k is the number of digits and n the place of the decimal point counted from the first digit.
    // For 1234.5 the digits are 12345 and the exponent is 3, so k is 5 and n is 4, and the point
    // goes in after four digits. For 1500, k is 2 and n is 4, so two zeros are appended.
    int k = static_cast<int>(digits.size()), n = exponent + 1;
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // 0.000001 has n = -5 and becomes "0." with five zeros and the 1. 1e-7 has n = -6, fails
        // this test and takes the exponent form below.
        out = "0." + std::string(-n, '0') + digits;
    } else {
        // The exponent has a sign but no padding zeros, unlike printf's: 1e21 has n = 22 and gives
        // "1e+21", 1e-7 gives "1e-7". The point is written only when there is a second digit.
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += (n - 1 < 0) ? "-" : "+";
        out += std::to_string(std::abs(n - 1));
    }
    return sign + out;
}

// Function names as libwps and SheetJS show them, by Vemra function code.
// SheetJS shows no formula at all for a function it does not know.
struct function_names {
    unsigned code;
    // Spelled with the letter case libwps uses, because the texts are built from it literally.
    const char* libwps;
    // Null where SheetJS does not know the function; one such call anywhere in a formula turns off
    // sheetjs_shows for the whole of it.
    const char* sheetjs;
};
constexpr function_names peer_function_names[] = {
    {V::fn_true, "true", "TRUE"},     {V::fn_false, "false", "FALSE"}, {V::fn_na, "NA", nullptr},
    {V::fn_err, "NA", nullptr},  // libwps has no name for ERR and shows NA
    {V::fn_pi, "Pi", nullptr},        {V::fn_rand, "Rand", nullptr},    {V::fn_not, "Not", "NOT"},
    {V::fn_exp, "Exp", nullptr},      {V::fn_int, "Int", nullptr},      {V::fn_ln, "Ln", nullptr},
    {V::fn_log, "Log10", nullptr},    {V::fn_sqrt, "Sqrt", nullptr},    {V::fn_abs, "Abs", nullptr},
    {V::fn_cos, "Cos", nullptr},      {V::fn_sin, "Sin", nullptr},      {V::fn_tan, "Tan", nullptr},
    {V::fn_atn, "Atan", nullptr},     {V::fn_asin, "Asin", nullptr},    {V::fn_acos, "Acos", nullptr},
    {V::fn_iserr, "IsError", nullptr}, {V::fn_isna, "IsNa", nullptr},   {V::fn_mod, "Mod", nullptr},
    {V::fn_atan2, "Atan2", nullptr},  {V::fn_round, "Round", nullptr},  {V::fn_if, "IF", nullptr},
    {V::fn_fv, "FV", nullptr},        {V::fn_pv, "PV", nullptr},        {V::fn_pmt, "PMT", nullptr},
    {V::fn_choose, "Choose", nullptr}, {V::fn_count, "COUNT", "COUNTA"}, {V::fn_max, "Max", "MAXA"},
    {V::fn_min, "Min", "MINA"},       {V::fn_sum, "Sum", "SUM"},        {V::fn_avg, "Average", "AVERAGEA"},
    {V::fn_std, "StDev", nullptr},    {V::fn_var, "Var", nullptr},      {V::fn_npv, "NPV", nullptr},
    {V::fn_irr, "IRR", nullptr},      {V::fn_hlookup, "HLookup", nullptr}, {V::fn_vlookup, "VLookUp", nullptr},
    {V::fn_date, "Date", nullptr},    {V::fn_year, "Year", nullptr},    {V::fn_month, "Month", nullptr},
    {V::fn_day, "Day", nullptr},      {V::fn_now, "Now", nullptr},      {V::fn_index, "Index", nullptr},
};

// A linear search that throws for a code without an entry, so a gap in the table stops the build
// of the sheet. Parentheses have a function code but no entry here, and must go through
// parentheses() instead of function().
const function_names& names_of(unsigned code) {
    for (const auto& f : peer_function_names)
        if (f.code == code) return f;
    throw std::logic_error("no peer names for function code " + std::to_string(code));
}

// ---- formulas, built as the Vemra stream and the two peers' texts at once ----

struct expr {
    // Except for a bare range, the first byte is a tag, into which binary, chain and negated set
    // the operator or the negation bit. A bare range starts with a row byte, so it may only be
    // used as a function argument.
    bytes vemra;          // tokens, without the closing 00
    std::string libwps;   // rows count wks2csv's heading line
    std::string sheetjs;
    // Once false it stays false in whatever is built around this expression; the sheetjs text may
    // then have gaps and is not used.
    bool sheetjs_shows = true;
    // SheetJS gives TRUE and FALSE every operand already on its stack as
    // arguments; that is right only for the first operand of a formula.
    bool zero_first = false, zero_later = false;
};

// The two flags of `a` followed by `b` in the stream.
void follow(expr& e, const expr& a, const expr& b) {
    // Only the first operand of a keeps its place at the front of the formula. A TRUE or FALSE
    // that leads b has a's operands before it once the two are joined, so it counts as a later
    // one.
    e.zero_first = a.zero_first;
    e.zero_later = a.zero_later || b.zero_first || b.zero_later;
}

// Writes a reference as a peer shows it. The column goes to the letter routine 0-based. The row is
// moved down by row_shift: A1 is "A2" with the shift of 1 used for libwps and "A1" with the 0 used
// for SheetJS.
std::string reference_text(std::uint16_t row1, byte column1, byte flags, unsigned row_shift) {
    std::string s;
    if (flags & V::flag_absolute_column) s += '$';
    formats::append_column_letters(s, column1 - 1u);
    if (flags & V::flag_absolute_row) s += '$';
    s += std::to_string(row1 + row_shift);
    return s;
}

// The four address bytes: row with its low byte first, column, flags. Row 300, column 2 without
// flags gives 2C 01 02 00.
bytes address(std::uint16_t row1, byte column1, byte flags) {
    return {static_cast<byte>(row1 & 0xFF), static_cast<byte>(row1 >> 8), column1, flags};
}

// One tag byte and the four address bytes. a_range in formula_maker reads the row, column and
// flags back from bytes 1 to 4, so this layout must stay as it is.
expr cell(std::uint16_t row1, byte column1, byte flags = 0) {
    expr e;
    e.vemra = {V::tag_reference};
    auto a = address(row1, column1, flags);
    e.vemra.insert(e.vemra.end(), a.begin(), a.end());
    e.libwps = reference_text(row1, column1, flags, 1);
    e.sheetjs = reference_text(row1, column1, flags, 0);
    return e;
}

// Shared by range and bare_range: the same two addresses, eight bytes, with or without a tag byte
// in front. The corners are taken as given and are not put in order.
expr range_body(std::uint16_t r1, byte c1, byte f1, std::uint16_t r2, byte c2, byte f2, bool tagged) {
    expr e;
    if (tagged) e.vemra = {V::tag_range};
    auto a = address(r1, c1, f1), b = address(r2, c2, f2);
    e.vemra.insert(e.vemra.end(), a.begin(), a.end());
    e.vemra.insert(e.vemra.end(), b.begin(), b.end());
    e.libwps = reference_text(r1, c1, f1, 1) + ":" + reference_text(r2, c2, f2, 1);
    e.sheetjs = reference_text(r1, c1, f1, 0) + ":" + reference_text(r2, c2, f2, 0);
    return e;
}
expr range(std::uint16_t r1, byte c1, std::uint16_t r2, byte c2, byte f1 = 0, byte f2 = 0) {
    return range_body(r1, c1, f1, r2, c2, f2, true);
}
// A range argument of NPV, IRR, the lookups and INDEX: no tag byte.
expr bare_range(std::uint16_t r1, byte c1, std::uint16_t r2, byte c2, byte f1 = 0, byte f2 = 0) {
    return range_body(r1, c1, f1, r2, c2, f2, false);
}

// The file keeps the digits exactly as written, while the peers' texts are made from the value:
// "2.50" would stand in the stream as such but show as 2.5 in SheetJS. Callers pass unsigned texts
// and set a minus through negated().
expr number(const std::string& text) {
    expr e;
    e.vemra = {V::tag_number};
    e.vemra.insert(e.vemra.end(), text.begin(), text.end());
    double v = std::strtod(text.c_str(), nullptr);
    e.libwps = g_text(v);
    e.sheetjs = js_text(v);
    return e;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? separator : "") + parts[i];
    return s;
}

// A function call. `libwps_extra` is the default argument the exporters add
// (ROUND's 0, a lookup's 1), which the peers then show.
expr function(unsigned code, const std::vector<expr>& args, const std::string& extra = {}) {
    // The arguments are added to the stream and to both peers' lists in one pass. The extra
    // argument goes only to the peers' lists, since the Vemra file does not hold it: ROUND(A1) in
    // the stream shows as Round(A2;0) in libwps.
    expr e;
    e.vemra = {V::tag_function, static_cast<byte>(code)};
    std::vector<std::string> w, s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) e.vemra.push_back(V::argument_separator);
        e.vemra.insert(e.vemra.end(), args[i].vemra.begin(), args[i].vemra.end());
        w.push_back(args[i].libwps);
        s.push_back(args[i].sheetjs);
        e.sheetjs_shows = e.sheetjs_shows && args[i].sheetjs_shows;
    }
    // Functions that take no arguments get no end mark: their tokens are the tag and the code
    // alone.
    if (V::function_has_arguments(static_cast<byte>(code))) e.vemra.push_back(V::argument_list_end);
    if (!extra.empty()) {
        w.push_back(extra);
        s.push_back(extra);
    }
    // A call is read from its first argument on, so that argument keeps the first place in the
    // formula and later ones lose it. Without arguments, the call itself is the operand, and it
    // matters only when it is TRUE or FALSE.
    if (args.empty()) {
        e.zero_first = code == V::fn_true || code == V::fn_false;
    } else {
        e.zero_first = args[0].zero_first;
        e.zero_later = args[0].zero_later;
        for (std::size_t i = 1; i < args.size(); ++i)
            e.zero_later = e.zero_later || args[i].zero_first || args[i].zero_later;
    }
    // libwps separates arguments with semicolons and SheetJS with commas. When SheetJS has no
    // name, its text stays empty and the flag carries the loss to the enclosing expressions.
    const auto& n = names_of(code);
    e.libwps = std::string(n.libwps) + "(" + join(w, ";") + ")";
    if (n.sheetjs) e.sheetjs = std::string(n.sheetjs) + "(" + join(s, ",") + ")";
    else e.sheetjs_shows = false;
    return e;
}

// Parentheses are stored as a function with one argument, closed by the end mark of an argument
// list. They add no operand, so the two TRUE and FALSE flags pass through unchanged.
expr parentheses(const expr& inner) {
    expr e;
    e.vemra = {V::tag_function, V::fn_parentheses};
    e.vemra.insert(e.vemra.end(), inner.vemra.begin(), inner.vemra.end());
    e.vemra.push_back(V::argument_list_end);
    e.libwps = "(" + inner.libwps + ")";
    e.sheetjs = "(" + inner.sheetjs + ")";
    e.sheetjs_shows = inner.sheetjs_shows;
    e.zero_first = inner.zero_first;
    e.zero_later = inner.zero_later;
    return e;
}

// A binary operator between two operands. The Vemra stream is flat, so the
// right operand must bind at least as tightly as the operator (the cases
// below are written so, with parentheses where needed).
expr binary(const expr& a, V::operator_code op, const expr& b) {
    expr e;
    // The operator has no byte of its own: it is set in the tag that starts the right operand.
    // When b is itself a binary expression, that is the tag of its first operand, which is where a
    // flat stream needs it. In A1+B2*3 the plus sits in the tag of B2 and the multiplication in
    // the tag of 3.
    e.vemra = a.vemra;
    bytes right = b.vemra;
    right[0] = static_cast<byte>(right[0] | op);
    e.vemra.insert(e.vemra.end(), right.begin(), right.end());
    e.sheetjs_shows = a.sheetjs_shows && b.sheetjs_shows;
    follow(e, a, b);
    // Both peers show AND and OR as function calls around their operands, not as a sign between
    // them, so here the grouping becomes visible in the text.
    if (op == V::op_and || op == V::op_or) {
        const char* name = op == V::op_and ? "And" : "Or";
        const char* upper = op == V::op_and ? "AND" : "OR";
        e.libwps = std::string(name) + "(" + a.libwps + ";" + b.libwps + ")";
        e.sheetjs = std::string(upper) + "(" + a.sheetjs + "," + b.sheetjs + ")";
    } else {
        std::string text(V::operators[op].text);
        e.libwps = a.libwps + text + b.libwps;
        e.sheetjs = a.sheetjs + text + b.sheetjs;
    }
    return e;
}

// The negation bit on a simple operand.
expr negated(const expr& a) {
    // The bit goes into the first tag alone and leaves the operator bits set there. On a joined
    // expression it would negate just the first operand of the stream, which is why callers pass a
    // single operand, a call or a parenthesis.
    expr e = a;
    e.vemra[0] = static_cast<byte>(e.vemra[0] | V::tag_negated);
    e.libwps = "-" + a.libwps;
    e.sheetjs = "-" + a.sheetjs;
    return e;
}

// Operands joined by binary operators as one flat Vemra expression; the
// peers' texts follow the grouping the exporters give it: higher precedence
// first, left to right at equal precedence.
expr chain(const std::vector<expr>& operands, const std::vector<V::operator_code>& ops) {
    // Needs at least one operand and one operator fewer than operands; ops[i - 1] stands before
    // operand i. The stream is a plain row of operands whatever the precedence, so this loop needs
    // no stack.
    expr e;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        bytes t = operands[i].vemra;
        if (i) t[0] = static_cast<byte>(t[0] | ops[i - 1]);
        e.vemra.insert(e.vemra.end(), t.begin(), t.end());
        e.sheetjs_shows = e.sheetjs_shows && operands[i].sheetjs_shows;
        if (i == 0) {
            e.zero_first = operands[0].zero_first;
            e.zero_later = operands[0].zero_later;
        } else {
            e.zero_later = e.zero_later || operands[i].zero_first || operands[i].zero_later;
        }
    }
    // The texts need the grouping because AND and OR wrap their operands. values holds finished
    // pieces of text, pending the operators still waiting for their right side; there is one value
    // more than operators whenever reduce starts.
    std::vector<std::pair<std::string, std::string>> values;  // libwps, SheetJS
    std::vector<V::operator_code> pending;
    // Takes the newest operator and joins the two newest values into one. The right side is copied
    // out before it is popped, and the joined text replaces the left side in place.
    auto reduce = [&] {
        auto op = pending.back();
        pending.pop_back();
        auto b = values.back();
        values.pop_back();
        auto& a = values.back();
        if (op == V::op_and || op == V::op_or) {
            a.first = std::string(op == V::op_and ? "And(" : "Or(") + a.first + ";" + b.first + ")";
            a.second = std::string(op == V::op_and ? "AND(" : "OR(") + a.second + "," + b.second + ")";
        } else {
            std::string text(V::operators[op].text);
            a.first += text + b.first;
            a.second += text + b.second;
        }
    };
    values.emplace_back(operands[0].libwps, operands[0].sheetjs);
    for (std::size_t i = 1; i < operands.size(); ++i) {
        // Operators that bind as tightly or tighter are finished before this one is stacked. With
        // x AND y AND z the second AND finds an equal one pending, so libwps shows
        // And(And(x;y);z). Comparing with > instead would group from the right.
        auto op = ops[i - 1];
        while (!pending.empty() && V::operators[pending.back()].precedence >= V::operators[op].precedence) reduce();
        pending.push_back(op);
        values.emplace_back(operands[i].libwps, operands[i].sheetjs);
    }
    while (!pending.empty()) reduce();
    e.libwps = values[0].first;
    e.sheetjs = values[0].second;
    return e;
}

// ---- random sheets ----

struct random_source {
    // The one source of chance for a sheet: within one build of the tests a seed repeats its
    // sheet. Adding, dropping or moving a draw changes everything drawn after it.
    std::mt19937_64 engine;
    // Gives 0 to n - 1. n must not be 0, because it is the divisor.
    unsigned below(unsigned n) { return static_cast<unsigned>(engine() % n); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine) < p; }
};

// A number text as a Vemra file may hold it: plain, with a point, with an
// exponent in either case, with a leading zero or none.
std::string random_number_text(random_source& r, bool formula) {
    // The results carry no sign. Number cells add a minus to the text themselves, and formulas use
    // the negation bit.
    char buffer[64];
    switch (r.below(6)) {
        case 0: return std::to_string(r.below(100000));
        case 1: std::snprintf(buffer, sizeof buffer, "%u.", r.below(1000000)); return buffer;
        case 2:
            std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(r.below(8)), r.below(100000) / 997.0);
            return buffer;
        case 3: {
            // Formulas keep clear of subnormal constants, which libwps
            // cannot show at all.
            int exponent = formula ? static_cast<int>(r.below(615)) - 307 : static_cast<int>(r.below(628)) - 320;
            // The ranges keep the value finite: the highest exponent is 307, and even a mantissa
            // rounded up to 10 gives 1e308, below the largest double. In formulas the lowest is
            // 1e-307, still a normal number; number cells go down to exponent -320, into the
            // subnormals.
            double mantissa = std::uniform_real_distribution<double>(1, 9.99)(r.engine);
            std::snprintf(buffer, sizeof buffer, "%.*f%c%d", static_cast<int>(r.below(14)), mantissa,
                          r.chance(0.3) ? 'E' : 'e', exponent);
            return buffer;
        }
        case 4: std::snprintf(buffer, sizeof buffer, "0.%06u", r.below(1000000)); return buffer;
        default:
            std::snprintf(buffer, sizeof buffer, "%.14e", std::uniform_real_distribution<double>(0, 1)(r.engine));
            return buffer;
    }
}

// Between 1 and most characters, so the text is never empty; most must be at least 1. The size of
// the table less one leaves out its closing zero byte.
std::string random_text(random_source& r, unsigned most) {
    static const char printable[] =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    std::string s;
    unsigned n = 1 + r.below(most);
    for (unsigned i = 0; i < n; ++i) s += printable[r.below(sizeof printable - 1)];
    return s;
}

struct formula_maker {
    random_source& r;
    std::uint16_t own_row;  // 1-based
    byte own_column;        // 1-based

    // A reference target. Relative columns stay within 128 columns to the
    // left of the formula: libwps shows farther ones wrongly (the fixed
    // sheet asserts that case).
    expr reference() {
        byte flags = static_cast<byte>(r.below(4));
        std::uint16_t row = static_cast<std::uint16_t>(1 + r.below(2048));
        // The lowest column allowed. For a relative reference in column 200 it is 72, and the draw
        // below then gives 72 to 254. Up to column 129 the reach of 128 already covers column 1,
        // and an absolute column has no distance to keep.
        unsigned lowest = (flags & V::flag_absolute_column) || own_column <= 129 ? 1 : own_column - 128u;
        byte column = static_cast<byte>(lowest + r.below(255 - lowest));
        return cell(row, column, flags);
    }
    // Uses two whole references so that both corners follow the column limit above, then takes
    // their address bytes apart. The corners may come out in either order.
    expr a_range(bool tagged) {
        auto a = reference(), b = reference();
        // Two corners as two references made above.
        std::uint16_t r1 = static_cast<std::uint16_t>(a.vemra[1] | (a.vemra[2] << 8)), r2 =
            static_cast<std::uint16_t>(b.vemra[1] | (b.vemra[2] << 8));
        return range_body(r1, a.vemra[3], a.vemra[4], r2, b.vemra[3], b.vemra[4], tagged);
    }
    expr operand(unsigned depth) {
        // Beyond depth 2 the draw is limited to a reference or a number, which ends the recursion.
        // Parentheses go one level deeper and the arguments of a call two, so every path gets
        // there.
        unsigned pick = r.below(depth > 2 ? 3 : 6);
        expr e;
        if (pick == 0) e = reference();
        else if (pick <= 2) e = number(random_number_text(r, true));
        else if (pick == 3) e = parentheses(expression(depth + 1));
        else e = call(depth + 1);
        if (pick != 4 && r.chance(0.15)) e = negated(e);
        return e;
    }
    expr expression(unsigned depth) {
        // One to four operands, or at most two once deep. The operator is drawn after its right
        // operand, from codes 1 to 13, and none for the first, which gives chain the one operator
        // fewer it needs.
        unsigned n = 1 + r.below(depth > 2 ? 2 : 4);
        std::vector<expr> operands;
        std::vector<V::operator_code> ops;
        for (unsigned i = 0; i < n; ++i) {
            operands.push_back(operand(depth));
            if (i) ops.push_back(static_cast<V::operator_code>(1 + r.below(13)));
        }
        return chain(operands, ops);
    }
    expr call(unsigned depth) {
        // The number and kind of arguments here must agree with the stream the function takes: the
        // lists from CHOOSE to VAR accept tagged ranges mixed with expressions, while NPV, IRR,
        // the lookups and INDEX have a bare range at a fixed place. The braced lists make their
        // draws from left to right.
        const auto& codes = exporter_function_codes();
        unsigned code = codes[r.below(static_cast<unsigned>(codes.size()))];
        auto arg = [&] { return expression(depth + 1); };
        switch (code) {
            case V::fn_true: case V::fn_false: case V::fn_na: case V::fn_err: case V::fn_pi:
            case V::fn_rand: case V::fn_now:
                return function(code, {});
            case V::fn_parentheses: return parentheses(arg());
            case V::fn_mod: case V::fn_atan2: return function(code, {arg(), arg()});
            case V::fn_round:
                if (r.chance(0.3)) return function(code, {arg()}, "0");
                return function(code, {arg(), arg()});
            case V::fn_if: case V::fn_fv: case V::fn_pv: case V::fn_pmt: case V::fn_date:
                return function(code, {arg(), arg(), arg()});
            case V::fn_choose: case V::fn_count: case V::fn_max: case V::fn_min: case V::fn_sum:
            case V::fn_avg: case V::fn_std: case V::fn_var: {
                std::vector<expr> args;
                unsigned n = 1 + r.below(4);
                for (unsigned i = 0; i < n; ++i) args.push_back(r.chance(0.5) ? a_range(true) : arg());
                return function(code, args);
            }
            case V::fn_npv: case V::fn_irr: return function(code, {arg(), a_range(false)});
            case V::fn_hlookup: case V::fn_vlookup:
                if (r.chance(0.3)) return function(code, {arg(), a_range(false)}, "1");
                return function(code, {arg(), a_range(false), arg()});
            case V::fn_index: return function(code, {a_range(false), arg(), arg()});
            default: return function(code, {arg()});
        }
    }
};

// ---- the sheet ----

struct sheet_maker {
    test_support::vemra_sheet sheet;
    // The key order does the sorting, so cells may be put in any order, as the builders do column
    // by column.
    std::map<std::pair<std::uint16_t, byte>, bytes> records;  // (row, column) -> record, kept row-major
    std::map<std::pair<std::uint16_t, byte>, expected_cell> expected;

    // Takes 1-based positions and sets the 0-based one in the expected cell, so callers leave pos
    // alone. A second put at the same place replaces the record and its expectation together.
    void put(std::uint16_t row1, byte column1, bytes record, expected_cell cell) {
        cell.pos = {static_cast<unsigned>(row1 - 1), static_cast<unsigned>(column1 - 1)};
        records[{row1, column1}] = std::move(record);
        expected[{row1, column1}] = std::move(cell);
    }
};

// The cell list in row-major order, the expected cells in the same order,
// the sheet's extent and the whole Vemra file.
void finish(sheet_maker& m, export_sheet& out) {
    // Both maps have the same keys and are walked in the same order, so the n-th record of the
    // file belongs to the n-th expected cell. The extent is measured from A1 to the largest column
    // and row in use, and is stored column first.
    for (const auto& [key, record] : m.records) test_support::append(m.sheet.cells, record);
    unsigned max_row = 0, max_column = 0;
    for (const auto& [key, e] : m.expected) {
        out.cells.push_back(e);
        max_row = std::max(max_row, e.pos.row);
        max_column = std::max(max_column, e.pos.column);
    }
    out.extent = {static_cast<std::uint16_t>(max_column), static_cast<std::uint16_t>(max_row)};
    out.vemra = test_support::build_vemra(m.sheet);
}

// The Lotus format byte the exporters write for a Vemra format word.
struct format_case {
    // For the forms with decimals the count is added to the word and reappears as the low hex
    // digit of the Lotus byte: fixed with 2 is 0x82, percent with 1 is 0xB1.
    std::uint16_t word;
    byte lotus;
};
// The last entry expects 0xC2 in both kinds of sheet, even in the fixed one, whose own default
// format is set to scientific with 4 decimals.
constexpr format_case format_cases[] = {
    {V::format_fixed + 2, 0x82},  {V::format_scientific + 3, 0x93}, {V::format_currency + 2, 0xA2},
    {V::format_percent + 1, 0xB1}, {V::format_comma + 0, 0xC0},     {V::format_date_dmy, 0xF2},
    {V::format_date_dm, 0xF3},    {V::format_date_my, 0xF4},        {V::format_default, 0xFF},
    {V::format_sheet_default, 0xC2},
};

}  // namespace

// The codes both builders draw on; 37, 40, 41, 44 and 45 are left out. A code added here needs an
// entry in peer_function_names, or names_of throws, and a case in both switches unless it takes
// one argument.
const std::vector<unsigned>& exporter_function_codes() {
    static const std::vector<unsigned> codes = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39, 42, 43, 46, 47, 48, 49, 50, 51};
    return codes;
}

export_sheet build_export_sheet() {
    export_sheet out;
    sheet_maker m;
    // A reference into the sheet, so what is stored through it reaches the file when finish builds
    // it. Each setting below is written here in Vemra terms and noted in out as the value expected
    // in the worksheet.
    auto& fixed = m.sheet.fixed;

    // Settings of the sheet.
    fixed[V::default_alignment] = 2;  // centre
    out.label_prefix = '^';
    formats::store_le16(&fixed[V::default_format], V::format_scientific + 4);
    out.default_format = 0x94;
    fixed[V::global_protection] = 1;
    out.protection = 1;
    fixed[V::recalculation] = 0;
    out.calc_mode = 0x00;
    formats::store_le16(&fixed[V::iteration_count], 7);
    out.calc_count = 7;
    fixed[V::default_column_width] = 12;
    out.default_width = 12;
    const std::pair<byte, byte> widths[] = {{1, 14}, {2, 30}, {3, 4}, {5, 40}, {8, 1}, {100, 72}, {254, 25}};
    for (auto [column1, width] : widths) {
        // The width of 1-based column n lies n bytes after the default width, while the expected
        // map is keyed by the 0-based column: column 2 with width 30 is expected under key 1.
        fixed[V::default_column_width + column1] = width;
        out.column_widths[static_cast<std::uint16_t>(column1 - 1)] = width;
    }
    fixed[V::column_widths + 10] = 0;  // 0 also means the default width: no record
    fixed[V::left_margin] = 5;
    fixed[V::right_margin] = 70;
    fixed[V::page_length] = 60;
    fixed[V::top_margin] = 4;
    fixed[V::bottom_margin] = 6;
    out.margins = {5, 70, 60, 4, 6};
    // Covers the three marks: %P becomes #, %D becomes @, and a doubled percent sign becomes a
    // single one.
    m.sheet.texts[V::header_section - 1] = "Page %P of %D, 100%% sure";
    out.header = "Page # of @, 100% sure";
    // The percent sign at the very end has no letter after it and is expected to stay as it is.
    m.sheet.texts[V::footer_section - 1] = "Printed %D%";
    out.footer = "Printed @%";

    // Range names, after "All" (rows 1..9999, columns 1..254).
    out.names.push_back({"All", 0, 0, 253, 2047});
    // The Vemra side gives row before column, the expected name column before row, 0-based. The
    // cases cover the cut to 15 characters and the clipping of rows: "beyond" ends at row 5000 and
    // is expected to end at 2047, the last 0-based row.
    const struct {
        const char* vemra;
        std::uint16_t r1;
        byte c1;
        std::uint16_t r2;
        byte c2;
        expected_name lotus;
    } names[] = {
        {"TOTAL", 1, 1, 3, 2, {"TOTAL", 0, 0, 1, 2}},
        {"far_corner", 2048, 254, 2048, 254, {"far_corner", 253, 2047, 253, 2047}},
        {"A_NAME_OF_TWENTY_CHR", 5, 3, 9, 4, {"A_NAME_OF_TWENT", 2, 4, 3, 8}},
        {"Mid", 200, 5, 300, 6, {"Mid", 4, 199, 5, 299}},
        {"beyond", 100, 1, 5000, 2, {"beyond", 0, 99, 1, 2047}},
        {"x", 1, 1, 1, 1, {"x", 0, 0, 0, 0}},
    };
    for (const auto& n : names) {
        m.sheet.names.push_back({n.vemra, n.r1, n.r2, n.c1, n.c2});
        out.names.push_back(n.lotus);
    }

    // Numbers of every magnitude and sign, in the text forms a Vemra file
    // holds them; column A positive, column B the same negated.
    const char* numbers[] = {
        "0.",          "1.",                  "100.",                 "2.5",
        "1234.5",      "5.e-002",             "0.1",                  "3.33333333333333e-002",
        "32767.",      "32768.",              "65536",                "99999999999999.",
        "100000000000000", "123456789012345678", "1.2345678901234e+020", "6.02214076e+023",
        "1.e+100",     "9.8765432109876e-100", "1.e-300",             "2.2250738585072e-308",
        "1.7976931348623e+308", "4.9406564584125e-324", "0.000001",   "1.5E3",
        "7",           "1e15",                "0.30000000000000004",  "12345.678901234",
    };
    // The row of a number is its place in the list, which other parts of the sheet rely on: the 28
    // numbers fill A1 to B28, the very range summed by "range in SUM". Take care when adding to
    // the list or reordering it.
    std::uint16_t row = 1;
    for (const char* text : numbers) {
        double v = std::strtod(text, nullptr);
        expected_cell e;
        e.kind = expected_kind::number;
        e.what = std::string("number ") + text;
        e.value = v;
        m.put(row, 1, test_support::vemra_number(row, 1, text), e);
        // The same expected cell is used again for column B. put took a copy, so changing the name
        // and the value here leaves the cell in column A as it was.
        std::string minus = std::string("-") + text;
        e.what = "number " + minus;
        e.value = -v;
        m.put(row, 2, test_support::vemra_number(row, 2, minus), e);
        ++row;
    }

    // Formats: one date-sized number under each format word (column C).
    row = 1;
    // The value is the same in each row, so a difference between these cells can come only from
    // the format.
    for (const auto& f : format_cases) {
        expected_cell e;
        e.kind = expected_kind::number;
        char what[64];
        std::snprintf(what, sizeof what, "format word %04X", f.word);
        e.what = what;
        e.value = 41689;
        e.format = f.lotus;
        m.put(row, 3, test_support::vemra_number(row, 3, "41689.", f.word), e);
        ++row;
    }
    {
        expected_cell e;
        e.kind = expected_kind::number;
        e.what = "percent of a fraction";
        e.value = 0.125;
        e.format = 0xB3;
        m.put(row, 3, test_support::vemra_number(row, 3, "0.125", V::format_percent + 3), e);
        ++row;
    }

    // Labels with each alignment and texts that test quoting (column D).
    const struct {
        byte alignment;
        char prefix;
        std::string text;
    } labels[] = {
        {V::align_left, '\'', "left"},
        {V::align_right, '"', "right"},
        {V::align_centre, '^', "centred"},
        {V::align_repeat, '\\', "=-"},
        {V::align_none, '\'', "no alignment"},
        {4, '\'', "alignment 4"},
        {V::align_left, '\'', "with, comma"},
        {V::align_left, '\'', "with \"quotes\""},
        {V::align_right, '"', "  two leading spaces"},
        {V::align_left, '\'', "'starts with an apostrophe"},
        {V::align_left, '\'', "\"starts with a quote"},
        {V::align_centre, '^', "^caret"},
        {V::align_left, '\'', "\\backslash"},
        {V::align_left, '\'', "100% #@ signs"},
        {V::align_left, '\'', "12345"},
        {V::align_left, '\'', std::string(240, 'x')},
        {V::align_right, '"', "!~{}[]|`;:<>?/"},
    };
    row = 1;
    // The what text is cut to 30 characters to keep messages readable for the label of 240; the
    // expected text itself is whole. Texts that begin with a prefix character must keep it after
    // the prefix the alignment adds.
    for (const auto& l : labels) {
        expected_cell e;
        e.kind = expected_kind::label;
        e.what = "label " + l.text.substr(0, 30);
        e.prefix = l.prefix;
        e.text = l.text;
        m.put(row, 4, test_support::vemra_label(row, 4, l.text, l.alignment), e);
        ++row;
    }
    {
        // 241 characters: the exporters keep 240 (and log a warning).
        expected_cell e;
        e.kind = expected_kind::label;
        e.what = "label of 241 characters";
        e.text = std::string(240, 'y');
        // The last character differs from the others, so the test can tell that it is the one
        // dropped.
        m.put(row, 4, test_support::vemra_label(row, 4, std::string(240, 'y') + "z"), e);
        ++row;
    }

    // Formulas (column E and far cells). A1 holds 0, B2 -1: the stored
    // values are what matter, not what the formulas would compute.
    std::vector<std::pair<std::string, expr>> formulas;
    auto add = [&](const std::string& what, expr e) { formulas.emplace_back(what, std::move(e)); };
    // binary keeps the flat order, so the tighter operation has to be the nested right operand.
    // SheetJS is expected to show A1+B2*3 and libwps A2+B3*3, with the rows one further down.
    add("A1+B2*3", binary(cell(1, 1), V::op_add, binary(cell(2, 2), V::op_multiply, number("3"))));
    add("absolute and mixed references",
        binary(binary(cell(1, 1, 3), V::op_subtract, cell(1, 3, V::flag_absolute_row)), V::op_subtract,
               cell(2, 1, V::flag_absolute_column)));
    const V::operator_code ops[] = {V::op_add,   V::op_subtract, V::op_multiply, V::op_divide,
                                    V::op_power, V::op_and,      V::op_or,       V::op_less,
                                    V::op_equal, V::op_less_equal, V::op_greater, V::op_not_equal,
                                    V::op_greater_equal};
    for (auto op : ops)
        add(std::string("operator ") + std::string(V::operators[op].text), binary(cell(1, 1), op, cell(3, 2)));
    add("left to right", binary(binary(cell(1, 1), V::op_subtract, cell(1, 2)), V::op_subtract, number("2")));
    // Stands for 1+2*3-4/5^2. The nesting follows the precedence by hand: the subtraction is
    // outermost, with the sum on its left and the quotient on its right, so no parentheses are
    // needed in the stream.
    add("precedence", binary(binary(number("1"), V::op_add, binary(number("2"), V::op_multiply, number("3"))),
                             V::op_subtract,
                             binary(number("4"), V::op_divide, binary(number("5"), V::op_power, number("2")))));
    add("power left to right", binary(binary(number("2"), V::op_power, number("3")), V::op_power, number("2")));
    add("comparisons under AND",
        binary(binary(cell(1, 1), V::op_less, number("1")), V::op_and, binary(cell(1, 2), V::op_greater, number("2"))));
    add("parentheses", binary(cell(1, 1), V::op_subtract,
                              parentheses(binary(cell(1, 2), V::op_add, cell(1, 3)))));
    add("nested parentheses",
        binary(parentheses(parentheses(binary(number("1"), V::op_add, number("2")))), V::op_multiply, number("3")));
    add("negated reference", negated(cell(1, 1)));
    add("negated right operand", binary(cell(1, 1), V::op_multiply, negated(cell(1, 2))));
    add("negated number", negated(number("5")));
    add("negated function", negated(function(V::fn_pi, {})));
    add("negated parentheses", negated(parentheses(binary(cell(1, 1), V::op_add, cell(1, 2)))));
    add("number constants",
        binary(binary(binary(number("0.1"), V::op_add, number("123456789.123")), V::op_add, number("2.5e-10")),
               V::op_add, number("1.5e+300")));
    add("range in SUM", function(V::fn_sum, {range(1, 1, 28, 2)}));
    add("absolute range", function(V::fn_sum, {range(1, 1, 5, 3, 3, 3)}));

    // Every entry of the function table.
    expr a1 = cell(1, 1), b1 = cell(1, 2), c1 = cell(1, 3);
    // Runs through the whole list, so each function the exporters handle occurs at least once with
    // valid arguments. ROUND and the two lookups get a second formula that leaves out the last
    // argument, where the peers show the default.
    for (unsigned code : exporter_function_codes()) {
        std::string what = "function " + std::string(code == V::fn_parentheses ? "()" : V::function_names[code]);
        switch (code) {
            case V::fn_true: case V::fn_false: case V::fn_na: case V::fn_err: case V::fn_pi:
            case V::fn_rand: case V::fn_now:
                add(what, function(code, {}));
                break;
            case V::fn_parentheses:
                add(what, parentheses(a1));
                break;
            case V::fn_mod: case V::fn_atan2:
                add(what, function(code, {a1, number("2")}));
                break;
            case V::fn_round:
                add(what, function(code, {a1, number("2")}));
                add("ROUND with one argument", function(code, {a1}, "0"));
                break;
            case V::fn_if: case V::fn_fv: case V::fn_pv: case V::fn_pmt: case V::fn_date:
                add(what, function(code, {a1, b1, c1}));
                break;
            case V::fn_choose:
                add(what, function(code, {number("2"), a1, b1, c1}));
                break;
            case V::fn_count: case V::fn_max: case V::fn_min: case V::fn_sum: case V::fn_avg:
            case V::fn_std: case V::fn_var:
                add(what, function(code, {range(1, 1, 3, 2), c1, number("4")}));
                break;
            case V::fn_npv: case V::fn_irr:
                add(what, function(code, {number("0.1"), bare_range(1, 2, 5, 2)}));
                break;
            case V::fn_hlookup: case V::fn_vlookup:
                add(what, function(code, {a1, bare_range(1, 1, 4, 3), number("2")}));
                add(what + " with two arguments", function(code, {a1, bare_range(1, 1, 4, 3)}, "1"));
                break;
            case V::fn_index:
                add(what, function(code, {bare_range(1, 1, 4, 3, 3, 3), number("1"), number("2")}));
                break;
            default:  // one argument
                add(what, function(code, {a1}));
                break;
        }
        // Counts function codes, not formulas: ROUND adds two formulas above but counts once.
        ++out.formulas_by_function;
    }

    row = 1;
    // Each formula gets its own stored value, 0.25, 1.75, 3.25 and so on, so a value that lands in
    // the wrong cell is noticed. These steps are exact in binary, so the comparison needs no
    // tolerance.
    double stored = 0.25;
    for (auto& [what, f] : formulas) {
        bytes stream = f.vemra;
        // The expressions leave this byte out because they are nested in one another; it closes
        // the finished stream once.
        stream.push_back(V::stream_end);
        expected_cell e;
        e.kind = expected_kind::formula;
        e.what = what;
        e.value = stored;
        e.libwps_formula = "=" + f.libwps;
        // Left unset when SheetJS knows no name for some function in the formula. The garbled mark
        // below is set only when a formula is shown at all.
        if (f.sheetjs_shows) e.sheetjs_formula = f.sheetjs;
        e.sheetjs_garbles = f.sheetjs_shows && f.zero_later;
        m.put(row, 5, test_support::vemra_formula(row, 5, stream, stored), e);
        stored += 1.5;
        ++row;
    }

    // References across the whole sheet: from the far corner back to A1 and
    // out to it, relative and absolute.
    auto far = [&](std::uint16_t row1, byte column1, const std::string& what, const expr& f, double value) {
        bytes stream = f.vemra;
        stream.push_back(V::stream_end);
        expected_cell e;
        e.kind = expected_kind::formula;
        e.what = what;
        e.value = value;
        e.libwps_formula = "=" + f.libwps;
        if (f.sheetjs_shows) e.sheetjs_formula = f.sheetjs;
        e.sheetjs_garbles = f.sheetjs_shows && f.zero_later;
        m.put(row1, column1, test_support::vemra_formula(row1, column1, stream, value), e);
    };
    // These cells lie in the corners, away from the columns filled above, and carry whole stored
    // values from 11 on. The libwps rows run past the sheet here: IT2048 is expected as IT2049.
    far(2048, 254, "IT2048 back to A1", binary(cell(1, 1), V::op_add, cell(1, 1, 3)), 11);
    far(1, 254, "IT1 back to A1", cell(1, 1), 12);
    far(2048, 1, "A2048 back to A1", cell(1, 1), 13);
    far(2047, 253, "IS2047 to its neighbours",
        binary(binary(cell(2048, 254), V::op_add, cell(2046, 252)), V::op_add, range(2046, 252, 2048, 254)), 14);
    // Goes to the next free row of column E; the two special cells below follow it there, so row
    // must be advanced after each.
    far(row, 5, "out to IT2048", binary(cell(2048, 254), V::op_add, cell(2048, 254, 3)), 15);
    ++row;

    {
        // A cell linked to another file: the exporters write its stored value.
        bytes stream = cell(1, 1).vemra;
        stream.push_back(V::stream_end);
        const std::string file = "OTHER.VMR", ref = "B7";
        bytes r(16);
        // The record length covers the formula record plus both texts with their closing zero
        // bytes. Here that is 16 bytes of head, 6 of stream, 10 for the file name, 3 for the
        // reference and 2 for the trailing length, 37 in all.
        auto L = static_cast<std::uint16_t>(V::formula_record_length(stream.size()) + file.size() + 1 + ref.size() + 1);
        formats::store_le16(&r[0], L);
        formats::store_le16(&r[2], row);
        r[4] = 5;
        r[5] = V::flags_link_formula;
        formats::store_le16(&r[6], V::format_default);
        formats::store_le_double(&r[8], 7.0);
        r.insert(r.end(), stream.begin(), stream.end());
        r.insert(r.end(), file.begin(), file.end());
        r.push_back(0);
        r.insert(r.end(), ref.begin(), ref.end());
        r.push_back(0);
        r.resize(r.size() + 2);
        // The length is repeated in the last two bytes and must equal the first, since a reader
        // can check one against the other.
        formats::store_le16(&r[r.size() - 2], L);
        expected_cell e;
        e.kind = expected_kind::formula;
        e.what = "link cell";
        e.value = 7;
        // The peers see the stored 7 as a constant and nothing of the reference to A1 held in the
        // stream.
        e.libwps_formula = "=7";
        e.sheetjs_formula = "7";
        m.put(row, 5, r, e);
        ++row;
    }
    {
        // The value-absent flag in the format word: the stored value is not
        // carried over.
        expr f = binary(cell(1, 1), V::op_add, number("1"));
        bytes stream = f.vemra;
        stream.push_back(V::stream_end);
        expected_cell e;
        e.kind = expected_kind::formula;
        e.what = "value-absent flag";
        // The record stores 99, so a value carried over by mistake would show. The flag is added
        // to the format word but must not change the format, which is still expected as 0x82.
        e.value = 0;
        e.format = 0x82;
        e.libwps_formula = "=" + f.libwps;
        e.sheetjs_formula = f.sheetjs;
        m.put(row, 5,
              test_support::vemra_formula(row, 5, stream, 99.0, V::format_fixed + 2 + V::format_value_absent), e);
        ++row;
    }

    finish(m, out);
    return out;
}

// most_rows must be at least 1, because it is used as a divisor, and at most 2048, the last row
// the expectations allow for. What is drawn is noted in out at the same moment, so the expectation
// follows from the seed as well.
export_sheet build_random_export_sheet(unsigned long seed, unsigned most_rows) {
    export_sheet out;
    sheet_maker m;
    random_source r{std::mt19937_64(seed)};
    auto& fixed = m.sheet.fixed;
    out.label_prefix = '\'';
    out.default_format = 0xC2;  // the Vemra default 0x4002
    fixed[V::default_column_width] = static_cast<byte>(1 + r.below(40));
    out.default_width = fixed[V::default_column_width];
    // The margins are not drawn: the expectation takes over whatever the sheet builder starts
    // with.
    out.margins = {fixed[V::left_margin], fixed[V::right_margin], fixed[V::page_length], fixed[V::top_margin],
                   fixed[V::bottom_margin]};
    // Print texts made of plain words and the three marks.
    for (int which = 0; which < 2; ++which) {
        std::string vemra, lotus;
        for (unsigned k = r.below(8); k > 0; --k) {
            switch (r.below(5)) {
                case 0: vemra += "%P"; lotus += "#"; break;
                case 1: vemra += "%D"; lotus += "@"; break;
                case 2: vemra += "%%"; lotus += "%"; break;
                default: {
                    std::string w = random_text(r, 12);
                    // A percent sign in a random word could form a mark with the next character
                    // and change the expected text, so it is taken out. The word may become empty,
                    // which does no harm.
                    std::erase(w, '%');
                    vemra += w;
                    lotus += w;
                }
            }
        }
        m.sheet.texts[(which ? V::footer_section : V::header_section) - 1] = vemra;
        (which ? out.footer : out.header) = lotus;
    }
    out.names.push_back({"All", 0, 0, 253, 2047});
    for (unsigned k = r.below(30); k > 0; --k) {
        std::string name = random_text(r, 20);
        std::uint16_t r1 = static_cast<std::uint16_t>(1 + r.below(9999)),
                      r2 = static_cast<std::uint16_t>(1 + r.below(9999));
        byte c1 = static_cast<byte>(1 + r.below(254)), c2 = static_cast<byte>(1 + r.below(254));
        m.sheet.names.push_back({name, r1, r2, c1, c2});
        // Rows past the sheet are pulled back to its last one: row 3000 and row 2048 both give
        // 2047, row 1 gives 0.
        auto row0 = [](std::uint16_t row1) { return static_cast<std::uint16_t>(row1 - 1 >= 2048 ? 2047 : row1 - 1); };
        out.names.push_back({name.substr(0, 15), static_cast<std::uint16_t>(c1 - 1), row0(r1),
                             static_cast<std::uint16_t>(c2 - 1), row0(r2)});
    }

    // Narrow sheets down to the last row the exporters write, or wide ones
    // out to column IT with fewer rows.
    unsigned columns = 1 + r.below(r.chance(0.2) ? 254 : 12);
    // Wide sheets are held to 200 rows, so their size stays near that of a narrow sheet: 254
    // columns by 200 rows is at most 50800 cells.
    unsigned rows = 1 + r.below(columns > 12 ? std::min(most_rows, 200u) : most_rows);
    double density = 0.1 + 0.8 * std::uniform_real_distribution<double>(0, 1)(r.engine);
    for (unsigned row = 1; row <= rows; ++row) {
        for (unsigned column = 1; column <= columns; ++column) {
            if (!r.chance(density)) continue;
            auto row1 = static_cast<std::uint16_t>(row);
            auto column1 = static_cast<byte>(column);
            expected_cell e;
            unsigned kind = r.below(10);
            // Three cells in ten are labels, four are numbers and three are formulas.
            if (kind < 3) {
                static constexpr std::pair<byte, char> alignments[] = {
                    {V::align_left, '\''}, {V::align_right, '"'}, {V::align_centre, '^'}, {V::align_repeat, '\\'},
                    {4, '\''}, {5, '\''}, {6, '\''}, {V::align_none, '\''}};
                auto [alignment, prefix] = alignments[r.below(8)];
                e.kind = expected_kind::label;
                // The longest text drawn is 240 characters, the most the exporters keep, so the
                // expected text is the whole text.
                e.text = random_text(r, r.chance(0.05) ? 240 : 40);
                e.prefix = prefix;
                e.what = "random label";
                m.put(row1, column1, test_support::vemra_label(row1, column1, e.text, alignment), e);
            } else if (kind < 7) {
                std::string text = random_number_text(r, false);
                if (r.chance(0.3)) text = "-" + text;
                const auto& f = format_cases[r.below(std::size(format_cases))];
                e.kind = expected_kind::number;
                e.value = std::strtod(text.c_str(), nullptr);
                // Dates only for serials libwps shows as the day they are.
                e.format = (f.lotus >= 0xF2 && f.lotus <= 0xF4) ? 0xFF : f.lotus;
                std::uint16_t word = (f.lotus >= 0xF2 && f.lotus <= 0xF4) ? V::format_default : f.word;
                e.what = "random number " + text;
                m.put(row1, column1, test_support::vemra_number(row1, column1, text, word), e);
            } else {
                formula_maker fm{r, row1, column1};
                expr f = fm.expression(0);
                bytes stream = f.vemra;
                stream.push_back(V::stream_end);
                // The stored value has nothing to do with what the formula would compute; the
                // expectation is that it is carried over as it stands.
                double value = std::uniform_real_distribution<double>(-1e6, 1e6)(r.engine);
                e.kind = expected_kind::formula;
                e.value = value;
                e.what = "random formula";
                e.libwps_formula = "=" + f.libwps;
                if (f.sheetjs_shows) e.sheetjs_formula = f.sheetjs;
        e.sheetjs_garbles = f.sheetjs_shows && f.zero_later;
                m.put(row1, column1, test_support::vemra_formula(row1, column1, stream, value), e);
            }
        }
    }
    // A small sheet of low density can end up without a cell. One number in A1 makes sure there is
    // something to compare and that the extent describes a real cell.
    if (m.records.empty()) {
        expected_cell e;
        e.kind = expected_kind::number;
        e.value = 1;
        e.what = "the one number";
        m.put(1, 1, test_support::vemra_number(1, 1, "1"), e);
    }
    // Column widths, mostly over the columns in use; now and then one far
    // beyond them, which libwps refuses to read.
    unsigned last_column = 0;
    for (const auto& [key, e] : m.expected) last_column = std::max(last_column, e.pos.column);
    // The 1-based form of 10 columns past the last one in use. With E as the last column,
    // last_column is 4 and reach is 15; column 15 is 14 when counted from 0, exactly 4 + 10.
    unsigned reach = std::min(254u, last_column + 1 + 10);
    for (unsigned k = r.below(20); k > 0; --k) {
        unsigned column1 = r.chance(0.03) ? 1 + r.below(254) : 1 + r.below(reach);
        fixed[V::default_column_width + column1] = static_cast<byte>(1 + r.below(254));
    }
    // libwps takes COLW1 columns only up to 10 past the end column of the
    // RANGE record or of the COLW1 record before.
    unsigned libwps_reach = last_column;
    // Reads the widths back from the sheet instead of noting each draw, because a column may be
    // drawn twice and the later width counts. 0 and 0xFF yield no record.
    for (unsigned c = 1; c <= 254; ++c) {
        byte w = fixed[V::default_column_width + c];
        if (w == 0 || w == 0xFF) continue;
        out.column_widths[static_cast<std::uint16_t>(c - 1)] = w;
        // Has to go in ascending order, as each width moves the limit for the next. With the last
        // cell in column 4, a width at 14 is accepted and makes 24 acceptable too; a width at 24
        // without one between makes libwps refuse the file.
        if (c - 1 > libwps_reach + 10) out.libwps_refuses = true;
        libwps_reach = std::max(libwps_reach, c - 1);
    }
    finish(m, out);
    return out;
}

}  // namespace interop
