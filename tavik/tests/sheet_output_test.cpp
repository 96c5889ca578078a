// The Vemra writer: the header with its positions, the cell records, the
// closing step, and the saved defaults.
#include "tavik/sheet_output.hpp"

#include <gtest/gtest.h>

#include "formats/lotus_records.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
using namespace test_support;
using tavik_test::cells_of;
using tavik_test::convert;
using tavik_test::pointer;
using tavik_test::sheet;

std::string hex(const std::string& h) { return to_hex(from_hex(h)); }

TEST(SheetOutput, EmptySheetByteForByte) {
    auto c = convert(sheet({}));
    EXPECT_EQ(c.result, formats::run_reason::converted);
    EXPECT_EQ(c.log, "No errors.");
    const bytes& f = c.output;
    ASSERT_EQ(f.size(), 764u);

    // The fixed part: the defaults, with the pointer words and the
    // first-cell word filled in.
    bytes fixed(vemra::default_fixed_area.begin(), vemra::default_fixed_area.end());
    const std::uint16_t pointers[20] = {733, 732, 725, 718, 710, 702, 694, 686, 680, 666,
                                        665, 664, 663, 662, 661, 660, 659, 658, 657, 656};
    for (int k = 0; k < 20; ++k) formats::store_le16(&fixed[32 + 2 * k], pointers[k]);
    formats::store_le16(&fixed[588], 725);
    EXPECT_EQ(to_hex(bytes(f.begin(), f.begin() + 688)), to_hex(fixed));

    EXPECT_EQ(to_hex(bytes(f.begin() + 688, f.end())),
              hex("00 00 00 00 00 00 00 00  00 00"                  // text sections 1..8, footer, header
                  " 08 00 01 00 01 0F 27 FE 00 00  41 6C EC 00"     // range names: All
                  " 56 45 4D 52 41 00"                              // VEMRA
                  " 00 00 00 FF FF FF 02 00  00 00 00 FF FF FF 07 00"
                  " 00 00 00 FF FF FF 0F FF  00 00 00 FF FF FF 01 00"  // tables 1..4
                  " 07 00 00 00 00 07 00"                           // start record
                  " 00 00 FF FF FF 07 00"));                        // end record
}

TEST(SheetOutput, DefaultsOfTheFixedArea) {
    // Spot checks of the default image against the layout, so that a wrong
    // default shows up here and not only as a differing byte above.
    auto f = convert(sheet({})).output;
    ASSERT_EQ(f.size(), 764u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 23), "TARV V 2.00 Spreadsheet");
    EXPECT_EQ(to_hex(bytes(f.begin() + 72, f.begin() + 91)),
              hex("00 00 02 40 00 00 00 00 00 01 00 00 01 00 01 00 00 01 00"));
    EXPECT_EQ(f[91], 10);
    EXPECT_EQ(f[92], 0xFF);
    EXPECT_EQ(f[345], 0xFF);
    EXPECT_EQ(to_hex(bytes(f.begin() + 346, f.begin() + 366)),
              hex("00 00 01 00 01 00 00 00 01 00 01 00 00 00 48 42 03 03 08 01"));
    EXPECT_EQ(f[378], 1);
    EXPECT_EQ(f[505], 0x90);
    EXPECT_EQ(to_hex(bytes(f.begin() + 506, f.begin() + 527)),
              hex("00 00 00 00 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00"));
    EXPECT_EQ(to_hex(bytes(f.begin() + 551, f.begin() + 560)), hex("00 00 01 00 01 00 01 01 00"));
    EXPECT_EQ(to_hex(bytes(f.begin() + 569, f.begin() + 588)),
              hex("00 00 00 00 00 00 F0 3F  00  00 00 00 00 00 00 F0 3F  00  01"));
    EXPECT_EQ(f[686], 0);
    EXPECT_EQ(f[687], 0);
}

TEST(SheetOutput, PadByteBeforeAnOddCellList) {
    // A one-character footer makes the position after table 4 odd (719).
    bytes r;
    lotus_page_text(r, lotus::record_footer, "x");
    auto f = convert(sheet(r)).output;
    EXPECT_EQ(pointer(f, vemra::p_cell_list), 720);
    EXPECT_EQ(f[32 + 719], 0x90);
    EXPECT_EQ(pointer(f, vemra::p_range_table_4), 711);
    EXPECT_EQ(f.size(), 766u);
    bool ok = false;
    cells_of(f, &ok);
    EXPECT_TRUE(ok);
    // Two characters: even again, no pad.
    bytes q;
    lotus_page_text(q, lotus::record_footer, "xy");
    auto g = convert(sheet(q)).output;
    EXPECT_EQ(pointer(g, vemra::p_cell_list), 720);
    EXPECT_EQ(g[32 + 719], 0x00);  // the last byte of table 4
}

TEST(SheetOutput, EndWordsCountTheCells) {
    bytes r;
    lotus_number(r, 0, 0, 1.5);
    lotus_label(r, 1, 0, "'abc");
    lotus_code code;
    code_cell(code, 0, 0);
    lotus_formula(r, 2, 0, code);
    auto f = convert(sheet(r)).output;
    auto cells = cells_of(f);
    ASSERT_EQ(cells.size(), 3u);
    std::size_t total = 0;
    for (const auto& c : cells) total += c.length;
    EXPECT_EQ(total, 14u + 12u + 24u);
    const auto p3 = pointer(f, vemra::p_cell_list);
    EXPECT_EQ(pointer(f, vemra::p_end), p3 + 14 + total);
    EXPECT_EQ(pointer(f, vemra::p_end_plus_one), p3 + 15 + total);
    EXPECT_EQ(pointer(f, vemra::p_first_cell), p3 + 7);
    EXPECT_EQ(formats::load_le16(&f[588]), p3 + 7);
    EXPECT_EQ(pointer(f, vemra::p_end) + 32u, f.size());
}

TEST(SheetOutput, LargeSheetKeepsTheLowBitsOfTheEndWords) {
    // 30,000 numbers of 14-byte records: a cell list far beyond 65,535 bytes.
    bytes r;
    for (std::uint16_t row = 0; row < 1000; ++row)
        for (std::uint16_t column = 0; column < 30; ++column) lotus_integer(r, column, row, 100);
    auto c = convert(sheet(r));
    EXPECT_EQ(c.log, "No errors.");
    bool ok = false;
    auto cells = cells_of(c.output, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(cells.size(), 30000u);
    EXPECT_EQ(cells.back().row, 1000);
    EXPECT_EQ(cells.back().column, 30);
    const std::uint64_t end = c.output.size() - 32;
    EXPECT_EQ(pointer(c.output, vemra::p_end), end & 0xFFFF);
    EXPECT_EQ(pointer(c.output, vemra::p_end_plus_one), (end + 1) & 0xFFFF);
    EXPECT_EQ(pointer(c.output, vemra::p_cell_list), 718);
}

TEST(SheetOutput, DefaultsAreRestoredAfterEveryConversion) {
    bytes r;
    lotus_window window;
    window.format = 0x12;
    window.column_width = 20;
    lotus_window1(r, window);
    lotus_colw1(r, 0, 3);
    lotus_name(r, "ONE", 0, 0, 0, 0);
    lotus_page_text(r, lotus::record_header, "head");
    lotus_number(r, 0, 0, 1.0);
    bytes out_of_order = r;
    lotus_number(out_of_order, 0, 0, 2.0);

    const bytes empty = convert(sheet({})).output;
    tavik::conversion c;
    for (const bytes* input : {&r, &out_of_order}) {
        bytes first, second;
        const bytes worksheet = sheet(*input);
        formats::byte_source in1 = formats::source_from_memory(worksheet);
        formats::byte_sink out1 = formats::sink_to_memory(first);
        tavik::convert_stream(c, in1, out1);
        const bytes blank = sheet({});
        formats::byte_source in2 = formats::source_from_memory(blank);
        formats::byte_sink out2 = formats::sink_to_memory(second);
        EXPECT_EQ(tavik::convert_stream(c, in2, out2), formats::run_reason::converted);
        EXPECT_EQ(to_hex(second), to_hex(empty));
        EXPECT_FALSE(c.saved);
    }
}

TEST(SheetOutput, PositionsFollowTheSectionSizes) {
    tavik::settings_store s;
    auto p = tavik::compute_positions(s);
    EXPECT_EQ(p.text_sections[0], 656);
    EXPECT_EQ(p.text_sections[9], 665);
    EXPECT_EQ(p.range_names, 666);
    EXPECT_EQ(p.tag, 680);
    EXPECT_EQ(p.range_tables[3], 710);
    EXPECT_FALSE(p.pad);
    EXPECT_EQ(p.cell_list, 718);
    s.header[0] = 'h';
    s.index_end = 17;  // one more entry
    s.text_length = 5;
    p = tavik::compute_positions(s);
    EXPECT_EQ(p.range_names, 667);
    EXPECT_EQ(p.tag, 667 + 18 + 6);
    EXPECT_TRUE(p.pad);  // 667 + 24 + 6 + 32 = 729
    EXPECT_EQ(p.cell_list, 730);
}

}  // namespace
