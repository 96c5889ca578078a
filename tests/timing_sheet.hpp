// The large worksheet that runs are timed and interrupted on: 8,192 rows of
// 80 columns (655,360 cells, about 13.5 MB), row by row as a Lotus file
// stores them. Each row holds labels, numbers with fractions and formulas
// that add two cells, so every kind of cell record is converted.
#pragma once

#include <cstdint>
#include <string>

#include "formats/lotus_records.hpp"
#include "tests/lotus_builder.hpp"

namespace test_support {

inline lotus_bytes timing_sheet(std::uint16_t rows = 8192, std::uint16_t columns = 80) {
    namespace lotus = formats::lotus;
    lotus_bytes w;
    w.reserve(static_cast<std::size_t>(rows) * columns * 21 + 64);
    lotus_bof(w);
    std::string text;
    for (std::uint16_t row = 0; row < rows; ++row) {
        for (std::uint16_t column = 0; column < columns; ++column) {
            switch (column % 8) {
                case 0:
                case 4:
                    text = "'row " + std::to_string(row + 1) + (column % 8 ? " c " : " col ") + std::to_string(column + 1);
                    lotus_label(w, column, row, text);
                    break;
                case 7: {
                    lotus_code code;  // the two cells to the left, added
                    code_cell(code, lotus::relative_word(column - 2, column), lotus::relative_word(row, row));
                    code_cell(code, lotus::relative_word(column - 1, column), lotus::relative_word(row, row));
                    code_op(code, lotus::op_add);
                    lotus_formula(w, column, row, code, row * 2.5);
                    break;
                }
                default:
                    lotus_number(w, column, row, row * 1.25 + column / 8.0);
            }
        }
    }
    lotus_eof(w);
    return w;
}

}  // namespace test_support
