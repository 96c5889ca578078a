// Vemra range names to NAME records.
#include <gtest/gtest.h>

#include "export_test_support.hpp"
#include "formats/lotus_records.hpp"

namespace export_tests {
namespace {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;

std::vector<record> names_of(const conversion& c) { return records_of_type(c.out, lotus::record_name); }

// A NAME body: the 16-byte field, then the four words.
bytes name_body(const std::string& name, const char* range_words) {
    bytes b(16, 0);
    std::copy(name.begin(), name.end(), b.begin());
    bytes r = hex(range_words);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

TEST(RangeNames, NoNamesGiveNoRecordsAndNoMessage) {
    conversion c = convert(vemra_without_names({}));
    EXPECT_TRUE(names_of(c).empty());
    EXPECT_EQ(c.log, "");
    EXPECT_FALSE(c.errors_logged);
}

TEST(RangeNames, EachEntryBecomesANameRecordInIndexOrder) {
    test_support::vemra_sheet s;
    s.names.push_back({"TOTAL", 200, 201, 2, 3});
    s.names.push_back({"ABCDEFGHIJKLMNOPQRST", 1, 1, 1, 1});  // 20 characters
    s.names.push_back({"Z", 0, 3000, 0, 255});               // row 0, column 0, row beyond the sheet
    s.names.push_back({"big", 2048, 2049, 254, 254});
    s.cells = test_support::vemra_label(1, 1, "cells follow");
    conversion c = convert(test_support::build_vemra(s));
    auto names = names_of(c);
    ASSERT_EQ(names.size(), 5u);
    // "All": rows 1..9999, columns 1..254.
    EXPECT_EQ(hex_of(names[0].body), hex_of(name_body("All", "00 00 00 00 FD 00 FF 07")));
    EXPECT_EQ(hex_of(names[1].body), hex_of(name_body("TOTAL", "01 00 C7 00 02 00 C8 00")));
    EXPECT_EQ(hex_of(names[2].body), hex_of(name_body("ABCDEFGHIJKLMNO", "00 00 00 00 00 00 00 00")));
    EXPECT_EQ(hex_of(names[3].body), hex_of(name_body("Z", "FF 00 FF 07 FE 00 FF 07")));
    EXPECT_EQ(hex_of(names[4].body), hex_of(name_body("big", "FD 00 FF 07 FD 00 FF 07")));
    // They stand right after WINDOW1 (no column widths here), 28 bytes each.
    EXPECT_EQ(names[0].offset, 78u);
    EXPECT_EQ(names[4].offset, 78u + 4 * 28);
    EXPECT_EQ(cell_records(c.out).size(), 1u);
    EXPECT_EQ(c.log, "");
}

TEST(RangeNames, SeventyThreeNamesFitAndTheRestIsWarnedAbout) {
    for (int count : {73, 74, 80}) {
        test_support::vemra_sheet s;
        for (int i = 1; i < count; ++i)  // "All" is the first
            s.names.push_back({"N" + std::to_string(i), static_cast<std::uint16_t>(i),
                               static_cast<std::uint16_t>(i), 1, 1});
        s.cells = test_support::vemra_number(1, 1, "1");
        conversion c = convert(test_support::build_vemra(s));
        auto names = names_of(c);
        ASSERT_EQ(names.size(), 73u) << count;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(names[72].body.data())), "N72");
        EXPECT_EQ(cell_records(c.out).size(), 1u);
        if (count == 73) {
            EXPECT_EQ(c.log, "");
        } else {
            EXPECT_EQ(c.log, "Warning: range names overflow, some range names not converted") << count;
            EXPECT_TRUE(c.errors_logged);
        }
    }
}

TEST(RangeNames, ABlockOfNegativeSizeHoldsNoNames) {
    test_support::vemra_sheet s;
    s.names.push_back({"TOTAL", 1, 2, 1, 1});
    s.cells = test_support::vemra_number(1, 1, "1");
    bytes f = test_support::build_vemra(s);
    set_pointer(f, vemra::p_tag, pointer(f, vemra::p_range_names));  // P8 = P9: size -2
    conversion c = convert(f);
    EXPECT_TRUE(names_of(c).empty());
    EXPECT_EQ(c.log, "");
    EXPECT_EQ(cell_records(c.out).size(), 1u);
}

TEST(RangeNames, TextsBeyondTheBlockReadAsZeros) {
    test_support::vemra_sheet s;
    s.names.push_back({"FAR", 1, 1, 1, 1});
    bytes f = test_support::build_vemra(s);
    const std::size_t block = 32 + pointer(f, vemra::p_range_names);
    // The second entry's text offset points past the block, and "All" loses
    // its end bit: the bytes after the block (the tag "VEMRA") are not read.
    formats::store_le16(&f[block + 2 + 8 + 6], 0x4000);
    const std::size_t all_text = block + 2 + 16;
    ASSERT_EQ(f[all_text + 2], 'l' | 0x80);
    f[all_text + 2] = 'l';
    // All's text runs on into FAR's and the closing 00; the 15 bytes stop at
    // the end bit of "FAR".
    conversion c = convert(f);
    auto names = names_of(c);
    ASSERT_EQ(names.size(), 2u);
    bytes field0(names[0].body.begin(), names[0].body.begin() + 16);
    EXPECT_EQ(hex_of(field0), hex_of(bytes{'A', 'l', 'l', 'F', 'A', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    bytes field1(names[1].body.begin(), names[1].body.begin() + 16);
    EXPECT_EQ(hex_of(field1), hex_of(bytes(16, 0)));
}

TEST(RangeNames, NameWithoutEndBitStopsAtTheBlockEnd) {
    // The Pryne importer's "All" 00 00: no end bit, the rest of the field 0.
    test_support::vemra_sheet s;
    bytes f = test_support::build_vemra(s);
    const std::size_t all_text = 32 + pointer(f, vemra::p_range_names) + 2 + 8;
    f[all_text + 2] = 'l';
    conversion c = convert(f);
    auto names = names_of(c);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(hex_of(names[0].body), hex_of(name_body("All", "00 00 00 00 FD 00 FF 07")));
}

}  // namespace
}  // namespace export_tests
