// The ways sheetdump shows a sheet: plain text, JSON, CSV and an HTML page,
// each from the sheet model to bytes in memory (no file-system calls, so the
// browser build can use them as they are), and the XLSX workbook, which
// libxlsxwriter writes to a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sheet/sheet.hpp"

namespace sheetdump {

// Where a writer hands its output on, a block of about a megabyte at a time.
using chunk_sink = std::function<void(std::string_view)>;

// `name` is the file name the output mentions. Each writer gives its output
// to a sink block by block, or whole as a string.
void write_text(const sheet::sheet& s, std::string_view name, const chunk_sink& sink);
void write_json(const sheet::sheet& s, std::string_view name, const chunk_sink& sink);
// The CSV grid spans columns A to IV at most; cells beyond (a damaged column
// word) are left out of it, and counted by csv_cells_left_out.
constexpr unsigned csv_columns = 256;
void write_csv(const sheet::sheet& s, const chunk_sink& sink);
std::size_t csv_cells_left_out(const sheet::sheet& s);
void write_html(const sheet::sheet& s, std::string_view name, const chunk_sink& sink);
std::string write_text(const sheet::sheet& s, std::string_view name);
std::string write_json(const sheet::sheet& s, std::string_view name);
std::string write_csv(const sheet::sheet& s);
std::string write_html(const sheet::sheet& s, std::string_view name);

// True when this build can write XLSX workbooks.
bool xlsx_available();
// Writes the workbook to `path`; false with a message when it cannot.
bool write_xlsx(const sheet::sheet& s, const std::string& path, std::string& error);

// ---- pieces the writers share (and the tests use) ----

// Texts of the files are single bytes; shown as the characters of ISO 8859-1
// in UTF-8.
void append_utf8(std::string& out, std::string_view bytes);
void append_json_string(std::string& out, std::string_view bytes);
// A cell's value as CSV and the grid shows it: a number's shortest text, a
// label's text, a formula's stored value or, where none is stored, its text.
void append_cell_value(std::string& out, const sheet::sheet& s, const sheet::cell& c);
// A number as its display format shows it: "1,200.00", "$5.00", "12.5%",
// "1.50E+03", "05-Mar-89"; the shortest text for general and other formats.
void append_shown_value(std::string& out, double v, sheet::display_format f);
void append_uint(std::string& out, unsigned long v);
// Column letters and the 1-based row: "A1", "IV8192".
void append_cell_address(std::string& out, unsigned column0, unsigned long row1);
// "A1..B3" for names, the same in every format.
void append_range_text(std::string& out, const sheet::reference& a, const sheet::reference& b);

}  // namespace sheetdump
