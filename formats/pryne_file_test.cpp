/*
 * Pins down the bytes of a Pryne worksheet and the operations that edit one in memory, by
 * comparing them with literal offsets and hex strings. The image tests revolve around the nine
 * section offsets, which run from the end of the file downwards: an edit is made, sections_of
 * reads the offsets back, and slice cuts out the bytes that should have moved or stayed. Each test
 * fills its own buffer or builder, so nothing mutable is shared and the order of tests does not
 * matter. The remaining tests hold the function numbering, item tags and settings map to fixed
 * rules.
 */
#include "formats/pryne_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "formats/vemra_file.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"

namespace {

using namespace formats;
using namespace formats::pryne;
using test_support::from_hex;
using test_support::to_hex;

// Slots count from 1, not 0. Slot 1 holds the end of the file and later slots hold lower or equal
// offsets, so the expected lists below read from the back of the file to the front.
std::vector<unsigned> sections_of(bytes_view image) {
    std::vector<unsigned> s;
    for (unsigned slot = 1; slot <= section_count; ++slot) s.push_back(static_cast<unsigned>(section_offset(image, slot)));
    return s;
}

// The range is half open: slice(s, 0, 2) gives bytes 0 and 1. Nothing is checked here, so the
// caller must keep from <= to <= b.size().
test_support::bytes slice(bytes_view b, std::size_t from, std::size_t to) {
    return test_support::bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(PryneEmptySheet, MatchesTheTableRowByRow) {
    const bytes_view s = empty_sheet;
    ASSERT_EQ(s.size(), 237u);
    EXPECT_EQ(to_hex(slice(s, 0, 2)), to_hex(from_hex("00 ED")));
    // Built from a pair of iterators because the 17 characters are not taken to end in a NUL; they
    // occupy bytes 2 to 18.
    EXPECT_EQ(std::string(s.begin() + 2, s.begin() + 19), "Pryne Spreadsheet");
    EXPECT_EQ(to_hex(slice(s, 39, 41)), to_hex(from_hex("00 1B")));
    // The section table: nine offsets of two bytes, high byte first. 00 ED is 237, the file
    // length, and the last, 00 C4, is 196, where the variable part begins.
    EXPECT_EQ(to_hex(slice(s, 41, 59)),
              to_hex(from_hex("00 ED 00 EC 00 E5 00 DE 00 D6 00 CE 00 C6 00 C5 00 C4")));
    EXPECT_EQ(to_hex(slice(s, 59, 76)),
              to_hex(from_hex("00 00 02 40 00 00 01 00 01 00 00 00 01 00 01 00 00")));
    EXPECT_EQ(s[76], 0x09);
    EXPECT_EQ(to_hex(slice(s, 77, 103)), to_hex(test_support::bytes(26, 0xFF)));
    EXPECT_EQ(to_hex(slice(s, 103, 117)), to_hex(from_hex("00 00 00 01 01 00 00 00 00 00 00 00 00 00")));
    EXPECT_EQ(to_hex(slice(s, 117, 126)), to_hex(from_hex("48 42 03 03 08 01 00 00 00")));
    EXPECT_EQ(to_hex(slice(s, 126, 150)), to_hex(test_support::bytes(24, 0x00)));
    EXPECT_EQ(to_hex(slice(s, 150, 174)),
              to_hex(from_hex("00 01 01 00 00 01 01 00 00 01 01 00 00 01 01 00 00 01 01 00 00 01 01 00")));
    EXPECT_EQ(to_hex(slice(s, 174, 183)), to_hex(from_hex("00 00 00 01 00 01 01 00 01")));
    EXPECT_EQ(to_hex(slice(s, 183, 196)), to_hex(test_support::bytes(13, 0x00)));
    EXPECT_EQ(to_hex(slice(s, 196, 198)), to_hex(from_hex("00 00")));
    // One eight-byte entry for each of the three range tables. Each runs from row 0, column 0 to
    // row 1000 (03 E8), column 27 (1B); they differ only in the last two bytes, the value attached
    // to the range.
    EXPECT_EQ(to_hex(slice(s, 198, 222)), to_hex(from_hex("00 00 00 03 E8 1B 00 02"
                                                           "00 00 00 03 E8 1B 00 07"
                                                           "00 00 00 03 E8 1B FF 0F")));
    // Two seven-byte list records. The first carries its length, 7, at both ends; the second has 0
    // in front and 7 only at the back, with row FFFF and column FF between them.
    EXPECT_EQ(to_hex(slice(s, 222, 236)), to_hex(from_hex("00 07 00 00 00 00 07  00 00 FF FF FF 00 07")));
    EXPECT_EQ(s[236], 0x00);
}

TEST(PryneEmptySheet, SectionTableDescribesTheSections) {
    const bytes_view s = empty_sheet;
    EXPECT_EQ(sections_of(s), (std::vector<unsigned>{237, 236, 229, 222, 214, 206, 198, 197, 196}));
    EXPECT_EQ(file_length(s), 237u);
    // The start record takes seven bytes, so the first cell follows at 222 + 7 = 229. With no
    // cells in the sheet, that is where the end record lies.
    EXPECT_EQ(section_offset(s, first_cell_slot), section_offset(s, cell_list_slot) + 7);
    EXPECT_TRUE(has_identification(s));
    // The whole-sheet entries and the two list records sit where the table says.
    range_entry e;
    ASSERT_TRUE(get_range_entry(s, section_offset(s, range_table_slot(1)), e));
    EXPECT_EQ(e, whole_sheet_entry(range_table_1_default));
    ASSERT_TRUE(get_range_entry(s, section_offset(s, range_table_slot(2)), e));
    EXPECT_EQ(e, whole_sheet_entry(range_table_2_default));
    ASSERT_TRUE(get_range_entry(s, section_offset(s, range_table_slot(3)), e));
    EXPECT_EQ(e, whole_sheet_entry(range_table_3_default));
    EXPECT_TRUE(std::equal(start_record.begin(), start_record.end(), s.begin() + 222));
    EXPECT_TRUE(std::equal(end_record.begin(), end_record.end(), s.begin() + 229));
}

TEST(PryneIdentification, OnlyTheSeventeenBytesCount) {
    auto file = test_support::bytes(empty_sheet.begin(), empty_sheet.end());
    file[19] = 'X';  // past the 17 bytes: still a Pryne file
    EXPECT_TRUE(has_identification(file));
    file[18] = 'T';  // "Spreadsheet" -> "SpreadsheeT"
    EXPECT_FALSE(has_identification(file));
    // Bytes 0 to 17 hold only 16 of the 17 characters, so a file cut there must be refused rather
    // than read past its end.
    EXPECT_FALSE(has_identification(slice(empty_sheet, 0, 18)));
}

TEST(PryneAddresses, RowsAreHighByteFirst) {
    std::array<byte, 8> b{};
    store_address(b.data(), {999, 26, 0x03});
    // 999 is 03 E7, followed by column 26 as 1A and the flag byte: four bytes in all.
    EXPECT_EQ(to_hex(test_support::bytes(b.begin(), b.begin() + 4)), to_hex(from_hex("03 E7 1A 03")));
    EXPECT_EQ(load_address(b.data()), (cell_address{999, 26, 3}));
    store_range_entry(b.data(), {0x0102, 3, 0x0405, 6, 0xFF0F});
    EXPECT_EQ(to_hex(test_support::bytes(b.begin(), b.end())), to_hex(from_hex("01 02 03 04 05 06 FF 0F")));
    EXPECT_EQ(load_range_entry(b.data()), (range_entry{0x0102, 3, 0x0405, 6, 0xFF0F}));
    cell_address a;
    // Both calls miss by one byte: four bytes from 5 and eight bytes from 1 would each end at 9 in
    // an array of 8.
    EXPECT_FALSE(get_address(b, 5, a));
    EXPECT_FALSE(put_range_entry(b, 1, {}));
}

TEST(PryneImage, LabelInsertedAtFirstCellMovesOnlyTheEnd) {
    file_image image{};
    ASSERT_TRUE(copy_empty_sheet(image));
    const auto record = from_hex("00 0A 00 01 01 00 41 00 00 0A");  // label "A" at A1
    // insert_bytes only opens the gap; the record is copied into it afterwards. The first-cell
    // offset equals the insertion point and stays at 229, while 236 and 237 grow by 10.
    ASSERT_TRUE(insert_bytes(image, 229, record.size()));
    std::copy(record.begin(), record.end(), image.begin() + 229);
    finish_file(image);
    EXPECT_EQ(sections_of(image), (std::vector<unsigned>{247, 246, 229, 222, 214, 206, 198, 197, 196}));
    // 00 F7 is 247, the old length of 237 plus the ten-byte record. The length at the front is
    // compared only after finish_file has run.
    EXPECT_EQ(to_hex(slice(image, 0, 2)), to_hex(from_hex("00 F7")));
    EXPECT_EQ(to_hex(slice(image, 222, 247)), to_hex(from_hex("00 07 00 00 00 00 07"
                                                               "00 0A 00 01 01 00 41 00 00 0A"
                                                               "00 00 FF FF FF 00 07 00")));
}

TEST(PryneImage, InsertionAtASectionStartGrowsThatSection) {
    file_image image{};
    copy_empty_sheet(image);
    // Only offsets greater than the insertion point move. 198 stays, so the new bytes belong to
    // the section starting there, while 206 becomes 214 and 237 becomes 245.
    ASSERT_TRUE(insert_bytes(image, 198, 8));  // at S7: table 1 grows, S7 stays
    EXPECT_EQ(sections_of(image), (std::vector<unsigned>{245, 244, 237, 230, 222, 214, 198, 197, 196}));
    // The whole-sheet entry of table 1 moved up by 8, the gap is at 198.
    EXPECT_EQ(to_hex(slice(image, 206, 214)), to_hex(from_hex("00 00 00 03 E8 1B 00 02")));
    ASSERT_TRUE(insert_bytes(image, 196, 3));  // at S9: only S9 stays
    EXPECT_EQ(sections_of(image), (std::vector<unsigned>{248, 247, 240, 233, 225, 217, 201, 200, 196}));
}

TEST(PryneImage, InsertionIsRefusedPastTheImageAndOutsideTheFile) {
    file_image image{};
    copy_empty_sheet(image);
    // A copy of the whole image, so that the comparison after the refusals also catches a partial
    // move or a changed offset, not just a wrong return value.
    const file_image before = image;
    EXPECT_FALSE(insert_bytes(image, 229, image_size - 237 + 1));
    EXPECT_FALSE(insert_bytes(image, 238, 1));   // past S1
    EXPECT_FALSE(insert_bytes(image, 100, 1));   // inside the fixed head
    EXPECT_TRUE(image == before);
    ASSERT_TRUE(insert_bytes(image, 229, image_size - 237));  // exactly 65,535
    EXPECT_EQ(file_length(image), 65535u);
    EXPECT_FALSE(insert_bytes(image, 229, 1));
    // A smaller image than 65,535 bytes bounds the file by its own size.
    std::vector<byte> small(300);
    copy_empty_sheet(small);
    // 237 + 64 is 301, one more than the buffer holds; 63 fills it exactly to 300.
    EXPECT_FALSE(insert_bytes(small, 229, 64));
    EXPECT_TRUE(insert_bytes(small, 229, 63));
}

TEST(PryneImage, DeletionShrinksLaterSectionsOnly) {
    file_image image{};
    copy_empty_sheet(image);
    insert_bytes(image, 229, 20);
    // Numbering the bytes 1 to 20 shows which ones survive. Deleting 14 from offset 230 removes 02
    // to 0F and leaves 01 and 10 to 14 (hex).
    for (std::size_t i = 0; i < 20; ++i) image[229 + i] = static_cast<byte>(i + 1);
    ASSERT_TRUE(delete_bytes(image, 230, 14));
    EXPECT_EQ(sections_of(image), (std::vector<unsigned>{243, 242, 229, 222, 214, 206, 198, 197, 196}));
    EXPECT_EQ(to_hex(slice(image, 229, 243)), to_hex(from_hex("01 10 11 12 13 14  00 00 FF FF FF 00 07 00")));
    const file_image before = image;
    // The file now ends at 243, and 240 + 4 is 244. The buffer itself is far larger, so the limit
    // is the end of the file and not that of the image.
    EXPECT_FALSE(delete_bytes(image, 240, 4));  // runs past S1
    EXPECT_FALSE(delete_bytes(image, 150, 1));  // inside the head
    EXPECT_TRUE(image == before);
    // A section start inside the deleted bytes comes to rest at the deletion point.
    ASSERT_TRUE(delete_bytes(image, 196, 2));  // texts 6 and 7 both
    EXPECT_EQ(section_offset(image, text_6_slot), 196u);
    EXPECT_EQ(section_offset(image, text_7_slot), 196u);
    EXPECT_EQ(section_offset(image, range_table_1_slot), 196u);
}

TEST(PryneFunctions, NumberingNamesAndVemraCodes) {
    EXPECT_EQ(function_names.size(), 52u);
    EXPECT_EQ(function_names[6], "(");
    EXPECT_EQ(function_names[24], "ROUND(");
    EXPECT_EQ(function_names[43], "VLOOKUP(");
    EXPECT_EQ(function_names[45], "VERSION");
    EXPECT_EQ(function_names[51], "REF(");
    // 44..50 are the Vemra codes 64, 65, 78, 80..83; the rest keep their number.
    const std::array<std::pair<unsigned, int>, 12> vemra_to_pryne = {{
        {0, 0}, {43, 43}, {44, -1}, {51, -1}, {63, -1}, {64, 44}, {65, 45}, {78, 46}, {79, -1}, {80, 47}, {83, 50}, {84, -1},
    }};
    for (auto [vemra, pryne] : vemra_to_pryne) EXPECT_EQ(number_for_vemra(vemra), pryne) << vemra;
    // Converts each number below link_function to its Vemra code and back, so a wrong or duplicate
    // entry in either direction shows up.
    for (unsigned n = 0; n < link_function; ++n)
        EXPECT_EQ(number_for_vemra(to_vemra_function[n]), static_cast<int>(n));
    for (unsigned n = 0; n < function_count; ++n) {
        // The argument rule and the spelling of the name must agree: a name ends in "(" exactly
        // when the function takes arguments. 0 to 5 and 45 (VERSION) stand without one.
        const bool no_arguments = n <= 5 || n == 45;
        EXPECT_EQ(function_takes_arguments(n), !no_arguments) << n;
        EXPECT_EQ(function_names[n].ends_with('('), !no_arguments) << n;
    }
    EXPECT_EQ(bare_range_layout_of(38), vemra::layout_first_then_range);
    EXPECT_EQ(bare_range_layout_of(39), vemra::layout_first_then_range);
    EXPECT_EQ(bare_range_layout_of(40), vemra::layout_two_then_range);
    EXPECT_EQ(bare_range_layout_of(41), vemra::layout_table);
    EXPECT_EQ(bare_range_layout_of(42), vemra::layout_first_range_third);
    EXPECT_EQ(bare_range_layout_of(43), vemra::layout_first_range_third);
    EXPECT_EQ(bare_range_layout_of(33), vemra::layout_none);
    EXPECT_EQ(bare_range_layout_of(51), vemra::layout_none);  // REF, where Vemra has INDEX
    // 300 is far beyond the 52 functions; such a number must yield layout_none, not a read outside
    // a table.
    EXPECT_EQ(bare_range_layout_of(300), vemra::layout_none);
    EXPECT_EQ(operator_texts[6], "&");
    EXPECT_EQ(operator_texts[13], ">=");
}

TEST(PryneItems, TagsAndLiteralEnds) {
    EXPECT_EQ(item_kind(0xB0), kind_range);
    EXPECT_EQ(item_kind(0xE3), kind_function);
    // The operator number is the low four bits of the tag: 0x9C gives 12.
    EXPECT_EQ(item_operator(0x9C), 12u);
    // A literal stops at a NUL, a comma (2C), a closing parenthesis (29) or the tested bytes with
    // the high bit set.
    for (byte b : std::initializer_list<byte>{0x00, 0x2C, 0x29, 0x80, 0xFF}) EXPECT_TRUE(ends_literal(b)) << int(b);
    // The signs and the E must not end a literal, or a number such as 1E-5 would be cut after its
    // first digit.
    for (byte b : {'1', '.', 'E', '-', '+', '('}) EXPECT_FALSE(ends_literal(b)) << int(b);
    EXPECT_EQ(kind_of(0x00), cell_kind::label);
    EXPECT_EQ(kind_of(0x12), cell_kind::label);
    EXPECT_EQ(kind_of(0x80), cell_kind::number);
    EXPECT_EQ(kind_of(0x81), cell_kind::formula);
}

TEST(PryneBuilder, BuildsFilesWithARightSectionTable) {
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_set_text(b, 6, "six"));
    ASSERT_TRUE(test_support::pryne_set_text(b, 7, "seven"));
    ASSERT_TRUE(test_support::pryne_add_range(b, 2, {2, 1, 5, 3, 0x0042}));
    ASSERT_TRUE(test_support::pryne_add_label(b, 1, 1, "A"));
    ASSERT_TRUE(test_support::pryne_add_link(b, 3, 2, 7, 2, "BUDGET"));
    const auto file = test_support::pryne_file_bytes(b);
    // texts 4 + 6 bytes, one range entry, a 10-byte label and a 36-byte link.
    ASSERT_EQ(file.size(), 237u + 3 + 5 + 8 + 10 + 36);
    EXPECT_EQ(load_be16(file.data()), file.size());
    EXPECT_EQ(sections_of(file), (std::vector<unsigned>{299, 298, 245, 238, 230, 214, 206, 200, 196}));
    // The length 10 is passed explicitly because the literal contains NULs; without it the string
    // would end after "six".
    EXPECT_EQ(std::string(file.begin() + 196, file.begin() + 206), std::string("six\0seven\0", 10));
    // The added range, row 2 column 1 to row 5 column 3 with value 0042, comes before the
    // whole-sheet entry, which stays last in its table.
    EXPECT_EQ(to_hex(slice(file, 214, 230)), to_hex(from_hex("00 02 01 00 05 03 00 42  00 00 00 03 E8 1B 00 07")));
    EXPECT_EQ(to_hex(slice(file, 245, 255)), to_hex(from_hex("00 0A 00 01 01 00 41 00 00 0A")));
    // 00 24 is 36, the record length, repeated at the end. Row 3, column 2 follows, then 81, the
    // formula kind; further on come the target, row 7 and column 2, and the name BUDGET with its
    // NUL.
    EXPECT_EQ(to_hex(slice(file, 255, 291)),
              to_hex(from_hex("00 24 00 03 02 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                              "A0 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00 00 24")));
    EXPECT_EQ(to_hex(slice(file, 291, 299)), to_hex(from_hex("00 00 FF FF FF 00 07 00")));
    // Texts can shrink back as well.
    ASSERT_TRUE(test_support::pryne_set_text(b, 7, ""));
    EXPECT_EQ(test_support::pryne_file_bytes(b).size(), file.size() - 5);
}

// The settings map: no two fields share Vemra bytes in either direction, and
// the directions take the same Vemra bytes but for the stretch from 125 to
// 144, where the exporter reads one byte further on.
TEST(PryneFile, SettingsMapFieldsStayApartAndAgreeBetweenDirections) {
    std::size_t import_end = 0, export_end = 0;
    for (const auto& f : settings_map) {
        // Each field must begin at or after the end of the one before. This rules out overlaps but
        // also requires the map to be in ascending order of Vemra offset, so a new field has to be
        // inserted in its place.
        EXPECT_GE(f.vemra_export, export_end) << f.pryne;
        export_end = f.vemra_export + field_size(f);
        // An import offset of 0 marks a field that is only exported. It is skipped and leaves
        // import_end alone, so the next imported field is measured against the last imported one.
        if (f.vemra_import != 0) {
            EXPECT_GE(f.vemra_import, import_end) << f.pryne;
            import_end = f.vemra_import + field_size(f);
            const bool shifted = f.pryne >= 125 && f.pryne <= 144;
            EXPECT_EQ(f.vemra_export, f.vemra_import + (shifted ? 1 : 0)) << f.pryne;
        }
    }
    // Because the offsets ascend, the end of the last field is the highest one, and a single
    // comparison for each direction keeps the whole map inside the fixed area.
    EXPECT_LE(import_end, formats::vemra::fixed_area_size);
    EXPECT_LE(export_end, formats::vemra::fixed_area_size);
}

}  // namespace
