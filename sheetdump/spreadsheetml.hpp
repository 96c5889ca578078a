// The XLSX workbook of a sheet, written as SpreadsheetML parts in a zip
// (zip_container.hpp) to a sink, block by block: the worksheet's rows in
// grid order as they are made, so that neither the worksheet's XML nor the
// zip is ever whole in memory.
//
// What the workbook holds: numbers as the shortest text that reads back as
// the same double; labels with their alignment; formulas in today's
// notation with their stored value as the cached result (a number, a text
// as t="str", an error as t="e"); where a formula has no equal today, its
// stored value alone and a note that says why. ERR is the error #VALUE!,
// NA is #N/A. The display formats as number formats (the dates and times
// of the 1900 date system, which counts the serial numbers as 1-2-3 does;
// hidden as ";;;"; +/-, text and general as General); the Lotus protection
// bit (a cell whose bit is clear is unlocked) and the sheet's protection;
// column widths, hidden columns, range names (made valid, workbook_names),
// notes, header, footer and margins. Every workbook is marked to be
// recalculated when it is opened.
//
// No file-system call: the browser build writes to memory with it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "sheet/sheet.hpp"
#include "sheetdump/chunks.hpp"
#include "sheetdump/zip_container.hpp"

namespace sheetdump {

// What the workbook could not hold as the sheet has it.
struct workbook_report {
    std::size_t texts_cut = 0;          // cut to the characters a cell or a note holds
    std::size_t formulas_too_long = 0;  // longer than a formula of today: their value
    std::size_t names_renamed = 0;      // range names under another name (workbook_names)
    // Of the cells that hold something, for a report of what the workbook
    // kept (not said on standard error): those the worksheet holds (one
    // past its grid, or at an address a later record names again, it
    // leaves out); of them, those it holds changed: a formula with no
    // equal today or one that cannot be read (the value in the cell, the
    // formula in its note: `formulas_without_equal`), one longer than a
    // formula of today, or a text of the cell cut (`cell_texts_cut`).
    std::size_t cells_written = 0;
    std::size_t cells_changed = 0;
    std::size_t formulas_without_equal = 0;
    std::size_t cell_texts_cut = 0;
    bool header_cut = false, footer_cut = false;
};

// The most characters of a formula today's spreadsheets take.
constexpr std::size_t workbook_formula_limit = 8192;

// What the writer keeps from one workbook to the next, for a caller that
// writes many: the zip's scratch (its block, deflate states and the parts
// every workbook has, packed once), the worksheet's block, the styles'
// table and the texts each cell is made in.
struct workbook_buffers;
struct workbook_scratch {
    zip_scratch zip;
    std::unique_ptr<workbook_buffers> buffers;

    workbook_scratch();
    ~workbook_scratch();
    workbook_scratch(workbook_scratch&&) noexcept;
    workbook_scratch& operator=(workbook_scratch&&) noexcept;
};

// Writes the workbook to `sink`; false when it is larger than a zip's
// 32-bit records hold (what went to the sink is then no whole workbook).
// The same bytes with a scratch as without.
bool write_workbook(const sheet::sheet& s, const chunk_sink& sink, zip_packing packing, workbook_report& report);
bool write_workbook(const sheet::sheet& s, const chunk_sink& sink, zip_packing packing, workbook_report& report,
                    workbook_scratch& scratch);
// The workbook whole, in memory.
std::string workbook_bytes(const sheet::sheet& s, zip_packing packing, workbook_report& report);

// The lines for standard error of what the workbook could not hold, each
// begun with `head` ("sheetdump: NAME: ").
std::string workbook_report_lines(const workbook_report& r, std::string_view head);

// The number format of a display format ("0.00", "dd-mmm-yy", ";;;");
// empty for General.
std::string workbook_number_format(sheet::display_format f);

// A width of characters as the workbook's column width: the width of that
// many digits of the default font and the padding of a column, in 1/256
// of a digit.
double workbook_column_width(unsigned characters);

}  // namespace sheetdump
