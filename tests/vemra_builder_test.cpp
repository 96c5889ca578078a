#include "tests/vemra_builder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace formats::vemra;

// The empty sheet of the Lotus importer: 764 bytes with P3 = 718.
TEST(VemraBuilder, EmptySheetHasTheLotusImporterLayout) {
    auto f = test_support::build_vemra({});
    ASSERT_EQ(f.size(), 764u);
    auto word = [&](std::size_t k) { return formats::load_le16(&f[pointer_offset(k)]); };
    EXPECT_EQ(word(p_cell_list), 718);
    EXPECT_EQ(word(p_first_cell), 725);
    EXPECT_EQ(word(p_end), 732);
    EXPECT_EQ(word(p_end_plus_one), 733);
    EXPECT_EQ(word(p_text_section_1), 656);
    EXPECT_EQ(word(p_range_names), 666);
    EXPECT_EQ(word(p_tag), 680);
    EXPECT_EQ(formats::load_le16(&f[first_cell_word]), 725);
}

}  // namespace
