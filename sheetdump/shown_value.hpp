// The value a cell shows in the views.
#pragma once

#include <string>

#include "sheet/sheet.hpp"

namespace sheetdump {

// A cell's value as CSV and the grid show it, in UTF-8: a number's shortest
// text ("NA" and "ERR" for the special values), a label's text, a formula's
// stored value or, where none is stored, its text.
void append_cell_value(std::string& out, const sheet::sheet& s, const sheet::cell& c);

// A number as its display format shows it: "1,200.00", "$5.00", "12.5%",
// "1.50E+03", "05-Mar-89"; the shortest text for general and other formats
// and for dates out of the calendar's range.
void append_shown_value(std::string& out, double v, sheet::display_format f);

}  // namespace sheetdump
