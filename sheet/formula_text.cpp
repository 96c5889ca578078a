#include "sheet/formula_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/cell_names.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_formula.hpp"
#include "sheet/formula_key.hpp"
#include "sheet/number_text.hpp"
#include "sheet/text_hash.hpp"

namespace sheet {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
namespace pryne = formats::pryne;

namespace {

using mf = modern_form;

// Every function name of the Lotus, Vemra and Pryne tables, and how today's
// spreadsheets write it so that it computes what the old programs computed.
// Where the old programs give 1 or 0 and today's function TRUE or FALSE the
// row says `logical`: such a value, used as a number, is made a number.
// The statistics of ranges take labels as 0 (the ...A functions); COUNT
// counts every cell argument, blank or not; INT cuts towards zero.
constexpr auto modern_functions = std::to_array<modern_function>({
    // name         today         form              logical
    {"TRUE",        "1",          mf::constant},
    {"FALSE",       "0",          mf::constant},
    {"NA",          "NA",         mf::same},
    {"ERR",         "#VALUE!",    mf::error},
    {"PI",          "PI",         mf::same},
    {"RAND",        "RAND",       mf::same},
    {"NOT",         "NOT",        mf::same,         true},
    {"EXP",         "EXP",        mf::same},
    {"INT",         "TRUNC",      mf::same},   // towards zero, not down
    {"LN",          "LN",         mf::same},
    {"LOG",         "LOG10",      mf::same},
    {"SQRT",        "SQRT",       mf::same},
    {"ABS",         "ABS",        mf::same},
    {"COS",         "COS",        mf::same},
    {"SIN",         "SIN",        mf::same},
    {"TAN",         "TAN",        mf::same},
    {"ATN",         "ATAN",       mf::same},
    {"ATAN",        "ATAN",       mf::same},
    {"ASIN",        "ASIN",       mf::same},
    {"ACOS",        "ACOS",       mf::same},
    {"ISERR",       "ISERR",      mf::same,         true},
    {"ISNA",        "ISNA",       mf::same,         true},
    {"MOD",         "MOD",        mf::mod},
    {"ATAN2",       "ATAN2",      mf::same},
    {"ROUND",       "ROUND",      mf::round},  // half away from zero, as ROUND today
    {"IF",          "IF",         mf::same},
    {"FV",          "FV",         mf::annuity},
    {"PV",          "PV",         mf::annuity},
    {"PMT",         "PMT",        mf::annuity},
    {"CHOOSE",      "CHOOSE",     mf::one_based},
    {"COUNT",       "COUNTA",     mf::count},
    {"MAX",         "MAXA",       mf::same},
    {"MIN",         "MINA",       mf::same},
    {"SUM",         "SUM",        mf::same},
    {"AVG",         "AVERAGEA",   mf::same},
    {"STD",         "STDEVPA",    mf::same},   // of the population
    {"VAR",         "VARPA",      mf::same},
    {"FNNULL",      "",           mf::none},
    {"NPV",         "NPV",        mf::same},
    {"IRR",         "IRR",        mf::irr},
    {"MIRR",        "",           mf::none},
    {"TBL",         "",           mf::none},
    {"HLOOKUP",     "HLOOKUP",    mf::lookup},
    {"VLOOKUP",     "VLOOKUP",    mf::lookup},
    {"ROW",         "",           mf::none},
    {"COL",         "",           mf::none},
    {"DATE",        "DATE",       mf::date},   // years counted from 1900
    {"YEAR",        "YEAR",       mf::same},
    {"MONTH",       "MONTH",      mf::same},
    {"DAY",         "DAY",        mf::same},
    {"NOW",         "NOW",        mf::same},
    {"TODAY",       "NOW",        mf::same},   // the same opcode, named NOW by release 2
    {"INDEX",       "INDEX",      mf::index},
    {"USER",        "",           mf::none},
    {"USERP1",      "",           mf::none},
    {"USERP2",      "",           mf::none},
    {"USERP3",      "",           mf::none},
    {"USERP4",      "",           mf::none},
    {"USERP5",      "",           mf::none},
    {"USERP6",      "",           mf::none},
    {"USERP7",      "",           mf::none},
    {"USERP8",      "",           mf::none},
    {"USERP9",      "",           mf::none},
    {"ROW_2",       "",           mf::none},
    {"COL_2",       "",           mf::none},
    {"COUNTA",      "COUNTA",     mf::same},
    {"VERSION",     "",           mf::none},
    {"TIME",        "TIME",       mf::same},
    {"HOUR",        "HOUR",       mf::same},
    {"MINUTE",      "MINUTE",     mf::same},
    {"SECOND",      "SECOND",     mf::same},
    {"ISNUMBER",    "ISNUMBER",   mf::same,         true},
    {"ISSTRING",    "ISTEXT",     mf::same,         true},
    {"ROWS",        "ROWS",       mf::same},
    {"COLS",        "COLUMNS",    mf::same},
    {"LENGTH",      "LEN",        mf::same},
    {"VALUE",       "VALUE",      mf::same},
    {"STRING",      "FIXED",      mf::fixed},
    {"MID",         "MID",        mf::offset},
    {"CHAR",        "CHAR",       mf::same},
    {"CODE",        "CODE",       mf::same},
    {"DATEVALUE",   "DATEVALUE",  mf::same},
    {"TIMEVALUE",   "TIMEVALUE",  mf::same},
    {"CELLPOINTER", "",           mf::none},   // the cell under the cursor: no cursor today
    {"DCOUNT",      "DCOUNTA",    mf::database},  // counts what is not blank
    {"DSUM",        "DSUM",       mf::database},
    {"DAVG",        "DAVERAGE",   mf::database},
    {"DMIN",        "DMIN",       mf::database},
    {"DMAX",        "DMAX",       mf::database},
    {"DVAR",        "DVARP",      mf::database},  // of the population
    {"DSTD",        "DSTDEVP",    mf::database},
    {"REPEAT",      "REPT",       mf::same},
    {"UPPER",       "UPPER",      mf::same},
    {"LOWER",       "LOWER",      mf::same},
    {"LEFT",        "LEFT",       mf::same},
    {"RIGHT",       "RIGHT",      mf::same},
    {"REPLACE",     "REPLACE",    mf::offset},
    {"PROPER",      "PROPER",     mf::same},
    {"CELL",        "CELL",       mf::same},
    {"TRIM",        "TRIM",       mf::same},
    {"CLEAN",       "CLEAN",      mf::same},
    {"S",           "T",          mf::first_cell},
    {"N",           "N",          mf::first_cell},
    {"EXACT",       "EXACT",      mf::same,         true},
    {"@",           "INDIRECT",   mf::same},
    {"FIND",        "FIND",       mf::find},
    {"CTERM",       "NPER",       mf::cterm},
    {"DDB",         "DDB",        mf::same},
    {"RATE",        "RATE",       mf::rate},
    {"SLN",         "SLN",        mf::same},
    {"SYD",         "SYD",        mf::same},
    {"TERM",        "NPER",       mf::term},
});

// Both Lotus formats share one notation. Wherever this is false, the code below uses the Vemra
// operator table, for Pryne sheets too; only function names and their argument rule tell those two
// apart.
bool is_lotus(const sheet& s) { return s.format == file_format::wks || s.format == file_format::wk1; }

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

// ---- the walk ----

// Both notations are written by one loop over a stack of steps rather than by
// recursion, so that no tree, however deep, takes more of the machine's stack
// than this loop does. A step appends a text, or renders a node knowing the
// binding strength of its parent and whether it stands on its right.
// How the value of a node is used by its parent, for today's text: whether a
// TRUE or FALSE there must be made the number 1 or 0, and whether a
// reference to a label there must count as 0, as the old programs took them.
enum class use : std::uint8_t {
    value,       // an argument, a branch, an operand of a comparison: TRUE is no 1 here
    number,      // the formula's own value, a unary plus: TRUE is no 1 and a label is 0
    arithmetic,  // an operand of + - * / ^ or a minus: TRUE counts as 1, a label is 0
    logical,     // IF's condition, an operand of AND, OR, NOT: TRUE as it is
    corner,      // a range of which only the top left cell is meant
};

struct step {
    std::string_view text;  // appended as it stands when `node` is no_formula
    std::uint32_t node = no_formula;
    std::uint8_t parent = 0;
    bool right = false;
    use context = use::value;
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
    use context = use::value;  // how its parent uses it

    // The steps of the node being rendered, pushed in the order they run.
    void text(std::string_view t) { steps.push_back({t}); }
    // A child is followed only when it lies before its parent in the node
    // array, as every reader puts it: no tree can lead the walk in a circle.
    void child(const node& n, std::uint32_t i, unsigned parent = 0, bool right = false, use u = use::value) {
        if (const std::uint32_t k = child_index(n, i); k != no_formula)
            steps.push_back({{}, k, static_cast<std::uint8_t>(parent), right, u});
    }
    // The node index of child `i`, or no_formula where the walk would not follow it.
    std::uint32_t child_index(const node& n, std::uint32_t i) const {
        if (i >= n.count || std::size_t{n.first} + i >= s.children.size()) return no_formula;
        const std::uint32_t k = s.children[n.first + i];
        return k < at ? k : no_formula;
    }
};

// The binding strength of what no operator can split: a leaf, a call.
constexpr unsigned binds_as_atom = 10;

// Renders the tree at `root`: `binding(n, context)` is the binding strength of
// node `n` used as `context` says, which puts it in parentheses where it binds less than its parent (or
// as much, on the right of a binary operator); `render(w, n, mine, parent,
// right)` then writes a leaf to w.out at once and pushes the steps of any
// other node.
template <class Binding, class Render>
void walk_tree(std::string& out, const sheet& s, std::uint32_t root, Binding binding, Render render) {
    std::vector<step>& steps = step_stack();
    steps.clear();
    steps.push_back({{}, root, 0, false, use::number});
    walk w{out, s, steps};
    while (!steps.empty()) {
        const step st = steps.back();
        steps.pop_back();
        if (st.node == no_formula) {
            out += st.text;
            continue;
        }
        w.at = st.node;
        w.context = st.context;
        const node& n = s.nodes[st.node];
        const unsigned mine = binding(w, n, st.context);
        // On the right of an operator as tight as it, a node whose text ends
        // in an operator of its own (a binary node, or a function written
        // as FIND(...)-1) keeps its grouping by parentheses.
        const bool wrapped =
            mine < st.parent || (mine == st.parent && st.right && (n.kind == node_kind::binary || mine < binds_as_atom));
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
        case op::logical_or:
        case op::concatenate: return 1;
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
constexpr unsigned modern_multiplicative = 4;
constexpr unsigned modern_additive = 3;
constexpr unsigned modern_concatenation = 2;
constexpr unsigned modern_atom = binds_as_atom;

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
        case op::logical_or: return modern_atom;  // written as functions
        case op::concatenate: return modern_concatenation;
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

// Today's function for each function code of one numbering (Lotus, Pryne,
// Vemra), found by its name once, so that a formula's walk looks its
// functions up by code.
using modern_rows = std::array<const modern_function*, 256>;

modern_rows modern_rows_for(file_format f) {
    sheet numbering;
    numbering.format = f;
    node n;
    n.kind = node_kind::function;
    modern_rows rows{};
    for (unsigned code = 0; code < rows.size(); ++code) {
        n.code = static_cast<std::uint8_t>(code);
        rows[code] = find_modern_function(function_name(numbering, n));
    }
    return rows;
}

const modern_function* modern_row(const sheet& s, const node& n) {
    if (n.kind != node_kind::function) return nullptr;
    return modern_function_of(s.format, n.code);
}

bool is_comparison(op o) {
    switch (o) {
        case op::equal:
        case op::not_equal:
        case op::less:
        case op::less_equal:
        case op::greater:
        case op::greater_equal: return true;
        default: return false;
    }
}

// Whether today's text of `n` gives TRUE or FALSE where the old programs
// gave 1 or 0.
bool gives_logical(const sheet& s, const node& n) {
    switch (n.kind) {
        case node_kind::binary:
            return is_comparison(n.oper) || n.oper == op::logical_and || n.oper == op::logical_or;
        case node_kind::unary: return n.oper == op::logical_not;
        case node_kind::function: {
            const modern_function* f = modern_row(s, n);
            return f && f->logical;
        }
        default: return false;
    }
}

// Where TRUE and FALSE are written as IF(x,1,0) to be the numbers 1 and 0.
bool wants_number(use u) { return u == use::value || u == use::number; }
// Where a label counts as 0 (as IF's condition: a label is false).
bool label_is_zero(use u) { return u == use::number || u == use::arithmetic || u == use::logical; }

// The cells of a sheet by address, sorted once per sheet: what type of cell
// a reference names. The index is kept for the sheet last asked about, as a
// sheet's formulas are written one after the other; it is known by the
// places and sizes of the sheet's arrays, and a cell it finds is checked
// against the sheet before it is taken.
struct cell_index {
    struct shape {
        const sheet* owner = nullptr;
        const void* cells = nullptr;
        const void* nodes = nullptr;
        const void* pool = nullptr;
        std::size_t cell_count = 0, node_count = 0, pool_size = 0;
        friend bool operator==(const shape&, const shape&) = default;
    } of;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;  // (row, column) and the cell's place
};

constexpr std::uint64_t address_key(std::uint32_t row, std::uint32_t column) {
    return (std::uint64_t{row} << 16) | column;
}

const cell* cell_at(const sheet& s, const reference& r) {
    // A sheet read cell by cell (counted) holds no cells to look in.
    if (s.cells.empty()) return nullptr;
    thread_local cell_index index;
    const cell_index::shape now{&s, s.cells.data(), s.nodes.data(), s.pool.data(), s.cells.size(), s.nodes.size(),
                                s.pool.size()};
    if (!(index.of == now)) {
        index.of = now;
        index.keys.clear();
        index.keys.reserve(s.cells.size());
        for (std::size_t i = 0; i < s.cells.size(); ++i)
            index.keys.emplace_back(address_key(s.cells[i].row, s.cells[i].column), static_cast<std::uint32_t>(i));
        // The last record of an address holds.
        std::stable_sort(index.keys.begin(), index.keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const std::uint64_t key = address_key(r.row, r.column);
    auto it = std::upper_bound(index.keys.begin(), index.keys.end(), key,
                               [](std::uint64_t k, const auto& e) { return k < e.first; });
    if (it == index.keys.begin() || (it - 1)->first != key) return nullptr;
    const cell& c = s.cells[(it - 1)->second];
    return c.row == r.row && c.column == r.column ? &c : nullptr;
}

// Whether the node is a reference to a cell that holds a label, or a
// formula whose stored result is a text.
bool names_text_cell(const sheet& s, const node& n) {
    if (n.kind != node_kind::cell) return false;
    const cell* c = cell_at(s, n.a);
    return c && (c->type == cell_type::label || (c->type == cell_type::formula && c->text_value));
}
bool names_label(const sheet& s, const node& n) {
    if (n.kind != node_kind::cell) return false;
    const cell* c = cell_at(s, n.a);
    return c && c->type == cell_type::label;
}

// Whether the node's value is a number whatever the cells hold: a constant,
// arithmetic, or a reference to a number, a blank cell or a formula whose
// result is no text. A label compared with such a value counts as 0.
bool surely_number(const sheet& s, const node& n) {
    switch (n.kind) {
        case node_kind::number:
        case node_kind::literal: return true;
        case node_kind::unary: return n.oper == op::negate;
        case node_kind::binary:
            return !is_comparison(n.oper) && n.oper != op::concatenate && n.oper != op::logical_and &&
                   n.oper != op::logical_or;
        case node_kind::cell: {
            const cell* c = cell_at(s, n.a);
            return !c || c->type == cell_type::number || c->type == cell_type::blank ||
                   (c->type == cell_type::formula && !c->text_value);
        }
        default: return false;
    }
}

// The numbers 0 to 255 as texts, for counts the walk writes among its steps.
constexpr auto small_numbers = [] {
    std::array<std::array<char, 4>, 256> t{};
    for (unsigned v = 0; v < t.size(); ++v) {
        unsigned i = 0;
        if (v >= 100) t[v][i++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t[v][i++] = static_cast<char>('0' + v / 10 % 10);
        t[v][i] = static_cast<char>('0' + v % 10);
    }
    return t;
}();
std::string_view small_number(std::uint32_t v) { return std::string_view(small_numbers[std::min(v, 255u)].data()); }

// The arguments of COUNT that are ranges (the others count 1 each).
unsigned count_ranges(const walk& w, const node& n) {
    unsigned ranges = 0;
    for (std::uint32_t i = 0; i < n.count; ++i)
        if (const std::uint32_t k = w.child_index(n, i); k != no_formula && w.s.nodes[k].kind == node_kind::range) ++ranges;
    return ranges;
}

unsigned modern_binding(const walk& w, const node& n, use u) {
    const sheet& s = w.s;
    if (wants_number(u) && gives_logical(s, n)) return modern_atom;  // IF(x,1,0)
    if (n.kind == node_kind::cell && label_is_zero(u) && names_label(s, n)) return modern_atom;  // N(x)
    if (const modern_function* f = modern_row(s, n)) {
        switch (f->form) {
            case mf::annuity: return modern_unary;
            case mf::mod: return modern_multiplicative;
            case mf::find: return modern_additive;
            case mf::count: {
                const unsigned ranges = count_ranges(w, n);
                return ranges != 0 && ranges != n.count ? modern_additive : modern_atom;
            }
            default: break;
        }
    }
    return modern_precedence(n);
}

void modern_function_steps(walk& w, modern_state& m, const node& n) {
    const modern_function* f = modern_row(w.s, n);
    if (!f || f->form == mf::none) {
        m.lacks(function_name(w.s, n));
        return;
    }
    // IF takes its condition as TRUE or FALSE, and NOT its operand (a
    // function of the Vemra table); every other argument is a value.
    const bool condition_first = f->modern == "IF", all_conditions = f->modern == "NOT";
    auto all_from = [&](std::uint32_t from) {
        for (std::uint32_t i = from; i < n.count; ++i) {
            if (i) w.text(",");
            w.child(n, i, 0, false, all_conditions || (condition_first && i == 0) ? use::logical : use::value);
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
    switch (f->form) {
        case mf::constant:
        case mf::error: w.text(f->modern); return;
        case mf::count: {
            // COUNTA over the ranges; an argument that is no range is one
            // cell (or one value) and counts 1, blank or not.
            const unsigned ranges = count_ranges(w, n);
            if (ranges != 0) {
                w.text("COUNTA(");
                bool first = true;
                for (std::uint32_t i = 0; i < n.count; ++i) {
                    const std::uint32_t k = w.child_index(n, i);
                    if (k == no_formula || w.s.nodes[k].kind != node_kind::range) continue;
                    if (!first) w.text(",");
                    first = false;
                    w.child(n, i);
                }
                w.text(")");
            }
            if (ranges != n.count) {
                if (ranges != 0) w.text("+");
                w.text(small_number(n.count - ranges));
            }
            return;
        }
        case mf::mod:
            // The remainder takes the sign of the dividend, as C's fmod.
            w.text("MOD(ABS(");
            w.child(n, 0);
            w.text("),ABS(");
            w.child(n, 1);
            w.text("))*SIGN(");
            w.child(n, 0);
            w.text(")");
            return;
        default: break;
    }
    // A lookup that finds nothing is ERR, where today's give #N/A: ISERR
    // holds for it. (IFERROR rather than IFNA, which a workbook can only
    // name with a prefix of its own.)
    const bool missing_is_err = f->form == mf::lookup;
    if (missing_is_err) w.text("IFERROR(");
    if (f->form == mf::annuity) w.text("-");
    w.text(f->modern);
    w.text("(");
    switch (f->form) {
        case mf::none:
        case mf::constant:
        case mf::error:
        case mf::count:
        case mf::mod:
        case mf::same: all_from(0); break;
        case mf::one_based:
            plus_one(0);
            all_from(1);
            break;
        case mf::lookup: {
            w.child(n, 0);
            w.text(",");
            w.child(n, 1);
            w.text(",");
            plus_one(2);
            // A text key is matched exactly; a number by the largest key not
            // greater than it.
            const std::uint32_t key = w.child_index(n, 0);
            if (key != no_formula && (w.s.nodes[key].kind == node_kind::string || names_text_cell(w.s, w.s.nodes[key])))
                w.text(",0");
            break;
        }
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
        case mf::find:
            w.child(n, 0);
            w.text(",");
            w.child(n, 1);
            if (n.count > 2) {
                w.text(",");
                plus_one(2);
            }
            w.text(")-1");
            return;
        case mf::offset:
            w.child(n, 0);
            w.text(",");
            plus_one(1);
            all_from(2);
            break;
        case mf::fixed:
            all_from(0);
            if (n.count == 2) w.text(",TRUE");
            break;
        case mf::first_cell:
            // Of a range, its top left cell.
            if (const std::uint32_t k = w.child_index(n, 0); k != no_formula && w.s.nodes[k].kind == node_kind::range)
                w.child(n, 0, 0, false, use::corner);
            else
                all_from(0);
            break;
        case mf::date:
            // The year counts from 1900 (99 is 1999, 100 is 2000), where
            // today's programs read a small year each in a way of its own.
            w.child(n, 0, modern_additive, false);
            w.text("+1900");
            all_from(1);
            break;
        case mf::database:
            w.child(n, 0);
            w.text(",");
            plus_one(1);
            all_from(2);
            break;
    }
    w.text(")");
    if (missing_is_err) w.text(",#VALUE!)");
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
        case op::concatenate: return "&";
        default: return "";
    }
}

// Only the tree's own tokens make today's text: a number is written by
// append_number, never copied from the file, and a literal that does not
// read as a finite number (text a file may hold to smuggle a formula of its
// own into the workbook) gives the formula no equal today.
void modern_node(walk& w, modern_state& m, const node& n, unsigned mine, unsigned parent, bool right) {
    std::string& out = w.out;
    const use context = w.context;
    // A TRUE or FALSE whose value is used as a number becomes 1 or 0.
    const bool as_number = wants_number(context) && gives_logical(w.s, n);
    if (as_number) {
        w.text("IF(");
        mine = modern_precedence(n);  // inside the IF it binds as it stands
    }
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
        case node_kind::cell:
            // A label counts as 0 where a number is wanted.
            if (label_is_zero(context) && names_label(w.s, n)) {
                out += "N(";
                append_reference(out, n.a);
                out.push_back(')');
            } else {
                append_reference(out, n.a);
            }
            break;
        case node_kind::range:
            if (context == use::corner) {
                reference corner = n.a;
                corner.row = std::min(n.a.row, n.b.row);
                corner.column = std::min(n.a.column, n.b.column);
                append_modern_reference(out, corner);
                break;
            }
            append_modern_reference(out, n.a);
            out.push_back(':');
            append_modern_reference(out, n.b);
            break;
        case node_kind::unary:
            if (n.oper == op::logical_not) {
                w.text("NOT(");
                w.child(n, 0, 0, false, use::logical);
                w.text(")");
            } else if (n.oper == op::negate) {
                w.text("-");
                w.child(n, 0, mine, false, use::arithmetic);
            } else {
                // A unary plus changes nothing but makes its operand a number.
                const use u = context == use::logical || context == use::arithmetic ? context : use::number;
                w.child(n, 0, parent, right, u);
            }
            break;
        case node_kind::binary: {
            if (n.oper == op::logical_and || n.oper == op::logical_or) {
                w.text(n.oper == op::logical_and ? "AND(" : "OR(");
                w.child(n, 0, 0, false, use::logical);
                w.text(",");
                w.child(n, 1, 0, false, use::logical);
                w.text(")");
                break;
            }
            const bool arithmetic = !is_comparison(n.oper) && n.oper != op::concatenate;
            use left = arithmetic ? use::arithmetic : use::value, right_use = left;
            // A side compared with a number is a number: a label there is 0.
            if (is_comparison(n.oper)) {
                const std::uint32_t a = w.child_index(n, 0), b = w.child_index(n, 1);
                if (b != no_formula && surely_number(w.s, w.s.nodes[b])) left = use::number;
                if (a != no_formula && surely_number(w.s, w.s.nodes[a])) right_use = use::number;
            }
            w.child(n, 0, mine, false, left);
            w.text(modern_operator_text(n.oper));
            w.child(n, 1, mine, true, right_use);
            break;
        }
        case node_kind::function: modern_function_steps(w, m, n); break;
        case node_kind::parentheses:
            w.text("(");
            w.child(n, 0, 0, false, context);
            w.text(")");
            break;
        case node_kind::link: m.lacks("REF"); break;
    }
    if (as_number) w.text(",1,0)");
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

void append_formula_text(std::string& out, const sheet& s, std::uint32_t root) {
    if (root >= s.nodes.size()) return;
    const std::size_t start = out.size();
    walk_tree(
        out, s, root, [&](const walk&, const node& n, use) { return own_precedence(s, n); },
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
        out, s, root, [](const walk& w, const node& n, use u) { return modern_binding(w, n, u); },
        [&](walk& w, const node& n, unsigned mine, unsigned parent, bool right) {
            modern_node(w, m, n, mine, parent, right);
        });
    return m.ok;
}


bool modern_formula_key(const sheet& s, std::uint32_t root, std::uint64_t& key) {
    namespace fk = formula_key;
    if (root >= s.nodes.size() || !s.cells.empty()) return false;
    // Every node's key up to the root, in the node array's order, so that
    // each child's comes before its parent's (a child the text does not
    // follow, one not before its parent, is a word of its own).
    thread_local std::vector<fk::part_key> keys;
    keys.resize(root + 1);
    for (std::uint32_t i = 0; i <= root; ++i) {
        const node& n = s.nodes[i];
        auto over = [&](fk::parent p) {
            for (std::uint32_t c = 0; c < n.count; ++c) {
                const std::size_t at = std::size_t{n.first} + c;
                p.add(at < s.children.size() && s.children[at] < i ? keys[s.children[at]] : fk::absent());
            }
            return p.done();
        };
        fk::part_key& k = keys[i];
        switch (n.kind) {
            case node_kind::number: k = fk::number_key(n.number); break;
            case node_kind::literal: {
                double v = 0;
                k = parse_number(text_of(s, n.text), v) ? fk::number_key(v) : fk::part_key{};
                break;
            }
            case node_kind::string: k = fk::string_key(text_of(s, n.text)); break;
            case node_kind::cell: k = fk::cell_key(n.a); break;
            case node_kind::range: k = fk::range_key(n.a, n.b); break;
            case node_kind::link: k = fk::part_key{}; break;
            case node_kind::unary:
                if (n.oper == op::plus && n.count == 1) {
                    const std::size_t at = n.first;
                    k = fk::unary_plus(at < s.children.size() && s.children[at] < i ? keys[s.children[at]] : fk::absent());
                } else {
                    k = over(fk::unary(n.oper, n.count));
                }
                break;
            case node_kind::binary: k = over(fk::binary(n.oper, n.count)); break;
            case node_kind::function: k = over(fk::function(modern_row(s, n), n.count)); break;
            case node_kind::parentheses: k = over(fk::parentheses(n.count)); break;
        }
    }
    if (!keys[root].ok) return false;
    key = keys[root].plain;
    return true;
}

const modern_function* modern_function_of(file_format f, std::uint8_t code) {
    static const modern_rows lotus_rows = modern_rows_for(file_format::wk1);
    static const modern_rows pryne_rows = modern_rows_for(file_format::pryne);
    static const modern_rows vemra_rows = modern_rows_for(file_format::vemra);
    const bool lotus = f == file_format::wks || f == file_format::wk1;
    const modern_rows& rows = lotus ? lotus_rows : f == file_format::pryne ? pryne_rows : vemra_rows;
    return rows[code];
}

// Ranges go through this function, but single cells call append_reference directly, so a change to
// the modern style of references has to cover both.
void append_modern_reference(std::string& out, const reference& r) { append_reference(out, r); }

}  // namespace sheet
