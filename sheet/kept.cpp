#include "sheet/kept.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "sheet/formula_text.hpp"
#include "sheet/json_text.hpp"
#include "sheet/number_text.hpp"
#include "sheet/reader_support.hpp"
#include "sheet/text_hash.hpp"

namespace sheet {

namespace {

constexpr std::uint64_t address_key(std::uint32_t row, std::uint16_t column) {
    return (static_cast<std::uint64_t>(row) << 16) | column;
}

std::uint64_t joined(std::uint64_t a, std::uint64_t b) { return a ^ (b + 0x9e3779b97f4a7c15u + (a << 6) + (a >> 2)); }

bool same_double(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

double relative_change(double in, double out) {
    if (!std::isfinite(in) || !std::isfinite(out)) return HUGE_VAL;
    const double base = in != 0 ? std::fabs(in) : std::fabs(out);
    return std::fabs(out - in) / base;
}

bool lotus_format(file_format f) { return f == file_format::wks || f == file_format::wk1; }

// Formulas of one notation: both Lotus, or both of the same other format.
bool same_notation(file_format a, file_format b) { return lotus_format(a) ? lotus_format(b) : a == b; }

// The display format that holds for a cell of format `f` in a sheet whose
// default is `sheet_default` (as effective_format takes it), in one step
// for every cell.
display_format default_of(const sheet& s) {
    cell c;
    return effective_format(s, c);
}
display_format shown_format(display_format sheet_default, display_format f) {
    if (f.kind != format_kind::sheet_default) return f;
    sheet_default.is_protected = f.is_protected;
    return sheet_default;
}

// Which cells of a sheet are locked: none, all, or (a protected Lotus
// sheet) those of their own protection bit.
struct locking {
    bool everywhere = false;  // the sheet is protected
    bool by_cell = false;     // ... and its cells carry the bit
};
locking locking_of(const sheet& s) {
    const bool on = s.settings.protection.value_or(false);
    return {on, on && lotus_format(s.format)};
}
bool locked(locking l, display_format own) { return l.everywhere && (!l.by_cell || own.is_protected); }

bool shown_alike(display_format a, display_format b) { return a.kind == b.kind && a.decimals == b.decimals; }

// The hash of a formula's text: today's where it has one (`modern` set),
// else the file's own where both files write formulas in one notation, else
// the name of the part that has no equal today.
std::uint64_t formula_hash(const sheet& s, std::uint32_t root, bool one_notation, bool& modern, kept_scratch& x) {
    x.modern.clear();
    x.missing.clear();
    modern = append_modern_formula(x.modern, s, root, x.missing);
    if (modern) return hash_of(x.modern);
    if (!one_notation) return hash_of(x.missing);
    x.own.clear();
    append_formula_text(x.own, s, root);
    return hash_of(x.own);
}

// The record of one cell, its texts and formula aside.
kept_cell bare_record_of(const checked_cell& c) {
    kept_cell r;
    r.key = address_key(c.row, c.column);
    r.value = c.value;
    r.format = c.format;
    r.type = c.type;
    r.align = c.align;
    r.has_value = c.has_value;
    r.text_value = c.text_value;
    r.unreadable = c.unreadable;
    return r;
}

// The hash of a label's text, a formula's text result or a link's texts.
std::uint64_t text_hash(const checked_cell& c) {
    if (c.type == cell_type::link) return joined(hash_of(c.link_file), hash_of(c.link_reference));
    if (c.type == cell_type::label || c.text_value) return hash_of(c.text);
    return 0;
}

// The key of a cell's formula: the walk's, or made from its tree.
bool key_of(const sheet& s, const checked_cell& c, std::uint64_t& key) {
    if (c.keyed) {
        key = c.key;
        return true;
    }
    return c.formula != no_formula && modern_formula_key(s, c.formula, key);
}

// A readable formula's tree: its own in the walk's sheet, or one read now
// from the code of a formula the walk gave by its key alone.
struct formula_tree {
    const sheet& s;
    std::uint32_t root;
};
formula_tree tree_of(const sheet& s, const checked_cell& c, kept_scratch& x) {
    if (c.formula != no_formula) return {s, c.formula};
    x.tree.format = s.format;
    if (lotus_format(s.format)) return {x.tree, read_lotus_formula(x.tree, c.code, c.row, c.column)};
    return {x.tree, read_vemra_formula(x.tree, c.code)};
}

// The whole record of a cell of the input: a formula of today's notation
// by the key of its text, any other by the hash of its text.
kept_cell record_of(const sheet& s, const checked_cell& c, bool one_notation, kept_scratch& x) {
    kept_cell r = bare_record_of(c);
    r.text = text_hash(c);
    if (c.formula != no_formula || c.keyed) {
        r.keyed = key_of(s, c, r.formula);
        if (r.keyed) {
            r.modern = true;
        } else {
            const formula_tree t = tree_of(s, c, x);
            r.formula = formula_hash(t.s, t.root, one_notation, r.modern, x);
        }
    }
    return r;
}

// What changed of a cell of the input that holds something (a) in the cell
// of the output at its address (b), its format aside.
void compare_cell(kept_cell& a, const kept_cell& b, kept_counts& k) {
    auto mark = [&](std::size_t& count) {
        ++count;
        a.changed = true;
    };
    auto values = [&] {
        if (same_double(a.value, b.value)) return;
        mark(k.rounded);
        k.max_relative_change = std::max(k.max_relative_change, relative_change(a.value, b.value));
    };
    switch (a.type) {
        case cell_type::number:
            if (b.type == cell_type::number) values();
            else mark(k.type_changed);
            break;
        case cell_type::label:
            if (b.type != cell_type::label) mark(k.type_changed);
            else if (a.text != b.text) mark(k.text_changed);
            break;
        case cell_type::formula:
            if (b.type == cell_type::label) {
                mark(k.formula_to_label);
            } else if (b.type == cell_type::number) {
                mark(k.formula_to_number);
                if (a.has_value && !a.text_value) values();
            } else if (b.type != cell_type::formula) {
                mark(k.type_changed);
            } else {
                if (a.modern != b.modern || a.unreadable != b.unreadable) {
                    mark(k.formula_changed);
                } else if (a.keyed && !b.keyed) {
                    // The output's text against the input's key: the
                    // input's text is made once the output is read.
                    a.formula = b.formula;
                    a.pending = true;
                } else if (a.formula != b.formula) {
                    mark(k.formula_changed);
                }
                if (a.has_value || a.text_value) {
                    if (!b.has_value && !b.text_value) mark(k.formula_value_dropped);
                    else if (a.text_value != b.text_value) mark(k.type_changed);
                    else if (!a.text_value) values();
                    else if (a.text != b.text) mark(k.text_changed);
                }
            }
            break;
        case cell_type::link:
            if (b.type != cell_type::link) mark(k.type_changed);
            else if (a.text != b.text) mark(k.text_changed);
            break;
        case cell_type::blank: break;
    }
}

struct walk {
    kept_scratch& x;
    kept_counts& k;
    bool one_notation;
    std::size_t next = 0;  // where the output's next cell is looked for first
    std::size_t pending = 0;  // formulas of the input whose text is still to be made
    std::size_t written = 0;  // cells of the output that hold something
};

void visit_input(void* context, const sheet& s, const checked_cell& c) {
    walk& w = *static_cast<walk*>(context);
    w.x.cells.push_back(record_of(s, c, w.one_notation, w.x));
}

constexpr std::uint32_t no_slot = 0xFFFFFFFF;

std::size_t slot_of(std::uint64_t key, std::size_t size) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (size - 1);
}

// The record of the input for address `key` not matched yet (the first of
// the file's order), or null.
kept_cell* record_at(walk& w, std::uint64_t key) {
    std::vector<kept_cell>& cells = w.x.cells;
    if (!w.x.slots.empty()) {
        const std::size_t size = w.x.slots.size();
        for (std::size_t at = slot_of(key, size); w.x.slots[at] != no_slot; at = (at + 1) & (size - 1)) {
            kept_cell& r = cells[w.x.slots[at]];
            if (r.key == key && !r.matched) return &r;
        }
        return nullptr;
    }
    std::size_t i = w.next;
    if (i >= cells.size() || cells[i].key != key)
        i = static_cast<std::size_t>(
            std::lower_bound(cells.begin(), cells.end(), key, [](const kept_cell& r, std::uint64_t v) { return r.key < v; }) -
            cells.begin());
    while (i < cells.size() && cells[i].key == key && cells[i].matched) ++i;
    if (i >= cells.size() || cells[i].key != key) return nullptr;
    w.next = i + 1;
    return &cells[i];
}

// A cell of the output: held against the record of its address, its texts
// and formula taken only where the record's comparison looks at them.
void visit_output(void* context, const sheet& s, const checked_cell& c) {
    walk& w = *static_cast<walk*>(context);
    w.written += c.type != cell_type::blank;
    kept_cell* a = record_at(w, address_key(c.row, c.column));
    if (!a) {
        w.k.added += c.type != cell_type::blank;
        return;
    }
    a->matched = true;
    a->out_format = c.format;
    a->out_type = c.type;
    if (a->type == cell_type::blank) {
        w.k.added += c.type != cell_type::blank;
        return;
    }
    if (c.type == cell_type::blank) return;  // dropped
    if (a->type == cell_type::number && c.type == cell_type::number) {
        // Most cells: a number held as a number.
        if (!same_double(a->value, c.value)) {
            ++w.k.rounded;
            a->changed = true;
            w.k.max_relative_change = std::max(w.k.max_relative_change, relative_change(a->value, c.value));
        }
        return;
    }
    kept_cell b = bare_record_of(c);
    if (a->type == c.type) b.text = text_hash(c);
    if (a->type == cell_type::formula && c.type == cell_type::formula && (c.formula != no_formula || c.keyed)) {
        // Keys alike, texts alike; where they differ (or the input's
        // formula has none) the texts decide.
        b.keyed = a->keyed && key_of(s, c, b.formula) && b.formula == a->formula;
        if (b.keyed) {
            b.modern = true;
        } else {
            const formula_tree t = tree_of(s, c, w.x);
            b.formula = formula_hash(t.s, t.root, w.one_notation, b.modern, w.x);
        }
    }
    compare_cell(*a, b, w.k);
    w.pending += a->pending;
    if (a->type == cell_type::label && b.type == cell_type::label) a->out_align = b.align;
}


// The second walk of the input, for the formulas whose keys differ from
// their output's: their texts made and held against the output's.
struct pending_walk {
    walk& w;
    std::size_t at = 0;  // the record of the cell visited
};

void visit_pending(void* context, const sheet& s, const checked_cell& c) {
    pending_walk& p = *static_cast<pending_walk*>(context);
    if (p.at >= p.w.x.cells.size()) return;
    kept_cell& r = p.w.x.cells[p.at++];
    if (!r.pending) return;
    bool modern = false;
    const formula_tree t = tree_of(s, c, p.w.x);
    const std::uint64_t h = formula_hash(t.s, t.root, p.w.one_notation, modern, p.w.x);
    if (modern != r.modern || h != r.formula) {
        ++p.w.k.formula_changed;
        r.changed = true;
    }
}

// How each cell of the input is shown and locked in the output, once both
// sheets' defaults are known; the equal cells counted.
void compare_formats(const sheet& in, const sheet& out, walk& w) {
    kept_counts& k = w.k;
    const display_format in_default = default_of(in), out_default = default_of(out);
    const locking in_locks = locking_of(in), out_locks = locking_of(out);
    for (kept_cell& a : w.x.cells) {
        const bool present = a.matched && a.out_type != cell_type::blank;
        if (locked(in_locks, a.format) != (a.matched ? locked(out_locks, a.out_format) : out_locks.everywhere)) {
            ++k.protection_changed;
            a.changed = true;
        }
        if (a.type == cell_type::blank) continue;
        ++k.cells;
        if (!present) {
            ++k.dropped;
            continue;
        }
        const display_format f = shown_format(in_default, a.format), g = shown_format(out_default, a.out_format);
        const bool label = a.type == cell_type::label, out_label = a.out_type == cell_type::label;
        if (f.kind == format_kind::hidden && g.kind != format_kind::hidden) {
            ++k.shown_hidden;
            a.changed = true;
        } else if (label && out_label ? a.align != a.out_align : !label && !out_label && !shown_alike(f, g)) {
            ++k.format_changed;
            a.changed = true;
        }
        k.equal += !a.changed;
    }
}

// ---- settings ----

void setting_line(kept_counts& k, std::string_view what, const std::string& from, const std::string& to) {
    std::string line(what);
    line += ' ';
    line += from;
    line += " -> ";
    line += to;
    k.settings_changed.push_back(std::move(line));
}

std::string on_off(bool v) { return v ? "on" : "off"; }

// A text setting as a JSON string, so that a line shows where it begins and ends.
std::string quoted(const std::string& v) {
    std::string s;
    append_json_string(s, v);
    return s;
}

struct number_setting {
    std::string_view name;
    std::optional<unsigned> sheet_settings::*value;
};
// The settings of a count, in the order the lines list them.
constexpr auto number_settings = std::to_array<number_setting>({
    {"default width",   &sheet_settings::default_width},
    {"iteration count", &sheet_settings::iteration_count},
    {"margin left",     &sheet_settings::margin_left},
    {"margin right",    &sheet_settings::margin_right},
    {"margin top",      &sheet_settings::margin_top},
    {"margin bottom",   &sheet_settings::margin_bottom},
    {"page length",     &sheet_settings::page_length},
    {"title rows",      &sheet_settings::title_rows},
    {"title columns",   &sheet_settings::title_columns},
});

struct text_setting {
    std::string_view name;
    std::optional<std::string> sheet_settings::*value;
};
constexpr auto text_settings = std::to_array<text_setting>({
    {"recalculation order", &sheet_settings::recalculation_order},
    {"header",              &sheet_settings::header},
    {"footer",              &sheet_settings::footer},
    {"setup",               &sheet_settings::setup},
});

unsigned width_of(const sheet_settings& st, std::uint16_t column) {
    for (const column_width& w : st.widths)
        if (w.column == column) return w.width;
    return st.default_width.value_or(0);
}

void compare_settings(const sheet& in, const sheet& out, kept_counts& k) {
    const sheet_settings& a = in.settings;
    const sheet_settings& b = out.settings;
    if (a.default_format_word && b.default_format_word) {
        display_format fa = a.default_format, fb = b.default_format;
        if (fa.kind == format_kind::sheet_default) fa.kind = format_kind::general;
        if (fb.kind == format_kind::sheet_default) fb.kind = format_kind::general;
        if (!shown_alike(fa, fb)) setting_line(k, "default format", display_format_text(fa), display_format_text(fb));
    }
    if (a.label_alignment && b.label_alignment && *a.label_alignment != *b.label_alignment)
        setting_line(k, "label alignment", std::string(alignment_name(*a.label_alignment)),
                     std::string(alignment_name(*b.label_alignment)));
    if (a.protection && b.protection && *a.protection != *b.protection)
        setting_line(k, "protection", on_off(*a.protection), on_off(*b.protection));
    if (a.automatic_recalculation && b.automatic_recalculation &&
        *a.automatic_recalculation != *b.automatic_recalculation)
        setting_line(k, "automatic recalculation", on_off(*a.automatic_recalculation),
                     on_off(*b.automatic_recalculation));
    for (const number_setting& n : number_settings) {
        const auto& va = a.*n.value;
        const auto& vb = b.*n.value;
        if (va && vb && *va != *vb) setting_line(k, n.name, std::to_string(*va), std::to_string(*vb));
    }
    for (const text_setting& t : text_settings) {
        const auto& va = a.*t.value;
        const auto& vb = b.*t.value;
        if (va && vb && *va != *vb) setting_line(k, t.name, quoted(*va), quoted(*vb));
    }
    // The widths of the columns either sheet gives a width of its own.
    std::size_t widths = 0;
    for (const column_width& w : a.widths) widths += w.width != width_of(b, w.column);
    for (const column_width& w : b.widths)
        widths += width_of(a, w.column) != w.width &&
                  std::none_of(a.widths.begin(), a.widths.end(), [&](const column_width& x) { return x.column == w.column; });
    if (widths) k.settings_changed.push_back(std::to_string(widths) + (widths == 1 ? " column width" : " column widths"));
    for (std::uint16_t column : a.hidden_columns)
        k.columns_shown += std::find(b.hidden_columns.begin(), b.hidden_columns.end(), column) == b.hidden_columns.end();
}

void compare_names(const sheet& in, const sheet& out, kept_counts& k) {
    if (in.names.empty()) return;
    std::vector<const range_name*> theirs;
    theirs.reserve(out.names.size());
    for (const range_name& n : out.names) theirs.push_back(&n);
    auto by_name = [](const range_name* x, const range_name* y) { return x->name < y->name; };
    std::stable_sort(theirs.begin(), theirs.end(), by_name);
    auto same_place = [](const reference& x, const reference& y) { return x.row == y.row && x.column == y.column; };
    for (const range_name& n : in.names) {
        const auto at = std::lower_bound(theirs.begin(), theirs.end(), &n, by_name);
        if (at == theirs.end() || (*at)->name != n.name) ++k.names_dropped;
        else if (!same_place((*at)->first, n.first) || !same_place((*at)->last, n.last)) ++k.names_changed;
    }
}

// A cell of the general reader as the check's walks give it.
struct general_walk {
    const checked_visitor& v;
};
void visit_general(void* context, const sheet& s, const cell& c) {
    const checked_visitor& v = static_cast<general_walk*>(context)->v;
    checked_cell k;
    k.row = c.row;
    k.column = c.column;
    k.type = c.type;
    k.align = c.align;
    k.has_value = c.has_value;
    k.text_value = c.text_value;
    k.unreadable = c.formula_unreadable;
    k.format = c.format;
    k.formula = c.formula;
    k.value = c.value;
    k.text = text_of(s, c.text);
    if (c.type == cell_type::link) {
        k.link_file = text_of(s, link_file_of(s, c));
        k.link_reference = text_of(s, link_reference_of(s, c));
    }
    v.visit(v.context, s, k);
}

// Each cell of the file to `v`: Lotus and Vemra files by the check's own
// walks, a Pryne file by its reader.
void walk_cells(sheet& s, formats::bytes_view file, const checked_visitor& v) {
    switch (detect_format(file)) {
        case file_format::wks:
        case file_format::wk1: walk_lotus_cells(s, file, v); return;
        case file_format::vemra: walk_vemra_cells(s, file, v); return;
        case file_format::pryne: {
            general_walk g{v};
            cell_counter counter{0, visit_general, &g};
            read_pryne_into(s, file, &counter);
            return;
        }
        case file_format::unknown: return;
    }
}

}  // namespace

bool kept_everything(const kept_counts& k) {
    if (k.equal != k.cells || !k.settings_changed.empty()) return false;
    for (const kept_kind& kind : kept_kinds)
        if (k.*kind.count != 0) return false;
    return true;
}

void compare_files(formats::bytes_view in, formats::bytes_view out, kept_counts& k, std::size_t& written,
                   kept_scratch& x) {
    k = kept_counts{};
    x.cells.clear();
    walk w{x, k, same_notation(detect_format(in), detect_format(out))};
    sheet in_sheet, out_sheet;
    walk_cells(in_sheet, in, {visit_input, &w});
    auto by_key = [](const kept_cell& a, const kept_cell& b) { return a.key < b.key; };
    // A sheet stored out of row order: its records found by a table of
    // their addresses instead.
    x.slots.clear();
    if (!std::is_sorted(x.cells.begin(), x.cells.end(), by_key)) {
        std::size_t size = 16;
        while (size < 2 * x.cells.size()) size *= 2;
        x.slots.assign(size, no_slot);
        for (std::uint32_t i = 0; i < x.cells.size(); ++i) {
            std::size_t at = slot_of(x.cells[i].key, size);
            while (x.slots[at] != no_slot) at = (at + 1) & (size - 1);
            x.slots[at] = i;
        }
    }
    walk_cells(out_sheet, out, {visit_output, &w});
    written = w.written;
    if (w.pending) {
        sheet again;
        pending_walk p{w};
        walk_cells(again, in, {visit_pending, &p});
    }
    compare_formats(in_sheet, out_sheet, w);
    compare_settings(in_sheet, out_sheet, k);
    compare_names(in_sheet, out_sheet, k);
}

void add_counts(kept_counts& total, const kept_counts& k) {
    total.cells += k.cells;
    total.equal += k.equal;
    for (const kept_kind& kind : kept_kinds) total.*kind.count += k.*kind.count;
    total.max_relative_change = std::max(total.max_relative_change, k.max_relative_change);
}

void append_kept_json(std::string& out, const kept_counts& k) {
    out += "{\"cells\":" + std::to_string(k.cells) + ",\"equal\":" + std::to_string(k.equal);
    for (std::size_t i = 0; i < kept_kinds.size(); ++i) {
        out += ",\"";
        out += kept_kinds[i].name;
        out += "\":";
        out += std::to_string(k.*kept_kinds[i].count);
        if (i == 0) {
            // The largest relative change beside the count of rounded values.
            out += ",\"max_relative_change\":";
            char number[32];
            const double v = k.max_relative_change;
            if (std::isfinite(v)) out.append(number, write_number(number, v));
            else out += "null";
        }
    }
    out += ",\"settings_changed\":[";
    for (std::size_t i = 0; i < k.settings_changed.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, k.settings_changed[i]);
    }
    out += "]}";
}

}  // namespace sheet
