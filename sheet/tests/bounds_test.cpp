// The bound of the model's memory (a damage where a file's formulas would
// take more, what was read before kept), the count of cells without a
// model, and records whose repeats cost nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/lotus_records.hpp"
#include "sheet/reader_support.hpp"
#include "sheet/sheet.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"
#include "tests/worst_sheets.hpp"

namespace {

using test_support::bytes;
namespace lotus = formats::lotus;

std::size_t holding_something(const sheet::sheet& s) {
    return static_cast<std::size_t>(
        std::count_if(s.cells.begin(), s.cells.end(), [](const sheet::cell& c) { return c.type != sheet::cell_type::blank; }));
}

// ---- the memory bound ----

class MemoryBound : public ::testing::TestWithParam<test_support::worst_case_row> {};

TEST_P(MemoryBound, TheModelStaysWithinItsBoundAndStopsWithADamageWhereItIsMet) {
    const bytes file = test_support::build_worst_case(GetParam().kind, 2 << 20);
    const sheet::sheet s = sheet::read_sheet(file);
    // The bound is checked between records: one record's worth past it at most.
    EXPECT_LE(sheet::model_cost(s), sheet::model_budget(file.size()) + 64 * 65536);
    if (s.damage) {
        EXPECT_NE(s.damage->message.find("times the file's size in memory"), std::string::npos) << s.damage->message;
        // Met, not merely neared: the model read before the damage fills it.
        EXPECT_GT(sheet::model_cost(s) + 64 * 65536, sheet::model_budget(file.size()));
        EXPECT_LT(s.damage->offset, file.size());
        ASSERT_FALSE(s.cells.empty());
        EXPECT_LT(s.cells.back().offset, s.damage->offset);
    }
}

INSTANTIATE_TEST_SUITE_P(WorstCases, MemoryBound, ::testing::ValuesIn(test_support::worst_cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MemoryBound, FormulasOfOneByteTokensMeetItAndCellsOfRealSheetsDoNot) {
    const bytes negations = test_support::build_worst_case(test_support::worst_case::lotus_negations, 2 << 20);
    ASSERT_TRUE(sheet::read_sheet(negations).damage);
    for (auto kind : {test_support::worst_case::lotus_blanks, test_support::worst_case::vemra_labels})
        EXPECT_FALSE(sheet::read_sheet(test_support::build_worst_case(kind, 2 << 20)).damage);
}

TEST(MemoryBound, ASmallFileIsNeverRefused) {
    // A few kilobytes of the costliest formulas stay inside the allowance.
    const bytes file = test_support::build_worst_case(test_support::worst_case::vemra_negated, 16 << 10);
    const sheet::sheet s = sheet::read_sheet(file);
    EXPECT_FALSE(s.damage) << s.damage->message;
    EXPECT_GT(s.nodes.size(), file.size());
}

// ---- the count of cells ----

bytes lotus_mixed(bool damaged) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_number(w, 0, 0, 2.5);
    test_support::lotus_blank(w, 1, 0);
    test_support::lotus_label(w, 2, 0, "'text");
    test_support::lotus_code code;
    test_support::code_integer(code, 4);
    test_support::lotus_formula(w, 3, 0, code, 4.0);
    test_support::lotus_record(w, lotus::record_string, test_support::lotus_cell_start(3, 0, 0xFF));
    test_support::lotus_formula(w, 4, 0, {0xFE}, 0.0, 0xFF, false);  // code that forms no tree
    test_support::lotus_integer(w, 5, 0, 7);
    if (damaged) {
        test_support::lotus_record_with_length(w, lotus::record_number, 200, {1, 2});
    } else {
        test_support::lotus_eof(w);
    }
    return w;
}

bytes vemra_mixed(bool damaged) {
    test_support::vemra_sheet v;
    test_support::append(v.cells, test_support::vemra_number(1, 1, "7"));
    test_support::append(v.cells, test_support::vemra_label(2, 1, "x"));
    test_support::append(v.cells, test_support::vemra_formula(3, 1, {0x91, '1', 0x91, '2', 0x00}));
    if (damaged) v.cells.insert(v.cells.end(), {0x40, 0x00, 0x01});  // a record longer than the file
    return test_support::build_vemra(v);
}

bytes pryne_mixed(bool damaged) {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_add_label(b, 1, 1, "P");
    test_support::pryne_add_label(b, 2, 1, "Q");
    bytes f = test_support::pryne_file_bytes(b);
    if (damaged) f.resize(f.size() - 4);
    return f;
}

struct count_case {
    const char* name;
    bytes file;
};

TEST(CellCount, TheWalkCountsWhatTheModelHolds) {
    std::vector<count_case> cases = {
        {"lotus", lotus_mixed(false)},  {"lotus damaged", lotus_mixed(true)}, {"vemra", vemra_mixed(false)},
        {"vemra damaged", vemra_mixed(true)}, {"pryne", pryne_mixed(false)},   {"pryne damaged", pryne_mixed(true)},
        {"not a sheet", {0x50, 0x4B, 0x03, 0x04}},
    };
    for (const auto& r : test_support::worst_cases)
        if (r.kind != test_support::worst_case::lotus_negations && r.kind != test_support::worst_case::lotus_sums &&
            r.kind != test_support::worst_case::vemra_negated)
            cases.push_back({r.name.data(), test_support::build_worst_case(r.kind, 64 << 10)});
    if (const auto dir = test_support::samples_dir())
        for (const auto& e : std::filesystem::directory_iterator(*dir))
            if (e.path().extension() != ".md") cases.push_back({"sample", test_support::read_file(e.path())});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::sheet s = sheet::read_sheet(c.file);
        EXPECT_EQ(sheet::count_cells_holding_something(c.file), holding_something(s));
    }
    EXPECT_EQ(sheet::count_cells_holding_something(lotus_mixed(false)), 5u) << "all but the blank";
}

TEST(CellCount, FilesPastTheMemoryBoundAreCountedWhole) {
    // The count keeps no model, so no bound stops it.
    const bytes file = test_support::build_worst_case(test_support::worst_case::lotus_negations, 2 << 20);
    const sheet::sheet s = sheet::read_sheet(file);
    ASSERT_TRUE(s.damage);
    EXPECT_GT(sheet::count_cells_holding_something(file), s.cells.size());
}

// ---- repeated records ----

TEST(RepeatedRecords, AColumnHiddenByManyRecordsIsHiddenOnce) {
    bytes w;
    test_support::lotus_bof(w);
    bytes first(lotus::hidcol1_size, 0), second(lotus::hidcol1_size, 0);
    first[0] = 0x05;   // A and C
    second[0] = 0x06;  // B and C
    for (int i = 0; i < 3; ++i) test_support::lotus_record(w, lotus::record_hidcol1, first);
    test_support::lotus_record(w, lotus::record_hidcol1, second);
    test_support::lotus_eof(w);
    const sheet::sheet s = sheet::read_sheet(w);
    EXPECT_EQ(s.settings.hidden_columns, (std::vector<std::uint16_t>{0, 2, 1}));
}

}  // namespace
