// The Vemra sheet the export tests hand to sornel and quenby, and what a
// Lotus reader must find in the worksheet made from it: every cell with its
// value, label text and prefix, format byte and formula, the column widths,
// the print texts and margins, the settings and the range names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "tests/interop/peers.hpp"

namespace interop {

enum class expected_kind { number, label, formula };

struct expected_cell {
    cell_pos pos;                   // 0-based, as the Lotus file holds it
    expected_kind kind = expected_kind::number;
    std::string what;               // what the case is about, for failure messages
    double value = 0;               // number, or the formula's stored value
    formats::byte format = 0xFF;    // Lotus format byte (labels: 0xFF)
    char prefix = '\'';             // label prefix
    std::string text;               // label text after the prefix
    std::string libwps_formula;     // formula as wks2csv -F shows it (its rows count its heading line)
    std::string sheetjs_formula;    // formula as SheetJS shows it; empty where SheetJS shows none
    bool sheetjs_garbles = false;   // SheetJS shows it, wrongly (TRUE or FALSE after other operands)
};

struct expected_name {
    std::string name;
    std::uint16_t first_column, first_row, last_column, last_row;
};

struct export_sheet {
    std::vector<formats::byte> vemra;     // the Vemra file
    std::vector<expected_cell> cells;     // in the order of the Vemra cell list
    formats::byte default_width = 0;
    std::map<std::uint16_t, formats::byte> column_widths;  // 0-based column -> characters
    std::string header, footer;           // Lotus texts ('#' page, '@' date)
    std::array<std::uint16_t, 5> margins{};  // left, right, page length, top, bottom
    formats::byte label_prefix = '\'';
    formats::byte default_format = 0xFF;
    formats::byte calc_mode = 0xFF, calc_count = 1, protection = 0;
    std::vector<expected_name> names;     // in the order of the Vemra name index
    std::array<std::uint16_t, 2> extent{};  // largest column, largest row
    unsigned formulas_by_function = 0;    // cells made to use each function-table entry
    bool libwps_refuses = false;          // a column width more than 10 columns past the last cell
};

export_sheet build_export_sheet();
// A sheet of random cells (numbers in every text form, labels with every
// alignment, formulas of random shape over the whole function table), random
// widths, print texts and names, from a seed.
export_sheet build_random_export_sheet(unsigned long seed, unsigned most_rows);

// The Vemra function codes of the exporters' function table, in its order.
const std::vector<unsigned>& exporter_function_codes();

}  // namespace interop
