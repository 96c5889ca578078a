// A Lotus worksheet whose cells are stored column by column (as some writers
// do), put into the row-by-row order the importer reads, in memory.
#pragma once

#include <vector>

#include "formats/bytes.hpp"

namespace sheetconv {

// The worksheet with its cell records (INTEGER, NUMBER, LABEL, FORMULA)
// sorted by row, then column, as one block where the first of them stood;
// every other record keeps its place before or after that block, and the
// bytes from the EOF record on (or from a record cut short by the end of
// the file) stay as they are. Cells of the same position keep their order.
// Empty when the cells are in row order already, or there are none.
std::vector<formats::byte> cells_in_row_order(formats::bytes_view lotus);

}  // namespace sheetconv
