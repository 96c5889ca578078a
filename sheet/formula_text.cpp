/*
 * Turns a formula held as a tree of nodes back into text, either in the notation of the file it
 * came from or in the notation of today's spreadsheets. Both writers recurse over the tree, append
 * to the caller's string, and pass down the binding strength of the enclosing operator so that
 * parentheses appear only where the tree needs them. The first picks operator and function names
 * by the sheet's format; the second looks the function name up in one table, whose form tells how
 * to reorder or adjust the arguments. What has no counterpart today is collected by name and makes
 * the modern result fail.
 */
#include "sheet/formula_text.hpp"

#include <array>
#include <charconv>

#include "formats/cell_names.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_formula.hpp"
#include "sheet/number_text.hpp"

namespace sheet {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
namespace pryne = formats::pryne;

namespace {

using mf = modern_form;

// Every function name of the Lotus, Vemra and Pryne tables, and how today's
// spreadsheets write it.
constexpr auto modern_functions = std::to_array<modern_function>({
    // name       today      form
    {"TRUE",      "TRUE",    mf::same},
    {"FALSE",     "FALSE",   mf::same},
    {"NA",        "NA",      mf::same},
    {"ERR",       "",        mf::none},
    {"PI",        "PI",      mf::same},
    {"RAND",      "RAND",    mf::same},
    {"NOT",       "NOT",     mf::same},
    {"EXP",       "EXP",     mf::same},
    {"INT",       "TRUNC",   mf::same},   // towards zero, not down
    {"LN",        "LN",      mf::same},
    {"LOG",       "LOG10",   mf::same},
    {"SQRT",      "SQRT",    mf::same},
    {"ABS",       "ABS",     mf::same},
    {"COS",       "COS",     mf::same},
    {"SIN",       "SIN",     mf::same},
    {"TAN",       "TAN",     mf::same},
    {"ATN",       "ATAN",    mf::same},
    {"ATAN",      "ATAN",    mf::same},
    {"ASIN",      "ASIN",    mf::same},
    {"ACOS",      "ACOS",    mf::same},
    {"ISERR",     "ISERR",   mf::same},
    {"ISNA",      "ISNA",    mf::same},
    {"MOD",       "MOD",     mf::same},
    {"ATAN2",     "ATAN2",   mf::same},
    {"ROUND",     "ROUND",   mf::round},
    {"IF",        "IF",      mf::same},
    {"FV",        "FV",      mf::annuity},
    {"PV",        "PV",      mf::annuity},
    {"PMT",       "PMT",     mf::annuity},
    {"CHOOSE",    "CHOOSE",  mf::one_based},
    {"COUNT",     "COUNTA",  mf::same},   // counts labels too
    {"MAX",       "MAX",     mf::same},
    {"MIN",       "MIN",     mf::same},
    {"SUM",       "SUM",     mf::same},
    {"AVG",       "AVERAGE", mf::same},
    {"STD",       "STDEVP",  mf::same},   // of the population
    {"VAR",       "VARP",    mf::same},
    {"FNNULL",    "",        mf::none},
    {"NPV",       "NPV",     mf::same},
    {"IRR",       "IRR",     mf::irr},
    {"MIRR",      "",        mf::none},
    {"TBL",       "",        mf::none},
    {"HLOOKUP",   "HLOOKUP", mf::lookup},
    {"VLOOKUP",   "VLOOKUP", mf::lookup},
    {"ROW",       "",        mf::none},
    {"COL",       "",        mf::none},
    {"DATE",      "DATE",    mf::same},
    {"YEAR",      "YEAR",    mf::same},
    {"MONTH",     "MONTH",   mf::same},
    {"DAY",       "DAY",     mf::same},
    {"NOW",       "NOW",     mf::same},
    {"TODAY",     "NOW",     mf::same},   // the same opcode, named NOW by release 2
    {"INDEX",     "INDEX",   mf::index},
    {"USER",      "",        mf::none},
    {"USERP1",    "",        mf::none},
    {"USERP2",    "",        mf::none},
    {"USERP3",    "",        mf::none},
    {"USERP4",    "",        mf::none},
    {"USERP5",    "",        mf::none},
    {"USERP6",    "",        mf::none},
    {"USERP7",    "",        mf::none},
    {"USERP8",    "",        mf::none},
    {"USERP9",    "",        mf::none},
    {"ROW_2",     "",        mf::none},
    {"COL_2",     "",        mf::none},
    {"COUNTA",    "COUNTA",  mf::same},
    {"VERSION",   "",        mf::none},
    {"TIME",      "TIME",    mf::same},
    {"HOUR",      "HOUR",    mf::same},
    {"MINUTE",    "MINUTE",  mf::same},
    {"SECOND",    "SECOND",  mf::same},
    {"ISNUMBER",  "ISNUMBER", mf::same},
    {"ISSTRING",  "ISTEXT",  mf::same},
    {"ROWS",      "ROWS",    mf::same},
    {"COLS",      "COLUMNS", mf::same},
    {"LENGTH",    "LEN",     mf::same},
    {"N",         "N",       mf::same},
    {"EXACT",     "EXACT",   mf::same},
    {"FIND",      "",        mf::none},   // counts from 0 in and out
    {"CTERM",     "NPER",    mf::cterm},
    {"DDB",       "DDB",     mf::same},
    {"RATE",      "RATE",    mf::rate},
    {"SLN",       "SLN",     mf::same},
    {"SYD",       "SYD",     mf::same},
    {"TERM",      "NPER",    mf::term},
});

// Both Lotus formats share one notation. Wherever this is false, the code below uses the Vemra
// operator table, for Pryne sheets too; only function names and their argument rule tell those two
// apart.
bool is_lotus(const sheet& s) { return s.format == file_format::wks || s.format == file_format::wk1; }

// A node's children are a run in s.children starting at n.first, and each entry there is an index
// into s.nodes. Nothing is range-checked, so i must be below n.count.
const node& child(const sheet& s, const node& n, std::uint32_t i) { return s.nodes[s.children[n.first + i]]; }

// Row 7 of column B with both parts absolute gives $B$7, with only the row absolute B$7.
void append_reference(std::string& out, const reference& r) {
    if (r.absolute_column) out.push_back('$');
    formats::append_wide_column_letters(out, r.column);
    if (r.absolute_row) out.push_back('$');
    char digits[12];
    // to_chars writes no NUL, so the returned end pointer bounds the append. Twelve characters
    // hold any 32-bit row, which needs at most 11 with a sign.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, r.row).ptr);
}

// ---- the file's own notation ----

// Binding strength of operators as each format reads them; a child that
// binds less than its parent needs parentheses.
unsigned own_precedence(const sheet& s, const node& n) {
    // In Lotus text a negation (6) binds less than a power (7): a negated A1^2 is written -A1^2,
    // while a power of a negated A1 is written (-A1)^2. #NOT# (2) lies below the comparisons (3),
    // so #NOT#A1=B1 needs no parentheses, but an #AND# (1) under it does.
    if (n.kind == node_kind::unary) {
        if (!is_lotus(s)) return 9;  // a negation rides on its operand
        return n.oper == op::logical_not ? 2 : 6;
    }
    // Single items, calls and explicit parentheses delimit themselves, so they get the highest
    // value here.
    if (n.kind != node_kind::binary) return 10;
    // The code comes from the file and may lie outside the table; such an operator gets the weak
    // value 1, so that it is parenthesized under any stronger one.
    if (!is_lotus(s)) return n.code < vemra::operator_code_count ? vemra::operators[n.code].precedence : 1;
    switch (n.oper) {
        case op::power: return 7;
        case op::multiply:
        case op::divide: return 5;
        case op::add:
        case op::subtract: return 4;
        case op::logical_and:
        case op::logical_or: return 1;
        default: return 3;  // comparisons
    }
}

// Declared ahead because own_text and its helpers call each other. `parent` is the strength of the
// enclosing operator, 0 where commas or parentheses already separate the text; `right` marks the
// right operand of a binary operator.
void own_text(std::string& out, const sheet& s, const node& n, unsigned parent, bool right);

// Unlike modern_child this does not check i against n.count: a unary or parentheses node must have
// one child and a binary node two.
void own_child(std::string& out, const sheet& s, const node& n, std::uint32_t i, unsigned parent, bool right) {
    own_text(out, s, child(s, n, i), parent, right);
}

void own_arguments(std::string& out, const sheet& s, const node& n) {
    out.push_back('(');
    for (std::uint32_t i = 0; i < n.count; ++i) {
        if (i) out.push_back(',');
        // Strength 0 keeps an argument such as A1+B1 free of parentheses, since the commas delimit
        // it.
        own_child(out, s, n, i, 0, false);
    }
    out.push_back(')');
}

void own_text(std::string& out, const sheet& s, const node& n, unsigned parent, bool right) {
    const bool lotus_text = is_lotus(s);
    const unsigned mine = own_precedence(s, n);
    // Operators of equal strength group from the left, so only a right operand of equal strength
    // is wrapped: A1-(B1-C1) keeps its parentheses, while (A1-B1)-C1 is written A1-B1-C1.
    const bool wrap = mine < parent || (mine == parent && right && n.kind == node_kind::binary);
    if (wrap) out.push_back('(');
    switch (n.kind) {
        case node_kind::number: append_number(out, n.number); break;
        case node_kind::literal: out += text_of(s, n.text); break;
        case node_kind::string:
            out.push_back('"');
            out += text_of(s, n.text);
            out.push_back('"');
            break;
        case node_kind::cell: append_reference(out, n.a); break;
        case node_kind::range:
            append_reference(out, n.a);
            out += lotus_text ? ".." : ":";
            append_reference(out, n.b);
            break;
        case node_kind::unary:
            out += n.oper == op::negate ? "-" : n.oper == op::plus ? "+" : "#NOT#";
            own_child(out, s, n, 0, mine, false);
            break;
        case node_kind::binary:
            own_child(out, s, n, 0, mine, false);
            if (lotus_text) {
                // The Lotus spelling comes from the opcode in n.code, though the strength came
                // from n.oper. An opcode without an entry shows as "?" and the operands are still
                // written.
                const auto* info = lotus::find_opcode(static_cast<formats::byte>(n.code));
                out += info ? info->name : "?";
            } else {
                out += n.code < vemra::operator_code_count ? vemra::operators[n.code].text : "?";
            }
            own_child(out, s, n, 1, mine, true);
            break;
        case node_kind::function:
            if (lotus_text) out.push_back('@');
            out += function_name(s, n);
            // A Lotus function without arguments stands bare, as in @PI. In the other formats, a
            // function whose table says it takes arguments gets "()" even when the node has none.
            if (n.count > 0 || (!lotus_text && (s.format == file_format::pryne ? pryne::function_takes_arguments(n.code)
                                                                                : vemra::function_has_arguments(static_cast<formats::byte>(n.code)))))
                own_arguments(out, s, n);
            break;
        case node_kind::parentheses:
            out.push_back('(');
            // Strength 0 avoids doubled parentheses: the node has just written its own pair, so
            // the operator inside must not add another.
            own_child(out, s, n, 0, 0, false);
            out.push_back(')');
            break;
        case node_kind::link:
            out += "REF(";
            append_reference(out, n.a);
            out.push_back(',');
            out += text_of(s, n.text);
            out.push_back(')');
            break;
    }
    if (wrap) out.push_back(')');
}

// ---- today's notation ----

constexpr unsigned modern_unary = 6;
// Named because plus_one needs it too: an argument that gets "+1" appended is the left operand of
// an addition.
constexpr unsigned modern_additive = 3;

// Here negation (6) binds tighter than a power (5), the reverse of Lotus. A negated A1^2 must
// therefore come out as -(A1^2), because today's spreadsheets read -A1^2 as the square of -A1.
unsigned modern_precedence(const node& n) {
    if (n.kind == node_kind::unary) return n.oper == op::negate ? modern_unary : 10;
    if (n.kind != node_kind::binary) return 10;
    switch (n.oper) {
        case op::power: return 5;
        case op::multiply:
        case op::divide: return 4;
        case op::add:
        case op::subtract: return modern_additive;
        case op::logical_and:
        // AND(...) and OR(...) delimit themselves, so they need no parentheses whatever encloses
        // them.
        case op::logical_or: return 10;  // written as functions
        default: return 1;
    }
}

// State shared by the whole recursion. It holds references to the caller's strings and sheet, so
// it must not outlive them. `ok` only ever goes from true to false, and writing goes on after a
// failure so that further names without a counterpart are gathered too.
struct modern_writer {
    std::string& out;
    const sheet& s;
    std::string& missing;
    bool ok = true;
};

void modern_text(modern_writer& w, const node& n, unsigned parent, bool right);

// An argument the node does not have is skipped, which keeps the fixed argument orders below from
// reading another node's children. The defaults suit operands already delimited by commas or
// parentheses.
void modern_child(modern_writer& w, const node& n, std::uint32_t i, unsigned parent = 0, bool right = false) {
    if (i < n.count) modern_text(w, child(w.s, n, i), parent, right);
}

// An argument that counts from 0 here and from 1 today.
void plus_one(modern_writer& w, const node& n, std::uint32_t i) {
    // A comparison is weaker than the addition and gets parentheses, as in (A1>B1)+1; A1*2 becomes
    // A1*2+1.
    modern_child(w, n, i, modern_additive, false);
    w.out += "+1";
}

// Asking for one more than the strength of a negation also wraps an operand that itself starts
// with a minus: -A1 becomes -(-A1), and A1+B1 becomes -(A1+B1).
void negated(modern_writer& w, const node& n, std::uint32_t i) {
    w.out.push_back('-');
    modern_child(w, n, i, modern_unary + 1, false);
}

void modern_function_text(modern_writer& w, const node& n) {
    const std::string_view name = function_name(w.s, n);
    const modern_function* f = find_modern_function(name);
    // An unknown name and a known one without a counterpart are treated alike. The return comes
    // before the arguments are visited, so names nested inside them are not reported. A name that
    // occurs twice is listed twice.
    if (!f || f->form == mf::none) {
        if (!w.missing.empty()) w.missing += ", ";
        w.missing += name;
        w.ok = false;
        return;
    }
    std::string& out = w.out;
    auto comma = [&] { out.push_back(','); };
    // The comma depends on the argument's index, not on `from`: all_from(1) starts with a comma
    // and so can directly follow a first argument written by other means.
    auto all_from = [&](std::uint32_t from) {
        for (std::uint32_t i = from; i < n.count; ++i) {
            if (i) comma();
            modern_child(w, n, i);
        }
    };
    // Today's FV, PV and PMT give the opposite sign for the same amounts, so the call is negated.
    // PMT(1000,0.01,12) becomes -PMT(0.01,12,1000).
    if (f->form == mf::annuity) out.push_back('-');
    out += f->modern;
    out.push_back('(');
    switch (f->form) {
        // mf::none has already returned above; the label only completes the switch.
        case mf::none:
        case mf::same: all_from(0); break;
        case mf::one_based:
            // The selector counts from 0 in the file: CHOOSE(0,A1,B1) becomes CHOOSE(0+1,A1,B1),
            // and both pick A1.
            plus_one(w, n, 0);
            all_from(1);
            break;
        case mf::lookup:
            modern_child(w, n, 0);
            comma();
            modern_child(w, n, 1);
            comma();
            plus_one(w, n, 2);
            break;
        // The file gives column then row, both from 0, and today's order is row then column, both
        // from 1: INDEX(A1..C9,2,4) becomes INDEX(A1:C9,4+1,2+1).
        case mf::index:
            modern_child(w, n, 0);
            comma();
            plus_one(w, n, 2);
            comma();
            plus_one(w, n, 1);
            break;
        case mf::annuity:
            modern_child(w, n, 1);
            comma();
            modern_child(w, n, 2);
            comma();
            modern_child(w, n, 0);
            break;
        // The guess comes first in the file and last today: IRR(0.1,A1..A9) becomes
        // IRR(A1:A9,0.1).
        case mf::irr:
            modern_child(w, n, 1);
            comma();
            modern_child(w, n, 0);
            break;
        case mf::round:
            all_from(0);
            // Today's ROUND requires the number of digits, so a one-argument ROUND(A1) becomes
            // ROUND(A1,0).
            if (n.count == 1) out += ",0";
            break;
        // The arguments are rate, future value and present value, with no payment:
        // CTERM(0.01,2000,1000) becomes NPER(0.01,0,-1000,2000). The present value is negated
        // because NPER wants money paid and money received to differ in sign.
        case mf::cterm:
            modern_child(w, n, 0);
            out += ",0,";
            negated(w, n, 2);
            comma();
            modern_child(w, n, 1);
            break;
        // Payment, rate and future value, with no present value: TERM(100,0.01,5000) becomes
        // NPER(0.01,-100,0,5000).
        case mf::term:
            modern_child(w, n, 1);
            comma();
            negated(w, n, 0);
            out += ",0,";
            modern_child(w, n, 2);
            break;
        // Future value, present value and number of periods: RATE(2000,1000,12) becomes
        // RATE(12,0,-1000,2000).
        case mf::rate:
            modern_child(w, n, 2);
            out += ",0,";
            negated(w, n, 1);
            comma();
            modern_child(w, n, 0);
            break;
    }
    out.push_back(')');
}

void modern_text(modern_writer& w, const node& n, unsigned parent, bool right) {
    std::string& out = w.out;
    // An annuity call is written with a leading minus, so it must bind like a negation rather than
    // like a plain call. This is what makes negated() put parentheses around it.
    const unsigned mine = n.kind == node_kind::function && find_modern_function(function_name(w.s, n)) &&
                                  find_modern_function(function_name(w.s, n))->form == mf::annuity
                              ? modern_unary
                              : modern_precedence(n);
    const bool wrap = mine < parent || (mine == parent && right && n.kind == node_kind::binary);
    if (wrap) out.push_back('(');
    switch (n.kind) {
        case node_kind::number: append_number(out, n.number); break;
        case node_kind::literal: {
            double v = 0;
            // A literal that reads as a number is rewritten from its value, so it looks like any
            // number node; other text is kept as it stands.
            if (parse_number(text_of(w.s, n.text), v)) append_number(out, v);
            else out += text_of(w.s, n.text);
            break;
        }
        case node_kind::string:
            out.push_back('"');
            for (char c : text_of(w.s, n.text)) {
                // A quote inside a string is doubled, so that it does not end the string: 5" is
                // written "5""".
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
            break;
        case node_kind::cell: append_reference(out, n.a); break;
        case node_kind::range:
            append_modern_reference(out, n.a);
            out.push_back(':');
            append_modern_reference(out, n.b);
            break;
        case node_kind::unary:
            if (n.oper == op::logical_not) {
                out += "NOT(";
                modern_child(w, n, 0);
                out.push_back(')');
            } else if (n.oper == op::negate) {
                out.push_back('-');
                modern_child(w, n, 0, mine, false);
            } else {
                // The enclosing strength and side pass straight through, since the operand takes
                // the place of the plus: A1-(+(B1-C1)) still gives A1-(B1-C1).
                modern_child(w, n, 0, parent, right);  // a unary plus changes nothing
            }
            break;
        case node_kind::binary:
            // Today these are functions, not operators, so both operands become arguments and need
            // no parentheses of their own.
            if (n.oper == op::logical_and || n.oper == op::logical_or) {
                out += n.oper == op::logical_and ? "AND(" : "OR(";
                modern_child(w, n, 0);
                out.push_back(',');
                modern_child(w, n, 1);
                out.push_back(')');
                break;
            }
            modern_child(w, n, 0, mine, false);
            switch (n.oper) {
                case op::add: out += "+"; break;
                case op::subtract: out += "-"; break;
                case op::multiply: out += "*"; break;
                case op::divide: out += "/"; break;
                case op::power: out += "^"; break;
                case op::equal: out += "="; break;
                case op::not_equal: out += "<>"; break;
                case op::less: out += "<"; break;
                case op::less_equal: out += "<="; break;
                case op::greater: out += ">"; break;
                case op::greater_equal: out += ">="; break;
                default: break;
            }
            modern_child(w, n, 1, mine, true);
            break;
        case node_kind::function: modern_function_text(w, n); break;
        case node_kind::parentheses:
            out.push_back('(');
            modern_child(w, n, 0);
            out.push_back(')');
            break;
        case node_kind::link:
            // A value taken from another file has no form here: it is reported as REF and the
            // whole formula counts as not convertible.
            if (!w.missing.empty()) w.missing += ", ";
            w.missing += "REF";
            w.ok = false;
            break;
    }
    if (wrap) out.push_back(')');
}

}  // namespace

// Accepts a name with or without a closing "(", as Pryne's table can hold it. The match is exact,
// case included. The result points into a constant table and stays valid; it is null for an
// unknown name, which includes the "?" of function_name.
const modern_function* find_modern_function(std::string_view name) {
    if (!name.empty() && name.back() == '(') name.remove_suffix(1);
    for (const auto& f : modern_functions)
        if (f.name == name) return &f;
    return nullptr;
}

// An unknown code gives "?" in each format. The view refers to constant tables or literals, so it
// does not depend on the sheet or the node.
std::string_view function_name(const sheet& s, const node& n) {
    if (is_lotus(s)) {
        const auto* f = lotus::find_function(static_cast<formats::byte>(n.code));
        return f ? f->name : std::string_view("?");
    }
    if (s.format == file_format::pryne) {
        if (n.code >= pryne::function_count) return "?";
        std::string_view name = pryne::function_names[n.code];
        // The "(" is dropped because own_arguments writes it; otherwise it would appear twice.
        if (!name.empty() && name.back() == '(') name.remove_suffix(1);
        return name;
    }
    return n.code < vemra::function_code_count ? vemra::function_names[n.code] : std::string_view("?");
}

// Appends to `out` and leaves its earlier content alone. A root outside the node list adds
// nothing.
void append_formula_text(std::string& out, const sheet& s, std::uint32_t root) {
    if (root >= s.nodes.size()) return;
    const std::size_t start = out.size();
    own_text(out, s, s.nodes[root], 0, false);
    // 1-2-3 shows a formula that begins with a reference with a leading +.
    if (is_lotus(s) && out.size() > start) {
        const char c = out[start];
        // Only the first character of the new text counts: A1+B1 becomes +A1+B1, while text
        // starting with @, a digit, a minus or a parenthesis stays as it is.
        if (c == '$' || (c >= 'A' && c <= 'Z')) out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '+');
    }
}

// No leading "=" is written. On false, `out` may already hold part of a formula, which the caller
// has to discard. `missing` is appended to, not cleared, and stays untouched when the root itself
// is out of range, so false does not imply that a name was added.
bool append_modern_formula(std::string& out, const sheet& s, std::uint32_t root, std::string& missing) {
    if (root >= s.nodes.size()) return false;
    modern_writer w{out, s, missing};
    modern_text(w, s.nodes[root], 0, false);
    return w.ok;
}

// Ranges go through this function, but single cells call append_reference directly, so a change to
// the modern style of references has to cover both.
void append_modern_reference(std::string& out, const reference& r) { append_reference(out, r); }

}  // namespace sheet
