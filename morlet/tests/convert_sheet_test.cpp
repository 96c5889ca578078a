// The sheet conversion in memory: the empty sheet, the settings map, texts,
// range attribute tables and every kind of cell record.
#include <gtest/gtest.h>

#include "morlet/conversion.hpp"
#include "morlet/tests/morlet_fixtures.hpp"

namespace {

using namespace morlet_fixtures;
namespace pr = formats::pryne;
namespace v = formats::vemra;

std::vector<unsigned> sections_of(const bytes& file) {
    std::vector<unsigned> s;
    for (unsigned slot = 1; slot <= pr::section_count; ++slot) s.push_back(static_cast<unsigned>(pr::section_offset(file, slot)));
    return s;
}

bytes slice(const bytes& b, std::size_t from, std::size_t to) {
    return bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(MorletSheet, EmptyVemraSheetGivesThe237ByteSheet) {
    const converted c = convert(test_support::build_vemra({}));
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 237u);
    // Everything outside the settings block is the empty sheet itself.
    bytes expected(pr::empty_sheet.begin(), pr::empty_sheet.end());
    // The settings of a default Vemra sheet:
    expected[76] = 0x0A;   // default width 10
    expected[111] = 0x01;  // Vemra 352..359 = 00 00 01 00 01 00 00 00
    expected[113] = 0x01;
    expected[118] = 0x00;  // page length: always 0
    expected[135] = 0x01;  // Vemra 378
    expected[184] = 0x01;  // Vemra 587
    expected[185] = 0x02;  // Vemra 588: first cell word 725, high byte first
    expected[186] = 0xD5;
    EXPECT_EQ(to_hex(c.file), to_hex(expected));
    EXPECT_EQ(to_hex(slice(c.file, 0, 2)), to_hex(from_hex("00 ED")));
}

TEST(MorletSheet, SettingsMapConvertsCopiesAndPassesOver) {
    test_support::vemra_sheet s;
    auto put = [&s](std::size_t at, const std::string& hex) {
        const bytes b = from_hex(hex);
        std::copy(b.begin(), b.end(), s.fixed.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(72, "11 02 34 12 01");                   // unnamed, alignment, format 0x1234, protection
    put(81, "05 00 02 07 03  09 00 08 07 06");  // titles: passed over
    put(91, "0C");                              // default width
    put(92 + 25, "21 22");                      // widths of columns 26 and 27
    put(346, "A1 A2  34 12 05 03");             // word, address row 0x1234
    put(352, "B1 B2 B3 B4 B5 B6 B7 B8  50 42");  // 8 bytes, right margin 80, page length 66
    put(362, "04 05 06 C1 C2 C3");              // margins and 3 bytes
    put(368, "AA  01 02 03 04 05 06 07 08  77 78  BB  11 12 13 14 15 16 17 18  88");
    put(526, "D1");
    put(527, "E8 03 01 00  01 00 1B 00");          // tested: row 1000, column 27
    put(535, "E7 03 1A 02  02 00 03 00  09 00 04 00  E8 03 1B 00");  // not tested
    put(551, "01 02 03 04 05 06  00  0A 01");     // three words, recalculation 0, iteration 0x010A
    put(587, "E1");                               // first_cell_word (588) is set by the builder
    put(594, "F1 F2 F3 F4 F5 F6 F7 F8");
    const bytes vemra = test_support::build_vemra(s);
    const converted c = convert(vemra);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 237u);
    struct field {
        std::size_t pryne;
        const char* bytes;
    };
    const field expected[] = {
        {59, "11 02 34 12 01"},
        {64, "00 01 00 01 00  00  00 01 00 01 00  00"},  // constant titles, 69 and 75 kept
        {76, "0C"},
        {77 + 25, "21"},                                // column Z; column 27 has no place
        {103, "A1 A2  12 34 05 03"},
        {109, "B1 B2 B3 B4 B5 B6 B7 B8  50  00"},        // page length written as 0
        {119, "04 05 06 C1 C2 C3  00"},                 // 125 is 0, Vemra 368 passed over
        {126, "02 01 03 04 06 05 07 08  77 78  12 11 13 14 16 15 17 18  88"},
        {145, "00 00 00 00  D1"},                       // 145-148 kept
        {150, "00 01 01 00  00 01 01 00  03 E7 1A 02  00 02 03 00  00 09 04 00  03 E8 1B 00"},
        {174, "02 01 04 03 06 05  00  01 0A  00  E1"},  // 183 kept
        {187, "F1 F2  F4  F5 F6 F7 F8  00 00"},         // Vemra 596 not carried, 194-195 kept
    };
    for (const field& f : expected) {
        const bytes want = from_hex(f.bytes);
        EXPECT_EQ(to_hex(slice(c.file, f.pryne, f.pryne + want.size())), to_hex(want)) << "at " << f.pryne;
    }
    // Vemra 588 (the first cell word) converted to BE16 at 185.
    EXPECT_EQ(formats::load_be16(&c.file[185]), formats::load_le16(&vemra[588]));
}

TEST(MorletSheet, TestedAddressesKeepRow999AndColumnZ) {
    // Only a row above 999 or a column above 26 is replaced at 150..157; the
    // last cell of the Pryne sheet and the flags byte are carried.
    struct row {
        const char* vemra;
        const char* pryne;
    };
    const row rows[] = {
        {"E7 03 1A 03", "03 E7 1A 03"},  // Z999 kept
        {"E8 03 1A 00", "00 01 01 00"},  // row 1000
        {"E7 03 1B 00", "00 01 01 00"},  // column 27
        {"00 00 00 02", "00 00 00 02"},  // row and column 0 are not tested
    };
    for (const row& r : rows) {
        for (std::size_t k = 0; k < 2; ++k) {
            test_support::vemra_sheet s;
            const bytes b = from_hex(r.vemra);
            std::copy(b.begin(), b.end(), s.fixed.begin() + static_cast<std::ptrdiff_t>(527 + 4 * k));
            const converted c = convert(test_support::build_vemra(s));
            ASSERT_EQ(c.status, 0);
            EXPECT_EQ(to_hex(slice(c.file, 150 + 4 * k, 154 + 4 * k)), to_hex(from_hex(r.pryne))) << r.vemra << " " << k;
            EXPECT_EQ(to_hex(slice(c.file, 154 - 4 * k, 158 - 4 * k)), to_hex(from_hex("00 01 01 00"))) << k;
        }
    }
}

TEST(MorletSheet, TextsSixAndSevenFillTheirSections) {
    test_support::vemra_sheet s;
    s.texts[5] = "Six";
    s.texts[6] = "Seven";
    s.texts[8] = "footer";  // not carried
    s.texts[9] = "header";
    const converted c = convert(test_support::build_vemra(s));
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.file.size(), 237u + 3 + 5);
    EXPECT_EQ(sections_of(c.file), (std::vector<unsigned>{245, 244, 237, 230, 222, 214, 206, 200, 196}));
    EXPECT_EQ(to_hex(slice(c.file, 196, 206)), to_hex(text_bytes(std::string("Six\0Seven\0", 10))));
    EXPECT_EQ(formats::load_be16(c.file.data()), 245u);
}

TEST(MorletSheet, RangeTablesKeepTheirEntriesAndTheFirstWord) {
    test_support::vemra_sheet s;
    s.range_tables[0] = from_hex("02 00 01 05 00 03 42 00  0A 00 02 14 00 04 34 12");  // two entries
    s.range_tables[3] = from_hex("01 00 01 01 00 01 09 00");  // table 4 is not carried
    const converted c = convert(test_support::build_vemra(s));
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 237u + 16);
    EXPECT_EQ(sections_of(c.file), (std::vector<unsigned>{253, 252, 245, 238, 230, 222, 198, 197, 196}));
    EXPECT_EQ(to_hex(slice(c.file, 198, 238)), to_hex(from_hex("00 02 01 00 05 03 00 42"
                                                               "00 0A 02 00 14 04 12 34"
                                                               "00 00 00 03 E8 1B 00 42"    // whole sheet, word of entry 1
                                                               "00 00 00 03 E8 1B 00 07"
                                                               "00 00 00 03 E8 1B FF 0F")));
}

TEST(MorletSheet, AOneEntryTableOnlyGivesItsWord) {
    // Table 3 holding only its closing entry, with the word 0x1234: no entry
    // is added, the whole-sheet entry takes that word.
    bytes vemra = test_support::build_vemra({});
    const std::size_t table_3 = formats::load_le16(&vemra[v::pointer_offset(v::p_range_table_3)]) + 32u;
    formats::store_le16(&vemra[table_3 + 6], 0x1234);
    const converted c = convert(vemra);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 237u);
    EXPECT_EQ(to_hex(slice(c.file, 214, 222)), to_hex(from_hex("00 00 00 03 E8 1B 12 34")));
}

TEST(MorletSheet, AnEmptyRangeTableTakesTheWordSixBytesOnAndAddsNone) {
    bytes vemra = test_support::build_vemra({});
    // Table 1 empty: P6 = P7, so table 2 holds table 1's closing entry too.
    std::uint16_t p7 = formats::load_le16(&vemra[v::pointer_offset(v::p_range_table_1)]);
    formats::store_le16(&vemra[v::pointer_offset(v::p_range_table_2)], p7);
    const converted c = convert(vemra);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 237u + 8);
    EXPECT_EQ(to_hex(slice(c.file, 198, 230)), to_hex(from_hex("00 00 00 03 E8 1B 00 02"
                                                               "00 00 00 FF FF FF 00 02"    // table 1's closing entry
                                                               "00 00 00 03 E8 1B 00 02"
                                                               "00 00 00 03 E8 1B FF 0F")));
}

TEST(MorletCells, LabelAtA1MovesOnlyTheEnd) {
    const converted c = convert(sheet_with_cells({test_support::vemra_label(1, 1, "A")}));
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 247u);
    EXPECT_EQ(to_hex(slice(c.file, 0, 2)), to_hex(from_hex("00 F7")));
    EXPECT_EQ(sections_of(c.file), (std::vector<unsigned>{247, 246, 229, 222, 214, 206, 198, 197, 196}));
    EXPECT_EQ(to_hex(slice(c.file, 222, 247)), to_hex(from_hex("00 07 00 00 00 00 07"
                                                               "00 0A 00 01 01 00 41 00 00 0A"
                                                               "00 00 FF FF FF 00 07  00")));
    // S3 stays at S4 + 7 however many records go in; the end record moves on.
    const converted three = convert(sheet_with_cells({test_support::vemra_label(1, 1, "A"),
                                                      test_support::vemra_label(1, 2, "B"),
                                                      test_support::vemra_label(2, 1, "C")}));
    ASSERT_EQ(three.status, 0);
    EXPECT_EQ(sections_of(three.file), (std::vector<unsigned>{267, 266, 229, 222, 214, 206, 198, 197, 196}));
}

TEST(MorletCells, ConstantCellsKeepLayoutAndFormatOrder) {
    struct row {
        const char* what;
        bytes vemra;
        const char* pryne;
    };
    const row rows[] = {
        {"number 12 in B3", from_hex("0D 00 03 00 02 80 0F FF 31 32 00 0D 00"),
         "00 0D 00 03 02 80 0F FF 31 32 00 00 0D"},
        {"right-aligned label keeps its flags", test_support::vemra_label(999, 26, "xy", v::align_right),
         "00 0B 03 E7 1A 01 78 79 00 00 0B"},
        {"fixed 2 decimals", test_support::vemra_number(300, 4, "-1.5e-003", 0x0002),
         "00 14 01 2C 04 80 02 00 2D 31 2E 35 65 2D 30 30 33 00 00 14"},
        {"empty label", test_support::vemra_label(2, 1, ""), "00 09 00 02 01 00 00 00 09"},
    };
    for (const row& r : rows) {
        const converted c = convert_cells({r.vemra});
        ASSERT_EQ(c.status, 0) << r.what;
        EXPECT_EQ(to_hex(c.file), to_hex(from_hex(r.pryne))) << r.what;
    }
}

TEST(MorletCells, CellsOutsideThePryneSheetAreDropped) {
    const converted c = convert_cells({
        test_support::vemra_label(1, 1, "a"),
        test_support::vemra_label(1000, 1, "row 1000"),
        test_support::vemra_number(999, 26, "1"),
        test_support::vemra_number(5, 27, "2"),
        formula(1, 254, "80 01 00 01 00"),
        link_formula(2000, 1, "X.VMR", "A1"),
        test_support::vemra_label(2, 2, "b"),
    });
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(c.file), to_hex(from_hex("00 0A 00 01 01 00 61 00 00 0A"
                                              "00 0C 03 E7 1A 80 0F FF 31 00 00 0C"
                                              "00 0A 00 02 02 00 62 00 00 0A")));
}

TEST(MorletCells, AttachedTextIsCarriedWithoutItsFourteenBytes) {
    const bytes label = with_attached_text(test_support::vemra_label(1, 1, "A"), "note");
    ASSERT_EQ(label.size(), 10u + 14 + 5);
    converted c = convert_cells({label});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(c.file), to_hex(from_hex("00 0F 00 01 01 00 41 00 6E 6F 74 65 00 00 0F")));

    // 300 characters are cut to 191 and a NUL; the record counts 192 for them.
    const std::string long_text(300, 'x');
    c = convert_cells({with_attached_text(test_support::vemra_number(1, 2, "7"), long_text)});
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 12u + 192);
    EXPECT_EQ(formats::load_be16(&c.file[0]), 204u);
    EXPECT_EQ(formats::load_be16(&c.file[202]), 204u);
    EXPECT_EQ(std::string(c.file.begin() + 10, c.file.begin() + 201), std::string(191, 'x'));
    EXPECT_EQ(c.file[201], 0x00);

    // Exactly 191 characters are carried whole.
    c = convert_cells({with_attached_text(test_support::vemra_label(1, 1, ""), std::string(191, 'y'))});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.file.size(), 9u + 192);
}

TEST(MorletCells, LinkCellsBecomeLinkFormulas) {
    struct row {
        const char* what;
        bytes vemra;
        const char* pryne;
    };
    const char* budget_b7 =
        "00 24 00 03 02 81 4F FF 00 00 00 00 00 00 00 00 00 00"
        "A0 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00 00 24";
    const row rows[] = {
        {"formula link", link_formula(3, 2, "C:\\DATA\\BUDGET.VMR", "B7"), budget_b7},
        {"lower case", link_formula(3, 2, "c:\\data\\budget.vmr", "b7"), budget_b7},
        {"label link: texts after the label text",
         vemra_record(3, 2, 0x40, text_bytes(std::string("old\0C:\\DATA\\BUDGET.VMR\0B7\0", 26))), budget_b7},
        {"number link: texts after the number text",
         vemra_record(3, 2, 0xC0, text_bytes(std::string("\x0F\xFF" "12\0BUDGET\0B7\0", 15))), budget_b7},
        {"attached text of a link is not carried",
         with_attached_text(link_formula(3, 2, "BUDGET.VMR", "B7"), "gone"), budget_b7},
        {"two-letter column", link_formula(1, 1, "BUDGET.VMR", "AB7"),
         "00 24 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 00 00 00 2C 42 55 44 47 45 54 00 29 00 00 24"},
        {"absolute reference", link_formula(1, 1, "BUDGET", "$B$7"),
         "00 24 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 00 00 00 2C 42 55 44 47 45 54 00 29 00 00 24"},
        {"cut at the first dot", link_formula(1, 1, "C:\\OLD.DIR\\BUDGET.VMR", "Z999"),
         "00 21 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 03 E7 1A 00 2C 4F 4C 44 00 29 00 00 21"},
        {"row not a number", link_formula(1, 1, "A", "C7x"),
         "00 1F 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 00 03 00 2C 41 00 29 00 00 1F"},
        {"no column letter", link_formula(1, 1, "A", "17"),
         "00 1F 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 07 00 00 2C 41 00 29 00 00 1F"},
        {"empty reference", link_formula(1, 1, "A", ""),
         "00 1F 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 00 00 00 2C 41 00 29 00 00 1F"},
        {"row above 65,535", link_formula(1, 1, "A", "B65536"),
         "00 1F 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 00 02 00 2C 41 00 29 00 00 1F"},
        {"a folder path: empty name", link_formula(1, 1, "C:\\DATA\\", "A1"),
         "00 1E 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
         "A0 33 00 01 01 00 2C 00 29 00 00 1E"},
    };
    for (const row& r : rows) {
        const converted c = convert_cells({r.vemra});
        ASSERT_EQ(c.status, 0) << r.what;
        EXPECT_EQ(to_hex(c.file), to_hex(from_hex(r.pryne))) << r.what;
    }
}

TEST(MorletCells, ExtraBytesBeforeTheTrailingLengthAreLeftByTheLength) {
    // A label whose record carries three bytes after its attached text: the
    // next record is found by the length, and the Pryne record holds only
    // what it carries.
    bytes odd = with_attached_text(test_support::vemra_label(1, 1, "A"), "n");
    odd.insert(odd.end() - 2, {0xEE, 0xEE, 0xEE});
    formats::store_le16(&odd[0], static_cast<std::uint16_t>(odd.size()));
    formats::store_le16(&odd[odd.size() - 2], static_cast<std::uint16_t>(odd.size()));
    const converted c = convert_cells({odd, test_support::vemra_label(2, 1, "B")});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(c.file), to_hex(from_hex("00 0C 00 01 01 00 41 00 6E 00 00 0C"
                                              "00 0A 00 02 01 00 42 00 00 0A")));
}

TEST(MorletCells, FileCloseToTheLimitIsBuiltWhole) {
    const converted c = convert(sheet_with_cells(cells_for_pryne_size(65535)));
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.file.size(), 65535u);
    EXPECT_EQ(to_hex(slice(c.file, 0, 2)), to_hex(from_hex("FF FF")));
    EXPECT_EQ(to_hex(slice(c.file, 65535 - 8, 65535)), to_hex(from_hex("00 00 FF FF FF 00 07 00")));
    EXPECT_EQ(convert(sheet_with_cells(cells_for_pryne_size(65536))).status, morlet::exit_output_too_large);
}

}  // namespace

// The output writer keeps to the image: a byte past its end is output that
// does not fit (134), never dropped with the conversion carrying on, and
// nothing is written after the first failure.
namespace {

TEST(MorletSheet, AWritePastTheImageFailsTheConversion) {
    std::array<formats::byte, 4> image{};
    morlet::conversion c;
    c.output = image;
    c.out = 2;
    morlet::emit_be16(c, 0x1234);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(image, (std::array<formats::byte, 4>{0x00, 0x00, 0x12, 0x34}));
    morlet::emit_byte(c, 0x56);  // at offset 4, one past the image
    EXPECT_EQ(c.status, morlet::exit_output_too_large);
    c.out = 0;
    morlet::emit_byte(c, 0x78);  // inside the image, but after the failure
    EXPECT_EQ(image[0], 0x00);
    EXPECT_EQ(c.status, morlet::exit_output_too_large);
}

}  // namespace
