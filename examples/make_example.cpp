// make_example_sheet OUTPUT.WK1: writes a small Lotus worksheet built here
// from code: a quarterly budget with labels of every alignment, integer and
// floating numbers in several formats, formulas (sums, an average, a
// rounded quotient, an absolute reference), column widths, a print header
// and footer, and two range names.
#include <cstdio>
#include <string>

#include "formats/lotus_records.hpp"
#include "tests/lotus_builder.hpp"

namespace {

namespace lotus = formats::lotus;
using namespace test_support;

constexpr std::uint8_t currency2 = lotus::format_byte(true, lotus::format_currency, 2);
constexpr std::uint8_t fixed0 = lotus::format_byte(true, lotus::format_fixed, 0);
constexpr std::uint8_t percent1 = lotus::format_byte(true, lotus::format_percent, 1);

// A relative reference from the cell (own_column, own_row) to (column, row).
void relative_cell(lotus_code& code, unsigned column, unsigned row, unsigned own_column, unsigned own_row) {
    code_cell(code, lotus::relative_word(column, own_column), lotus::relative_word(row, own_row));
}

lotus_code row_total(unsigned row) {  // +Bn+Cn, in column D
    lotus_code code;
    relative_cell(code, 1, row, 3, row);
    relative_cell(code, 2, row, 3, row);
    code_op(code, lotus::op_add);
    return code;
}

lotus_code column_function(std::uint8_t function, unsigned column, unsigned own_row) {  // @SUM(X2..X4)
    lotus_code code;
    code_range(code, lotus::relative_word(column, column), lotus::relative_word(1, own_row),
               lotus::relative_word(column, column), lotus::relative_word(3, own_row));
    code_function(code, function, 1);
    return code;
}

lotus_bytes make_sheet() {
    const double rent = 1200, food_q1 = 310.5, food_q2 = 295.25, travel_q1 = 80, travel_q2 = 125;
    const double total_q1 = rent + food_q1 + travel_q1;
    const double total_q2 = rent + food_q2 + travel_q2;
    const double total = total_q1 + total_q2;

    lotus_bytes w;
    lotus_bof(w);
    lotus_record(w, lotus::record_range, {0, 0, 0, 0, 3, 0, 7, 0});
    lotus_window window;
    window.format = lotus::format_general;
    window.column_width = 11;
    lotus_window1(w, window);
    lotus_colw1(w, 0, 16);
    lotus_byte_record(w, lotus::record_calcmode, lotus::calc_automatic);
    lotus_name(w, "EXPENSES", 1, 1, 2, 3);
    lotus_name(w, "TOTAL", 3, 5, 3, 5);
    lotus_page_text(w, lotus::record_header, "Household budget|@|Page #");
    lotus_page_text(w, lotus::record_footer, "Figures in dollars, 100% estimated");
    lotus_margins(w, 4, 76, 66, 2, 2);

    // Row 1: headings, one of each alignment.
    lotus_label(w, 0, 0, "'Item");
    lotus_label(w, 1, 0, "^Q1");
    lotus_label(w, 2, 0, "^Q2");
    lotus_label(w, 3, 0, "\"Total");
    // Rows 2-4: the items.
    lotus_label(w, 0, 1, "'Rent");
    lotus_integer(w, 1, 1, 1200, currency2);
    lotus_integer(w, 2, 1, 1200, currency2);
    lotus_formula(w, 3, 1, row_total(1), rent * 2, currency2);
    lotus_label(w, 0, 2, "'Food");
    lotus_number(w, 1, 2, food_q1, currency2);
    lotus_number(w, 2, 2, food_q2, currency2);
    lotus_formula(w, 3, 2, row_total(2), food_q1 + food_q2, currency2);
    lotus_label(w, 0, 3, "'Travel");
    lotus_number(w, 1, 3, travel_q1, currency2);
    lotus_number(w, 2, 3, travel_q2, currency2);
    lotus_formula(w, 3, 3, row_total(3), travel_q1 + travel_q2, currency2);
    // Row 5: a rule across the sheet.
    for (unsigned column = 0; column < 4; ++column) lotus_label(w, static_cast<std::uint16_t>(column), 4, "\\-");
    // Row 6: the sums.
    lotus_label(w, 0, 5, "'Sum");
    lotus_formula(w, 1, 5, column_function(lotus::fn_sum, 1, 5), total_q1, currency2);
    lotus_formula(w, 2, 5, column_function(lotus::fn_sum, 2, 5), total_q2, currency2);
    lotus_formula(w, 3, 5, column_function(lotus::fn_sum, 3, 5), total, currency2);
    // Row 7: the average per item and the quarterly mean, rounded.
    lotus_label(w, 0, 6, "'Average");
    lotus_formula(w, 1, 6, column_function(lotus::fn_avg, 1, 6), total_q1 / 3, currency2);
    {
        lotus_code code;  // @ROUND(D6/2,0)
        relative_cell(code, 3, 5, 3, 6);
        code_integer(code, 2);
        code_op(code, lotus::op_divide);
        code_integer(code, 0);
        code_function(code, lotus::fn_round);
        lotus_formula(w, 3, 6, code, static_cast<double>(static_cast<long>(total / 2 + 0.5)), fixed0);
    }
    // Row 8: the share of rent in the total, with an absolute reference.
    lotus_label(w, 0, 7, "'Share of rent");
    {
        lotus_code code;  // +D2/$D$6
        relative_cell(code, 3, 1, 3, 7);
        code_cell(code, 3, 5);
        code_op(code, lotus::op_divide);
        lotus_formula(w, 3, 7, code, rent * 2 / total, percent1);
    }
    lotus_eof(w);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make_example_sheet OUTPUT.WK1\n", stderr);
        return 2;
    }
    const lotus_bytes sheet = make_sheet();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(sheet.data(), 1, sheet.size(), f) == sheet.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
