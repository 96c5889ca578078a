// What a conversion kept of a sheet: the input file held against the output
// file, cell by cell (a cell of the input against the cell at its address in
// the output) and setting by setting. Each file is read once, cell by cell,
// without a model (a Lotus or Vemra file by a walk of its own made for the
// comparison, its formulas by the keys of their bytes): the input leaves a
// small record of each cell (its address, value, format, the hashes of its
// texts and the key of its formula's text), and each cell of the output is
// held against the record of its address as it is read; the formats, which
// hold by the sheets' defaults, are held last in one walk of the records.
// Only where a formula's key differs from its output's are the texts made,
// the input's in a second walk of the input for those cells alone.
//
// The rules, one for each kind of change; a cell that shows none of them is
// equal:
//   number    the same double (NaN equal to NaN); another double is rounded,
//             its relative change |out - in| / |in| (|out| when in is 0)
//             kept as the largest of the sheet.
//   label     the same text bytes (by a 64-bit hash); another text is
//             text_changed.
//   formula   its text in today's notation the same, else formula_changed;
//             where neither side has an equal today, the file's own texts
//             the same when both are of one notation (both Lotus, or both
//             Vemra, or both Pryne), and the part with no equal the same
//             when not;
//             a stored result the output has as well, the same double or
//             the same text (rounded, text_changed otherwise), and none
//             there is formula_value_dropped. A formula that comes back as
//             a label is formula_to_label, as a number formula_to_number.
//   link      the same file and reference texts, else text_changed.
//   any other type in the output (a number that became a label...) is
//             type_changed; nothing there (or a blank) is dropped, and a cell
//             the output holds where the input holds nothing is added.
//   format    numbers and formulas: the display format that holds for the
//             cell (its own, or the sheet's default) of the same kind and
//             decimals, else format_changed; labels: the same alignment. A
//             hidden cell that is not hidden in the output is shown_hidden
//             (and not format_changed).
//   protection  a cell is locked when its sheet is protected and, in a Lotus
//             sheet, its own protection bit is set (Vemra and Pryne cells
//             have none); every cell of the input, blanks too, locked the
//             same in the output (a cell the output lacks is locked as the
//             output's sheet is), else protection_changed.
//   names     a name of the input missing from the output is names_dropped,
//             one there over another range names_changed.
//   columns   a hidden column of the input not hidden in the output is
//             columns_shown.
//   settings  every setting both sheets hold, held the same: each that
//             differs is a line of settings_changed ("default format general
//             -> comma 2"); widths of columns are one line with their count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/sheet.hpp"

namespace sheet {

struct kept_counts {
    std::size_t cells = 0;  // cells of the input that hold something (blanks aside)
    std::size_t equal = 0;
    std::size_t rounded = 0;
    double max_relative_change = 0;
    std::size_t text_changed = 0;
    std::size_t format_changed = 0;
    std::size_t type_changed = 0;
    std::size_t formula_changed = 0;
    std::size_t formula_to_label = 0;
    std::size_t formula_to_number = 0;
    std::size_t formula_value_dropped = 0;
    std::size_t dropped = 0;
    std::size_t added = 0;
    std::size_t shown_hidden = 0;
    std::size_t columns_shown = 0;
    std::size_t protection_changed = 0;
    std::size_t names_dropped = 0;
    std::size_t names_changed = 0;
    std::vector<std::string> settings_changed;
};

// True when the output kept everything: every cell equal, nothing added, no
// setting, name or column changed.
bool kept_everything(const kept_counts& k);

// What one comparison leaves for the next: the record of each input cell
// and the formula texts, so that comparing file after file
// allocates once.
struct kept_cell {
    std::uint64_t key = 0;  // row, then column
    double value = 0;
    std::uint64_t text = 0;     // hash of a label's text, a formula's text result, a link's texts
    std::uint64_t formula = 0;  // key or hash of the formula's text (see formula above); the output's, once pending
    display_format format, out_format;
    cell_type type = cell_type::blank;
    cell_type out_type = cell_type::blank;
    alignment align = alignment::left, out_align = alignment::left;
    bool has_value = false, text_value = false, modern = false, unreadable = false;
    bool matched = false;  // the output has a cell at its address
    bool changed = false;  // a change of the cell itself was counted
    bool keyed = false;    // `formula` is the key of today's text (modern_formula_key), not its hash
    bool pending = false;  // the output's text differs from the key: the input's text is to be made
};

struct kept_scratch {
    std::vector<kept_cell> cells;     // in file order
    std::vector<std::uint32_t> slots;  // a table of their addresses, for a file out of row order
    std::string own, modern, missing;
    sheet tree;  // the tree of a formula the walk gave by its key, where its text is made
};

// Compares the file `in` with the file `out` by the rules above into `k`
// (cleared first); `written` gets the cells of the output that hold
// something.
void compare_files(formats::bytes_view in, formats::bytes_view out, kept_counts& k, std::size_t& written,
                   kept_scratch& scratch);

// Adds a sheet's counts to totals (the largest relative change of both
// kept; the settings lines left to the caller).
void add_counts(kept_counts& total, const kept_counts& k);

// The counts as one JSON object: {"cells":..,"equal":..,...,"settings_changed":[..]}.
void append_kept_json(std::string& out, const kept_counts& k);

// The kinds of change by their names in the JSON object and the summary,
// in the order both list them (cells, equal and the largest relative change
// aside).
struct kept_kind {
    std::string_view name;
    std::size_t kept_counts::*count;
};
inline constexpr auto kept_kinds = std::to_array<kept_kind>({
    {"rounded",               &kept_counts::rounded},
    {"text_changed",          &kept_counts::text_changed},
    {"format_changed",        &kept_counts::format_changed},
    {"type_changed",          &kept_counts::type_changed},
    {"formula_changed",       &kept_counts::formula_changed},
    {"formula_to_label",      &kept_counts::formula_to_label},
    {"formula_to_number",     &kept_counts::formula_to_number},
    {"formula_value_dropped", &kept_counts::formula_value_dropped},
    {"dropped",               &kept_counts::dropped},
    {"added",                 &kept_counts::added},
    {"shown_hidden",          &kept_counts::shown_hidden},
    {"columns_shown",         &kept_counts::columns_shown},
    {"protection_changed",    &kept_counts::protection_changed},
    {"names_dropped",         &kept_counts::names_dropped},
    {"names_changed",         &kept_counts::names_changed},
});

}  // namespace sheet
