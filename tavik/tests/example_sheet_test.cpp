// The example worksheet the generator writes converts completely.
#include <gtest/gtest.h>

#include "formats/vemra_file.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace vemra = formats::vemra;
using namespace test_support;

TEST(ExampleSheet, GeneratorWritesASheetThatConvertsWithoutErrors) {
    temp_dir dir;
    auto made = run_program(program_path("make_example_sheet"), {"BUDGET.WK1"}, dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Both programs run with the temporary directory as their working directory, so the bare name
    // BUDGET.WK1 leads the converter to the generator's file, and its results land beside it.
    auto r = run_program(program_path("tavik"), {"BUDGET.WK1"}, dir.path);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_text(dir / "WKS2VMR.ERR"), "\r\nBUDGET.WK1:\r\nNo errors.");
    const bytes out = read_file(dir / "BUDGET.VMR");
    bool ok = false;
    auto cells = tavik_test::cells_of(out, &ok);
    // cells_of hands back an empty list when the cell list is broken, so the counts below mean
    // something only after this check, which also requires the end record to close the file.
    ASSERT_TRUE(ok);
    int labels = 0, numbers = 0, formulas = 0;
    for (const auto& c : cells) {
        labels += vemra::is_label(c.flags);
        numbers += vemra::is_number(c.flags);
        formulas += vemra::is_formula(c.flags);
    }
    EXPECT_EQ(labels, 14);
    EXPECT_EQ(numbers, 6);
    EXPECT_EQ(formulas, 9);
    EXPECT_EQ(out[vemra::column_widths], 16);     // column A
    EXPECT_EQ(out[vemra::default_column_width], 11);
    // Two names besides All: W = 24.
    const std::size_t names = vemra::position_base + tavik_test::pointer(out, vemra::p_range_names);
    // Pointer words hold file offsets less position_base, so the base is added back before the
    // word at the section's start is read.
    EXPECT_EQ(formats::load_le16(&out[names]), 24);

    // Without an argument it says how to use it and writes nothing.
    temp_dir empty;
    auto usage = run_program(program_path("make_example_sheet"), {}, empty.path);
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path));
}

}  // namespace
