#include "sheetdump/grid.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "formats/cell_names.hpp"

namespace sheetdump {

char* put_cell_address(char* at, unsigned column0, unsigned long row1) {
    at += formats::wide_column_letters(column0, at);
    return std::to_chars(at, at + 20, row1).ptr;
}

void append_cell_address(std::string& out, unsigned column0, unsigned long row1) {
    char text[cell_address_room];
    out.append(text, put_cell_address(text, column0, row1));
}

void append_reference(std::string& out, const sheet::reference& r) { append_cell_address(out, r.column, r.row); }

void append_range_text(std::string& out, const sheet::reference& a, const sheet::reference& b) {
    append_reference(out, a);
    out += "..";
    append_reference(out, b);
}

std::vector<std::uint32_t> grid_order(const sheet::sheet& s) {
    std::vector<std::uint32_t> order(s.cells.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const sheet::cell &x = s.cells[a], &y = s.cells[b];
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    std::vector<std::uint32_t> unique;
    unique.reserve(order.size());
    for (std::uint32_t i : order) {
        if (!unique.empty()) {
            const sheet::cell &p = s.cells[unique.back()], &c = s.cells[i];
            if (p.row == c.row && p.column == c.column) {
                unique.back() = i;
                continue;
            }
        }
        unique.push_back(i);
    }
    return unique;
}

}  // namespace sheetdump
