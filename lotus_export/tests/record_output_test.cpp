// The fixed records with every byte, the settings they carry, the COLW1
// records and the cell records.
#include <gtest/gtest.h>

#include "export_test_support.hpp"
#include "formats/lotus_records.hpp"
#include "lotus_export/record_output.hpp"

namespace export_tests {
namespace {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;

bytes zeros(std::size_t n) { return bytes(n, 0); }
bytes undefined_ranges(int n) {
    bytes b;
    for (int i = 0; i < n; ++i) {
        bytes r = hex("FF FF 00 00 FF FF 00 00");
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}
bytes cat(std::initializer_list<bytes> parts) {
    bytes b;
    for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The seven blocks written out from the record tables, byte by byte.
bytes expected_templates() {
    bytes block1 = hex(
        "00 00 02 00 04 04"                          // BOF 0x0404
        "06 00 08 00 00 00 00 00 FF FF FF FF"        // RANGE
        "2F 00 01 00 01"                             // CALCCOUNT
        "02 00 01 00 FF"                             // CALCMODE automatic
        "03 00 01 00 00"                             // CALCORDER natural
        "04 00 01 00 00"                             // SPLIT
        "05 00 01 00 FF"                             // SYNC
        "07 00 1F 00 00 00 00 00 71 00 09 00 08 00 14 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 04 00 04 00 48 00 00");  // WINDOW1
    bytes block2 = cat({hex("18 00 19 00 00"), undefined_ranges(3),           // TABLE
                        hex("19 00 19 00"), undefined_ranges(3), hex("00"),   // QRANGE
                        hex("1A 00 08 00"), undefined_ranges(1),              // PRANGE
                        hex("30 00 01 00 00"),                                // UNFORMATTED
                        hex("1C 00 08 00"), undefined_ranges(1),              // FRANGE
                        hex("1B 00 08 00"), undefined_ranges(1),              // SRANGE
                        hex("1D 00 09 00"), undefined_ranges(1), hex("00"),   // KRANGE
                        hex("23 00 09 00"), undefined_ranges(1), hex("00"),   // KRANGE2
                        hex("20 00 10 00"), undefined_ranges(2),              // HRANGE
                        hex("24 00 01 00 00")});                              // PROTEC
    bytes block3 = cat({hex("25 00 F2 00"), zeros(242)});
    bytes block4 = cat({hex("26 00 F2 00"), zeros(242)});
    bytes block5 = cat({hex("27 00 28 00"), zeros(40)});
    bytes block6 = cat({hex("28 00 0A 00 04 00 4C 00 42 00 02 00 02 00"),     // MARGINS
                        hex("29 00 01 00 27"),                                // LABELFMT
                        hex("2A 00 10 00"), undefined_ranges(2)});            // TITLES
    bytes block7 = cat({hex("2D 00 B5 01"), undefined_ranges(13), hex("04 00 00 03 03 03 03 03 03"), zeros(320),
                        hex("71 71 01 00")});
    EXPECT_EQ(block1.size(), 78u);
    EXPECT_EQ(block2.size(), 150u);
    EXPECT_EQ(block6.size(), 39u);
    EXPECT_EQ(block7.size(), 441u);
    return cat({block1, block2, block3, block4, block5, block6, block7});
}

TEST(RecordTemplates, HoldEveryByteOfTheSevenBlocks) {
    bytes expected = expected_templates();
    ASSERT_EQ(expected.size(), 1244u);
    bytes actual(lotus_export::record_templates.begin(), lotus_export::record_templates.end());
    EXPECT_EQ(hex_of(actual), hex_of(expected));
}

TEST(RecordOutput, EmptySheetIsTheTemplatesWithItsSettingsThenEof) {
    conversion c = convert(vemra_without_names({}));
    ASSERT_TRUE(c.matched);
    EXPECT_EQ(c.log, "");
    bytes expected = expected_templates();
    // The default Vemra settings: format word 0x4002 (comma, 2 decimals),
    // width 10, margins left 8, right 72, page 66, top 3, bottom 3.
    expected[47 + 4] = 0xC2;
    expected[47 + 6] = 10;
    const std::size_t margins = 78 + 150 + 246 + 246 + 44 + 4;
    expected[margins + 0] = 8;
    expected[margins + 2] = 72;
    expected[margins + 4] = 66;
    expected[margins + 6] = 3;
    expected[margins + 8] = 3;
    // The end of RANGE, filled in last: no cells, so 0 and 0.
    std::fill(expected.begin() + 14, expected.begin() + 18, 0);
    bytes eof = hex("01 00 00 00");
    expected.insert(expected.end(), eof.begin(), eof.end());
    EXPECT_EQ(hex_of(c.out), hex_of(expected));
}

// A sheet with every setting away from its default.
test_support::vemra_sheet unusual_settings() {
    test_support::vemra_sheet s;
    auto& f = s.fixed;
    f[vemra::default_alignment] = 2;                              // centre
    formats::store_le16(&f[vemra::default_format], 0x0103);       // scientific, 3
    f[vemra::global_protection] = 1;
    formats::store_le16(&f[vemra::title_row], 5);
    f[vemra::title_row_count] = 2;
    f[vemra::title_column] = 3;
    f[vemra::title_column_count] = 4;
    f[vemra::default_column_width] = 12;
    f[vemra::right_margin] = 70;
    f[vemra::page_length] = 60;
    f[vemra::top_margin] = 5;
    f[vemra::bottom_margin] = 6;
    f[vemra::left_margin] = 7;
    f[vemra::recalculation] = 0;                                  // manual
    formats::store_le16(&f[vemra::iteration_count], 0x0305);     // low byte 5
    return s;
}

TEST(RecordOutput, SheetSettingsArePatchedIntoTheirRecords) {
    conversion c = convert(vemra_without_names(unusual_settings()));
    ASSERT_TRUE(c.matched);
    auto one = [&](std::uint16_t type) {
        auto list = records_of_type(c.out, type);
        EXPECT_EQ(list.size(), 1u) << "type " << type;
        return list.empty() ? bytes{} : list[0].body;
    };
    EXPECT_EQ(hex_of(one(lotus::record_calccount)), "05");
    EXPECT_EQ(hex_of(one(lotus::record_calcmode)), "00");
    EXPECT_EQ(hex_of(one(lotus::record_protec)), "01");
    EXPECT_EQ(hex_of(one(lotus::record_labelfmt)), "5e");
    EXPECT_EQ(hex_of(one(lotus::record_margins)), hex_of(hex("07 00 46 00 3C 00 05 00 06 00")));
    EXPECT_EQ(hex_of(one(lotus::record_window1)),
              hex_of(hex("00 00 00 00 93 00 0C 00 08 00 14 00 00 00 00 00"
                         "04 00 02 00 02 00 04 00 04 00 04 00 48 00 00")));
}

struct title_case {
    std::uint16_t title_row_word;
    std::uint8_t title_column;
    const char* window_titles;  // WINDOW1 bytes 16..23
};

TEST(RecordOutput, TitleRowIsTakenOnlyInsideTheLotusRows) {
    const title_case cases[] = {
        {0, 1, "04 00 00 00 00 00 00 00"},     // no title row: count and row stay 0
        {1, 1, "04 00 02 00 00 00 00 00"},
        {2048, 1, "04 00 02 00 00 00 ff 07"},
        {2049, 1, "04 00 00 00 00 00 00 00"},  // beyond the last Lotus row
        {5, 0, "04 00 02 00 ff 00 04 00"},     // title column 0 becomes 0xFF
    };
    for (const auto& tc : cases) {
        auto s = unusual_settings();
        formats::store_le16(&s.fixed[vemra::title_row], tc.title_row_word);
        s.fixed[vemra::title_column] = tc.title_column;
        conversion c = convert(vemra_without_names(s));
        auto w = records_of_type(c.out, lotus::record_window1);
        ASSERT_EQ(w.size(), 1u);
        bytes titles(w[0].body.begin() + 16, w[0].body.begin() + 24);
        EXPECT_EQ(hex_of(titles), hex_of(hex(tc.window_titles))) << "title row " << tc.title_row_word;
    }
}

TEST(RecordOutput, DefaultLabelAlignmentMapsThreeAndUpToLeft) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0, 0x27}, {1, 0x22}, {2, 0x5E}, {3, 0x27}, {7, 0x27}, {200, 0x27}};
    for (auto [alignment, prefix] : cases) {
        test_support::vemra_sheet s;
        s.fixed[vemra::default_alignment] = alignment;
        auto l = records_of_type(convert(vemra_without_names(s)).out, lotus::record_labelfmt);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].body.at(0), prefix) << int(alignment);
    }
}

// Any nonzero recalculation byte is automatic (0xFF), not the byte itself.
TEST(RecordOutput, RecalculationIsManualOnlyForZero) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0x00}, {1, 0xFF}, {2, 0xFF}, {0x80, 0xFF}, {0xFF, 0xFF}};
    for (auto [recalculation, mode] : cases) {
        test_support::vemra_sheet s;
        s.fixed[vemra::recalculation] = recalculation;
        auto m = records_of_type(convert(vemra_without_names(s)).out, lotus::record_calcmode);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].body.at(0), mode) << int(recalculation);
    }
}

TEST(RecordOutput, ColumnWidthsBecomeColw1RecordsRightAfterWindow1) {
    test_support::vemra_sheet s;
    s.fixed[vemra::column_widths + 0] = 15;     // column A
    s.fixed[vemra::column_widths + 1] = 0;      // 0 is the default too
    s.fixed[vemra::column_widths + 27] = 3;     // column AB
    s.fixed[vemra::column_widths + 253] = 200;  // column IT, the last one
    conversion c = convert(vemra_without_names(s));
    bytes expected = hex("08 00 03 00 00 00 0F  08 00 03 00 1B 00 03  08 00 03 00 FD 00 C8  18 00 19 00");
    bytes at78(c.out.begin() + 78, c.out.begin() + 78 + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(hex_of(at78), hex_of(expected));
    EXPECT_EQ(c.out.size(), 1244u + 21 + 4);
}

TEST(RecordOutput, EveryColumnWithAWidthFitsTheBuffer) {
    test_support::vemra_sheet s;
    for (unsigned col = 0; col < 254; ++col) s.fixed[vemra::column_widths + col] = 8;
    conversion c = convert(vemra_without_names(s));
    auto w = records_of_type(c.out, lotus::record_colw1);
    ASSERT_EQ(w.size(), 254u);
    EXPECT_EQ(hex_of(w[253].body), "fd 00 08");
}

TEST(RecordOutput, CellRecordsHaveTheirExactBytes) {
    test_support::vemra_sheet s;
    using test_support::append;
    append(s.cells, test_support::vemra_label(3, 2, "abc", vemra::align_right));             // B3
    append(s.cells, test_support::vemra_number(1, 1, "2.5", 0x0002));                         // A1
    append(s.cells, test_support::vemra_formula(2, 1, {0xA0, 40, 0x90, '1', 0x29, 0x00}));  // A2: MIRR
    conversion c = convert(vemra_without_names(s));
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(hex_of(whole_record(cells[0])), hex_of(hex("0F 00 0A 00 FF 01 00 02 00 22 61 62 63 00")));
    EXPECT_EQ(hex_of(whole_record(cells[1])),
              hex_of(cat({hex("0E 00 0D 00 82 00 00 00 00"), double_bytes(2.5)})));
    EXPECT_EQ(hex_of(whole_record(cells[2])),
              hex_of(cat({hex("0F 00 15 00 FF 00 00 01 00 27"), bytes{'C', 'A', 'N', 'N', 'O', 'T', ' ', 'C', 'O',
                                                                      'N', 'V', 'E', 'R', 'T', 0}})));
}

TEST(RecordOutput, RangeEndIsTheLargestColumnAndRowOverAllCells) {
    test_support::vemra_sheet s;
    using test_support::append;
    append(s.cells, test_support::vemra_number(5, 3, "1"));
    append(s.cells, test_support::vemra_number(2, 10, "1"));
    append(s.cells, test_support::vemra_number(901, 41, "1"));  // column 40, row 900 (0-based), last
    conversion c = convert(vemra_without_names(s));
    EXPECT_EQ(hex_of(bytes(c.out.begin() + 10, c.out.begin() + 18)), hex_of(hex("00 00 00 00 28 00 84 03")));
    EXPECT_EQ(hex_of(bytes(c.out.end() - 4, c.out.end())), "01 00 00 00");
}

}  // namespace
}  // namespace export_tests
