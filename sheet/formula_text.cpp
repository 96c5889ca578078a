#include "sheet/formula_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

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

bool is_lotus(const sheet& s) { return s.format == file_format::wks || s.format == file_format::wk1; }

void append_reference(std::string& out, const reference& r) {
    if (r.absolute_column) out.push_back('$');
    formats::append_wide_column_letters(out, r.column);
    if (r.absolute_row) out.push_back('$');
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, r.row).ptr);
}

// ---- the walk ----

// Both notations are written by one loop over a stack of steps rather than by
// recursion, so that no tree, however deep, takes more of the machine's stack
// than this loop does. A step appends a text, or renders a node knowing the
// binding strength of its parent and whether it stands on its right.
struct step {
    std::string_view text;  // appended as it stands when `node` is no_formula
    std::uint32_t node = no_formula;
    std::uint8_t parent = 0;
    bool right = false;
};

// The stack is kept from one formula to the next: a sheet of many formulas
// costs no allocation per formula once it has grown.
std::vector<step>& step_stack() {
    thread_local std::vector<step> steps;
    return steps;
}

struct walk {
    std::string& out;
    const sheet& s;
    std::vector<step>& steps;
    std::uint32_t at = 0;  // the node being rendered

    // The steps of the node being rendered, pushed in the order they run.
    void text(std::string_view t) { steps.push_back({t}); }
    // A child is followed only when it lies before its parent in the node
    // array, as every reader puts it: no tree can lead the walk in a circle.
    void child(const node& n, std::uint32_t i, unsigned parent = 0, bool right = false) {
        if (i >= n.count || std::size_t{n.first} + i >= s.children.size()) return;
        const std::uint32_t k = s.children[n.first + i];
        if (k >= at) return;
        steps.push_back({{}, k, static_cast<std::uint8_t>(parent), right});
    }
};

// Renders the tree at `root`: `binding(n)` is the binding strength of node
// `n`, which puts it in parentheses where it binds less than its parent (or
// as much, on the right of a binary operator); `render(w, n, mine, parent,
// right)` then writes a leaf to w.out at once and pushes the steps of any
// other node.
template <class Binding, class Render>
void walk_tree(std::string& out, const sheet& s, std::uint32_t root, Binding binding, Render render) {
    std::vector<step>& steps = step_stack();
    steps.clear();
    steps.push_back({{}, root, 0, false});
    walk w{out, s, steps};
    while (!steps.empty()) {
        const step st = steps.back();
        steps.pop_back();
        if (st.node == no_formula) {
            out += st.text;
            continue;
        }
        w.at = st.node;
        const node& n = s.nodes[st.node];
        const unsigned mine = binding(n);
        const bool wrapped = mine < st.parent || (mine == st.parent && st.right && n.kind == node_kind::binary);
        if (wrapped) out.push_back('(');
        const std::size_t mark = steps.size();
        render(w, n, mine, st.parent, st.right);
        if (wrapped) {
            if (steps.size() == mark) out.push_back(')');
            else w.text(")");
        }
        std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(mark), steps.end());
    }
}

// A text constant in double quotes, a quote inside it doubled.
void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// ---- the file's own notation ----

// Binding strength of operators as each format reads them; a child that
// binds less than its parent needs parentheses.
unsigned own_precedence(const sheet& s, const node& n) {
    if (n.kind == node_kind::unary) {
        if (!is_lotus(s)) return 9;  // a negation rides on its operand
        return n.oper == op::logical_not ? 2 : 6;
    }
    if (n.kind != node_kind::binary) return 10;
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

// Whether a Vemra or Pryne function has an argument list in its file.
bool takes_arguments(const sheet& s, const node& n) {
    return s.format == file_format::pryne ? pryne::function_takes_arguments(n.code)
                                          : vemra::function_has_arguments(static_cast<formats::byte>(n.code));
}

void own_node(walk& w, const node& n, unsigned mine) {
    std::string& out = w.out;
    const sheet& s = w.s;
    const bool lotus_text = is_lotus(s);
    switch (n.kind) {
        case node_kind::number: append_number(out, n.number); break;
        case node_kind::literal: out += text_of(s, n.text); break;
        case node_kind::string: append_quoted(out, text_of(s, n.text)); break;
        case node_kind::cell: append_reference(out, n.a); break;
        case node_kind::range:
            append_reference(out, n.a);
            out += lotus_text ? ".." : ":";
            append_reference(out, n.b);
            break;
        case node_kind::unary:
            w.text(n.oper == op::negate ? "-" : n.oper == op::plus ? "+" : "#NOT#");
            w.child(n, 0, mine, false);
            break;
        case node_kind::binary:
            w.child(n, 0, mine, false);
            if (lotus_text) {
                const auto* info = lotus::find_opcode(static_cast<formats::byte>(n.code));
                w.text(info ? info->name : "?");
            } else {
                w.text(n.code < vemra::operator_code_count ? vemra::operators[n.code].text : "?");
            }
            w.child(n, 1, mine, true);
            break;
        case node_kind::function:
            if (lotus_text) w.text("@");
            w.text(function_name(s, n));
            if (n.count > 0 || (!lotus_text && takes_arguments(s, n))) {
                w.text("(");
                for (std::uint32_t i = 0; i < n.count; ++i) {
                    if (i) w.text(",");
                    w.child(n, i);
                }
                w.text(")");
            }
            break;
        case node_kind::parentheses:
            w.text("(");
            w.child(n, 0);
            w.text(")");
            break;
        case node_kind::link:
            out += "REF(";
            append_reference(out, n.a);
            out.push_back(',');
            out += text_of(s, n.text);
            out.push_back(')');
            break;
    }
}

// ---- today's notation ----

constexpr unsigned modern_unary = 6;
constexpr unsigned modern_additive = 3;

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
        case op::logical_or: return 10;  // written as functions
        default: return 1;
    }
}

// What the walk in today's notation learns besides the text: whether every
// part has an equal today, and the names of those that have none. Constants
// with no number today are named once a formula.
struct modern_state {
    std::string& missing;
    bool ok = true;
    bool odd_literal = false;
    bool odd_number = false;

    void lacks(std::string_view what) {
        if (!missing.empty()) missing += ", ";
        missing += what;
        ok = false;
    }
    void lacks_once(bool& noted, std::string_view what) {
        if (!noted) lacks(what);
        noted = true;
    }
};

const modern_function* modern_row(const sheet& s, const node& n) {
    return n.kind == node_kind::function ? find_modern_function(function_name(s, n)) : nullptr;
}

unsigned modern_binding(const sheet& s, const node& n) {
    const modern_function* f = modern_row(s, n);
    return f && f->form == mf::annuity ? modern_unary : modern_precedence(n);
}

void modern_function_steps(walk& w, modern_state& m, const node& n) {
    const modern_function* f = modern_row(w.s, n);
    if (!f || f->form == mf::none) {
        m.lacks(function_name(w.s, n));
        return;
    }
    auto all_from = [&](std::uint32_t from) {
        for (std::uint32_t i = from; i < n.count; ++i) {
            if (i) w.text(",");
            w.child(n, i);
        }
    };
    // An argument that counts from 0 here and from 1 today.
    auto plus_one = [&](std::uint32_t i) {
        w.child(n, i, modern_additive, false);
        w.text("+1");
    };
    auto negated = [&](std::uint32_t i) {
        w.text("-");
        w.child(n, i, modern_unary + 1, false);
    };
    if (f->form == mf::annuity) w.text("-");
    w.text(f->modern);
    w.text("(");
    switch (f->form) {
        case mf::none:
        case mf::same: all_from(0); break;
        case mf::one_based:
            plus_one(0);
            all_from(1);
            break;
        case mf::lookup:
            w.child(n, 0);
            w.text(",");
            w.child(n, 1);
            w.text(",");
            plus_one(2);
            break;
        case mf::index:
            w.child(n, 0);
            w.text(",");
            plus_one(2);
            w.text(",");
            plus_one(1);
            break;
        case mf::annuity:
            w.child(n, 1);
            w.text(",");
            w.child(n, 2);
            w.text(",");
            w.child(n, 0);
            break;
        case mf::irr:
            w.child(n, 1);
            w.text(",");
            w.child(n, 0);
            break;
        case mf::round:
            all_from(0);
            if (n.count == 1) w.text(",0");
            break;
        case mf::cterm:
            w.child(n, 0);
            w.text(",0,");
            negated(2);
            w.text(",");
            w.child(n, 1);
            break;
        case mf::term:
            w.child(n, 1);
            w.text(",");
            negated(0);
            w.text(",0,");
            w.child(n, 2);
            break;
        case mf::rate:
            w.child(n, 2);
            w.text(",0,");
            negated(1);
            w.text(",");
            w.child(n, 0);
            break;
    }
    w.text(")");
}

std::string_view modern_operator_text(op o) {
    switch (o) {
        case op::add: return "+";
        case op::subtract: return "-";
        case op::multiply: return "*";
        case op::divide: return "/";
        case op::power: return "^";
        case op::equal: return "=";
        case op::not_equal: return "<>";
        case op::less: return "<";
        case op::less_equal: return "<=";
        case op::greater: return ">";
        case op::greater_equal: return ">=";
        default: return "";
    }
}

// Only the tree's own tokens make today's text: a number is written by
// append_number, never copied from the file, and a literal that does not
// read as a finite number (text a file may hold to smuggle a formula of its
// own into the workbook) gives the formula no equal today.
void modern_node(walk& w, modern_state& m, const node& n, unsigned mine, unsigned parent, bool right) {
    std::string& out = w.out;
    switch (n.kind) {
        case node_kind::number:
            if (std::isfinite(n.number)) append_number(out, n.number);
            else m.lacks_once(m.odd_number, "a constant that is not a finite number");
            break;
        case node_kind::literal: {
            double v = 0;
            if (parse_number(text_of(w.s, n.text), v) && std::isfinite(v)) append_number(out, v);
            else m.lacks_once(m.odd_literal, "a literal that is not a number");
            break;
        }
        case node_kind::string: append_quoted(out, text_of(w.s, n.text)); break;
        case node_kind::cell: append_reference(out, n.a); break;
        case node_kind::range:
            append_modern_reference(out, n.a);
            out.push_back(':');
            append_modern_reference(out, n.b);
            break;
        case node_kind::unary:
            if (n.oper == op::logical_not) {
                w.text("NOT(");
                w.child(n, 0);
                w.text(")");
            } else if (n.oper == op::negate) {
                w.text("-");
                w.child(n, 0, mine, false);
            } else {
                w.child(n, 0, parent, right);  // a unary plus changes nothing
            }
            break;
        case node_kind::binary:
            if (n.oper == op::logical_and || n.oper == op::logical_or) {
                w.text(n.oper == op::logical_and ? "AND(" : "OR(");
                w.child(n, 0);
                w.text(",");
                w.child(n, 1);
                w.text(")");
                break;
            }
            w.child(n, 0, mine, false);
            w.text(modern_operator_text(n.oper));
            w.child(n, 1, mine, true);
            break;
        case node_kind::function: modern_function_steps(w, m, n); break;
        case node_kind::parentheses:
            w.text("(");
            w.child(n, 0);
            w.text(")");
            break;
        case node_kind::link: m.lacks("REF"); break;
    }
}

}  // namespace

const modern_function* find_modern_function(std::string_view name) {
    if (!name.empty() && name.back() == '(') name.remove_suffix(1);
    for (const auto& f : modern_functions)
        if (f.name == name) return &f;
    return nullptr;
}

std::string_view function_name(const sheet& s, const node& n) {
    if (is_lotus(s)) {
        const auto* f = lotus::find_function(static_cast<formats::byte>(n.code));
        return f ? f->name : std::string_view("?");
    }
    if (s.format == file_format::pryne) {
        if (n.code >= pryne::function_count) return "?";
        std::string_view name = pryne::function_names[n.code];
        if (!name.empty() && name.back() == '(') name.remove_suffix(1);
        return name;
    }
    return n.code < vemra::function_code_count ? vemra::function_names[n.code] : std::string_view("?");
}

void append_formula_text(std::string& out, const sheet& s, std::uint32_t root) {
    if (root >= s.nodes.size()) return;
    const std::size_t start = out.size();
    walk_tree(
        out, s, root, [&](const node& n) { return own_precedence(s, n); },
        [](walk& w, const node& n, unsigned mine, unsigned, bool) { own_node(w, n, mine); });
    // 1-2-3 shows a formula that begins with a reference with a leading +.
    if (is_lotus(s) && out.size() > start) {
        const char c = out[start];
        if (c == '$' || (c >= 'A' && c <= 'Z')) out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '+');
    }
}

bool append_modern_formula(std::string& out, const sheet& s, std::uint32_t root, std::string& missing) {
    if (root >= s.nodes.size()) return false;
    modern_state m{missing};
    walk_tree(
        out, s, root, [&](const node& n) { return modern_binding(s, n); },
        [&](walk& w, const node& n, unsigned mine, unsigned parent, bool right) {
            modern_node(w, m, n, mine, parent, right);
        });
    return m.ok;
}

void append_modern_reference(std::string& out, const reference& r) { append_reference(out, r); }

}  // namespace sheet
