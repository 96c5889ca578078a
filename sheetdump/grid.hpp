// Where the cells stand: their addresses as the views write them, and the
// order of the grid the CSV and HTML views lay them out in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/sheet.hpp"

namespace sheetdump {

// Column letters and the 1-based row: "A1", "IV8192", "AAA3" past ZZ.
void append_cell_address(std::string& out, unsigned column0, unsigned long row1);
// The same written at `at`, which has room for cell_address_room bytes;
// returns its end.
constexpr std::size_t cell_address_room = 16 + 20;
char* put_cell_address(char* at, unsigned column0, unsigned long row1);
void append_reference(std::string& out, const sheet::reference& r);
// "A1..B3" for names, the same in every view.
void append_range_text(std::string& out, const sheet::reference& a, const sheet::reference& b);

// The cells' indexes sorted by row, then column; where records name one
// address more than once, the last of them stands.
std::vector<std::uint32_t> grid_order(const sheet::sheet& s);

}  // namespace sheetdump
