// What each view may write for the bytes it is given: at most a stated
// factor times the file's size and a constant, over the files that cost the
// most for their size; the sparse CSV grid of far cells and the repeats of a
// label on the page.
#include <gtest/gtest.h>

#include <string>

#include "sheetdump/dump.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/worst_sheets.hpp"

namespace {

using test_support::bytes;

// The bounds as the README states them.
struct view_bound {
    sheetdump::view v;
    const char* name;
    std::size_t per_byte;
    std::size_t constant;
};
constexpr view_bound view_bounds[] = {
    {sheetdump::view::text, "text", 8, 64 << 10},
    {sheetdump::view::json, "json", 16, 64 << 10},
    {sheetdump::view::csv, "csv", 32, 256 << 10},
    {sheetdump::view::html, "html", 32, 64 << 10},
};

std::size_t output_size(const bytes& file, sheetdump::view v) {
    std::size_t size = 0;
    std::string err;
    sheetdump::dump_bytes(file, "worst", v, [&](std::string_view block) { size += block.size(); }, err);
    return size;
}

class OutputBound : public ::testing::TestWithParam<test_support::worst_case_row> {};

TEST_P(OutputBound, EveryViewWithinItsFactorOfTheFile) {
    // Small and large, so that the constant does not hide a factor.
    for (std::size_t size : {std::size_t{4} << 10, std::size_t{1} << 20}) {
        const bytes file = test_support::build_worst_case(GetParam().kind, size);
        for (const auto& b : view_bounds) {
            SCOPED_TRACE(b.name);
            EXPECT_LE(output_size(file, b.v), b.per_byte * file.size() + b.constant) << file.size() << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WorstCases, OutputBound, ::testing::ValuesIn(test_support::worst_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the CSV grid ----

std::string csv_of(const bytes& file) {
    std::string out, err;
    sheetdump::dump_bytes(file, "f", sheetdump::view::csv, [&](std::string_view b) { out += b; }, err);
    return out;
}

TEST(CsvGrid, FarCellsMakeASparseGridWithEveryRowInItsPlace) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 255, 0, "'far");  // IV1
    test_support::lotus_number(w, 1, 2, 3);        // B3
    test_support::lotus_number(w, 0, 65535, 4);    // A65536
    test_support::lotus_eof(w);
    const std::string csv = csv_of(w);
    EXPECT_EQ(csv.substr(0, 255 + 3 + 2), std::string(255, ',') + "far\r\n");
    EXPECT_EQ(csv.substr(255 + 5, 6), "\r\n,3\r\n") << "an empty line, then B3 ends at its cell";
    EXPECT_EQ(csv.size(), 260 + 2 + 4 + 2 * (65536 - 4) + 3);
    EXPECT_EQ(csv.substr(csv.size() - 5), "\r\n4\r\n");
}

TEST(CsvGrid, AGridOfCellsCloseTogetherStaysRectangular) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_number(w, 3, 0, 1);  // D1
    test_support::lotus_number(w, 0, 4, 2);  // A5
    test_support::lotus_eof(w);
    EXPECT_EQ(csv_of(w), ",,,1\r\n,,,\r\n,,,\r\n,,,\r\n2,,,\r\n");
}

// ---- repeated labels on the page ----

std::string page_of(const bytes& file) {
    std::string out, err;
    sheetdump::dump_bytes(file, "f", sheetdump::view::html, [&](std::string_view b) { out += b; }, err);
    return out;
}

struct repeat_case {
    const char* name;
    const char* label;
    std::uint8_t width;
    std::string fill;  // what the page shows in the cell
};

TEST(PageRepeats, ALabelFillsItsColumnInNoMoreThan255BytesOfThePage) {
    const repeat_case cases[] = {
        {"dashes fill the column", "\\-", 9, std::string(9, '-')},
        {"a pair as often as it fits", "\\=-", 9, "=-=-=-=-"},
        {"escapes in a narrow column all shown", "\\&", 9, [] {
             std::string s;
             for (int i = 0; i < 9; ++i) s += "&amp;";
             return s;
         }()},
        {"escapes in a wide column cut to 255 bytes", "\\&", 255, [] {
             std::string s;
             for (int i = 0; i < 51; ++i) s += "&amp;";
             return s;
         }()},
        {"a text wider than its column once", "\\abcdef", 3, "abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes w;
        test_support::lotus_bof(w);
        test_support::lotus_colw1(w, 0, c.width);
        test_support::lotus_label(w, 0, 0, c.label);
        test_support::lotus_eof(w);
        const std::string page = page_of(w);
        EXPECT_NE(page.find("class=\"label repeat\">" + c.fill + "</td>"), std::string::npos) << page;
    }
}

}  // namespace
