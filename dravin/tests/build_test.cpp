// The Vemra file built from Pryne files: template, settings, texts, range
// attribute tables and cell records, compared byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include "dravin/build.hpp"
#include "dravin/vemra_template.hpp"
#include "dravin_test_support.hpp"
#include "tests/test_support.hpp"

namespace {

using dravin_test::bytes;
using dravin_test::convert;
using dravin_test::pointer_word;
using dravin_test::vemra_cells;
using test_support::from_hex;
using test_support::to_hex;

TEST(DravinTemplate, IsTheListedEmptySheet) {
    bytes expected = dravin_test::expected_template();
    ASSERT_EQ(expected.size(), 848u);
    bytes actual(dravin::vemra_template.begin(), dravin::vemra_template.end());
    EXPECT_EQ(to_hex(actual), to_hex(expected));
}

// The empty Pryne sheet: 873 bytes, the template with three settings bytes
// of the Pryne sheet and one Pryne entry in front of each of tables 1 to 3.
TEST(DravinBuild, EmptyPryneSheetGivesThe873ByteFile) {
    bytes pryne(formats::pryne::empty_sheet.begin(), formats::pryne::empty_sheet.end());
    auto r = convert(pryne);
    ASSERT_EQ(r.status, 0);

    bytes expected = dravin_test::expected_template();
    expected[91] = 0x09;   // default width
    expected[360] = 0x48;  // right margin
    expected[364] = 0x08;  // left margin
    // Pointer words as stored: P0 873, P1 872, P2 826, P3 826, P4 818, P5 802, P6 786, P7 770.
    const std::uint16_t pointers[8] = {873, 872, 826, 826, 818, 802, 786, 770};
    for (unsigned k = 0; k < 8; ++k) formats::store_le16(&expected[32 + 2 * k], pointers[k]);
    bytes table3 = from_hex("00 00 00 E8 03 1B 0F FF");
    bytes table2 = from_hex("00 00 00 E8 03 1B 07 00");
    bytes table1 = from_hex("00 00 00 E8 03 1B 02 00");
    expected.insert(expected.begin() + 818, table3.begin(), table3.end());
    expected.insert(expected.begin() + 810, table2.begin(), table2.end());
    expected.insert(expected.begin() + 802, table1.begin(), table1.end());
    expected.push_back(0x00);  // the byte after the end record

    ASSERT_EQ(r.file.size(), 873u);
    EXPECT_EQ(to_hex(r.file), to_hex(expected));
    for (unsigned k = 8; k < 20; ++k)
        EXPECT_EQ(pointer_word(r.file, k), dravin::template_pointer_words[k]) << "P" << k;
}

// Each settings field is given a value of its own, so a field copied to the
// wrong place or in the wrong byte order shows.
TEST(DravinBuild, SettingsBlockLandsByTheThirtyFourSteps) {
    bytes pryne(formats::pryne::empty_sheet.begin(), formats::pryne::empty_sheet.end());
    for (std::size_t i = 59; i <= 195; ++i) pryne[i] = static_cast<std::uint8_t>(i);
    auto r = convert(pryne);
    ASSERT_EQ(r.status, 0);
    const bytes t = dravin_test::expected_template();
    auto at = [&](std::size_t v) { return r.file.at(v); };
    // Copied bytes: Vemra offset -> Pryne offset.
    struct span_map { std::size_t vemra, pryne, n; };
    const span_map copied[] = {
        {72, 59, 5}, {83, 66, 3}, {88, 72, 3}, {91, 76, 27}, {346, 103, 2}, {350, 107, 2},
        {352, 109, 8}, {360, 117, 8}, {370, 128, 2}, {374, 132, 4}, {381, 138, 2}, {385, 142, 3},
        {526, 149, 1}, {557, 180, 1}, {587, 184, 1}, {594, 187, 2}, {597, 189, 1}, {598, 190, 4},
    };
    for (const auto& c : copied)
        for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(at(c.vemra + i), c.pryne + i) << "Vemra " << c.vemra + i;
    // Words: BE16 in the Pryne file, low byte first in the Vemra file.
    const std::pair<std::size_t, std::size_t> words[] = {
        {81, 64}, {86, 70}, {348, 105}, {368, 126}, {372, 130}, {379, 136}, {383, 140},
        {551, 174}, {553, 176}, {555, 178}, {558, 181}, {588, 185},
    };
    for (auto [v, p] : words) {
        EXPECT_EQ(at(v), p + 1) << "low byte at Vemra " << v;
        EXPECT_EQ(at(v + 1), p) << "high byte at Vemra " << v + 1;
    }
    for (unsigned k = 0; k < 6; ++k) {  // six addresses of 150..173
        std::size_t v = 527 + 4 * k, p = 150 + 4 * k;
        EXPECT_EQ(at(v), p + 1);
        EXPECT_EQ(at(v + 1), p);
        EXPECT_EQ(at(v + 2), p + 2);
        EXPECT_EQ(at(v + 3), p + 3);
    }
    // Skipped Vemra bytes keep the template's values.
    const std::pair<std::size_t, std::size_t> kept[] = {
        {77, 4}, {118, 228}, {378, 1}, {388, 138}, {560, 27}, {590, 4}, {596, 1}, {602, 86},
    };
    for (auto [from, n] : kept)
        for (std::size_t i = from; i < from + n; ++i) EXPECT_EQ(at(i), t[i]) << "kept byte " << i;
}

TEST(DravinBuild, TextsSixAndSevenGrowTheirSections) {
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_set_text(b, 6, "sixth"));
    ASSERT_TRUE(test_support::pryne_set_text(b, 7, "7"));
    auto r = convert(test_support::pryne_file_bytes(b));
    ASSERT_EQ(r.status, 0);
    // Text 6 at P14 (position 744, file 776) grows by 5, text 7 by 1.
    EXPECT_EQ(pointer_word(r.file, 14), 744);
    EXPECT_EQ(pointer_word(r.file, 13), 750);
    EXPECT_EQ(pointer_word(r.file, 12), 752);
    EXPECT_EQ(to_hex(bytes(r.file.begin() + 776, r.file.begin() + 784)), to_hex(from_hex("73 69 78 74 68 00 37 00")));
    EXPECT_EQ(pointer_word(r.file, 15), 743);  // sections in front stay
    EXPECT_EQ(r.file.size(), 873u + 6);
}

// No pad byte is put after table 4: the cell list follows it directly, at
// an odd position when the texts before it have an odd length.
TEST(DravinBuild, CellListFollowsTable4WithoutPad) {
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_set_text(b, 6, "odd"));
    auto r = convert(test_support::pryne_file_bytes(b));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(pointer_word(r.file, 3), 829);
    EXPECT_EQ(pointer_word(r.file, 4) + 8, 829);
    EXPECT_EQ(to_hex(bytes(r.file.begin() + 829 + 32 - 2, r.file.begin() + 829 + 32 + 7)),
              to_hex(from_hex("01 00 07 00 00 00 00 07 00")));  // table 4's word, then the start record
}

TEST(DravinBuild, RangeTablesTakeEveryPryneEntryThenTheClosingEntry) {
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_add_range(b, 1, {2, 3, 300, 4, 0x1234}));
    ASSERT_TRUE(test_support::pryne_add_range(b, 1, {5, 1, 6, 26, 0x0001}));
    ASSERT_TRUE(test_support::pryne_add_range(b, 3, {1, 1, 999, 2, 0x0102}));
    auto r = convert(test_support::pryne_file_bytes(b));
    ASSERT_EQ(r.status, 0);
    std::size_t t1 = pointer_word(r.file, 7) + 32u;
    std::size_t t2 = pointer_word(r.file, 6) + 32u;
    std::size_t t3 = pointer_word(r.file, 5) + 32u;
    std::size_t t4 = pointer_word(r.file, 4) + 32u;
    EXPECT_EQ(t1, 802u);
    EXPECT_EQ(to_hex(bytes(r.file.begin() + t1, r.file.begin() + t2)),
              to_hex(from_hex("02 00 03 2C 01 04 34 12"    // first Pryne entry
                              "05 00 01 06 00 1A 01 00"
                              "00 00 00 E8 03 1B 02 00"    // Pryne whole-sheet entry
                              "00 00 00 FF FF FF 34 12")));  // closing entry with the first entry's word
    EXPECT_EQ(t3 - t2, 16u);
    EXPECT_EQ(to_hex(bytes(r.file.begin() + t3, r.file.begin() + t4)),
              to_hex(from_hex("01 00 01 E7 03 02 02 01"
                              "00 00 00 E8 03 1B 0F FF"
                              "00 00 00 FF FF FF 02 01")));
    EXPECT_EQ(to_hex(bytes(r.file.begin() + t4, r.file.begin() + t4 + 8)), to_hex(from_hex("00 00 00 FF FF FF 01 00")));
}

struct cell_case {
    const char* what;
    bytes pryne_record;
    bytes vemra_record;
};

// Cases show as their description in test output.
void PrintTo(const cell_case& c, std::ostream* os) { *os << c.what; }

class DravinCells : public ::testing::TestWithParam<cell_case> {};

TEST_P(DravinCells, RecordBecomes) {
    const auto& c = GetParam();
    auto r = convert(dravin_test::pryne_with_records({c.pryne_record}));
    ASSERT_EQ(r.status, 0);
    auto cells = vemra_cells(r.file);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(to_hex(cells[0]), to_hex(c.vemra_record));
    // P0 and P1 move with the record; the end record and one byte follow it.
    std::size_t end = pointer_word(r.file, 3) + 32u + 7 + c.vemra_record.size();
    EXPECT_EQ(to_hex(bytes(r.file.begin() + end, r.file.end())), to_hex(from_hex("00 00 FF FF FF 07 00 00")));
    EXPECT_EQ(pointer_word(r.file, 1), end + 7);
    EXPECT_EQ(pointer_word(r.file, 0), end + 8);
    EXPECT_EQ(pointer_word(r.file, 2), pointer_word(r.file, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Records, DravinCells,
    ::testing::Values(
        cell_case{"label A in A1", from_hex("00 0A 00 01 01 00 41 00 00 0A"), from_hex("0A 00 01 00 01 00 41 00 0A 00")},
        cell_case{"right-aligned label keeps its flags", from_hex("00 0B 01 02 03 01 68 69 00 00 0B"),
                  from_hex("0B 00 02 01 03 01 68 69 00 0B 00")},
        cell_case{"number 12.5 with format bytes 02 00", from_hex("00 0F 00 01 02 80 02 00 31 32 2E 35 00 00 0F"),
                  from_hex("0F 00 01 00 02 80 02 00 31 32 2E 35 00 0F 00")},
        // A1+B1 in C1: Pryne 31 bytes, Vemra 29, value eight zero bytes,
        // bit 6 of the first format byte cleared.
        cell_case{"formula A1+B1",
                  from_hex("00 1F 00 01 03 81 4F FF 11 22 33 44 55 66 77 88 99 AA"
                           "80 00 01 01 00 81 00 01 02 00 00 00 1F"),
                  from_hex("1D 00 01 00 03 81 0F FF 00 00 00 00 00 00 00 00"
                           "80 01 00 01 00 81 01 00 02 00 00 1D 00")},
        // A label with the attached text "note": 14 bytes more, 01 then 14 + 5.
        cell_case{"label with attached text",
                  from_hex("00 0F 00 01 01 00 41 00 6E 6F 74 65 00 00 0F"),
                  from_hex("1D 00 01 00 01 00 41 00"
                           "01 13 00 0C 00 00 00 00 06 20 01 00 00 00"
                           "6E 6F 74 65 00 1D 00")},
        cell_case{"number with attached text",
                  from_hex("00 10 00 02 01 80 0F FF 37 00 61 62 63 00 00 10"),
                  from_hex("1E 00 02 00 01 80 0F FF 37 00"
                           "01 12 00 0C 00 00 00 00 06 20 01 00 00 00"
                           "61 62 63 00 1E 00")},
        cell_case{"formula with attached text",
                  from_hex("00 19 00 01 01 81 0F FF 00 00 00 00 00 00 00 00 00 00 90 31 00 78 00 00 19"),
                  from_hex("25 00 01 00 01 81 0F FF 00 00 00 00 00 00 00 00 90 31 00"
                           "01 10 00 0C 00 00 00 00 06 20 01 00 00 00 78 00 25 00")},
        // REF alone: the link cell of 32 bytes for BUDGET.
        cell_case{"link to A1 of BUDGET",
                  from_hex("00 24 00 05 02 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "A0 33 00 01 01 00 2C 42 55 44 47 45 54 00 29 00 00 24"),
                  from_hex("20 00 05 00 02 C1 0F FF 00 00 00 00 00 00 00 00"
                           "42 55 44 47 45 54 2E 56 4D 52 00 41 31 00 20 00")},
        // 1+REF(B7,BUDGET): one function item, still a link cell; R after "REF(".
        cell_case{"literal plus link",
                  from_hex("00 26 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "90 31 A1 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00 00 26"),
                  from_hex("20 00 01 00 01 C1 0F FF 00 00 00 00 00 00 00 00"
                           "42 55 44 47 45 54 2E 56 4D 52 00 42 37 00 20 00")},
        // REF with another function: a label with the formula's text.
        cell_case{"link and SUM become a label",
                  from_hex("00 27 00 03 04 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "A0 21 80 00 01 01 00 29 A1 33 00 02 03 00 2C 58 00 29 00 00 27"),
                  [] {
                      std::string text = "SUM(A1)+REF(C2,X)";
                      bytes r = from_hex("1A 00 03 00 04 10");
                      r.insert(r.end(), text.begin(), text.end());
                      auto tail = from_hex("00 1A 00");
                      r.insert(r.end(), tail.begin(), tail.end());
                      return r;
                  }()},
        // The label form with an attached text makes room for it too.
        cell_case{"link label with attached text",
                  from_hex("00 2A 00 03 04 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "A0 21 80 00 01 01 00 29 A1 33 00 02 03 00 2C 58 00 29 00 6E 62 00 00 2A"),
                  [] {
                      std::string text = "SUM(A1)+REF(C2,X)";
                      bytes r = from_hex("2B 00 03 00 04 10");
                      r.insert(r.end(), text.begin(), text.end());
                      auto tail = from_hex("00 01 11 00 0C 00 00 00 00 06 20 01 00 00 00 6E 62 00 2B 00");
                      r.insert(r.end(), tail.begin(), tail.end());
                      return r;
                  }()},
        // The text is cut after 246 characters: 240 of the literal, "+REF(",
        // then "B" of B7. R runs to the end of the text, N is empty.
        cell_case{"link whose text is cut inside the reference",
                  dravin_test::pryne_formula_record(
                      1, 1,
                      [] {
                          bytes items = {0x90};
                          items.insert(items.end(), 240, '1');
                          auto link = test_support::pryne_link_item(7, 2, "BUDGET");
                          link[0] |= 0x01;
                          items.insert(items.end(), link.begin(), link.end());
                          return items;
                      }(),
                      0x4F, 0xFF),
                  from_hex("19 00 01 00 01 C1 0F FF 00 00 00 00 00 00 00 00 2E 56 4D 52 00 42 00 19 00")},
        // The reference is the one of the link item, even where a literal in
        // front of it shows the same four characters.
        cell_case{"literal that reads REF( in front of the link",
                  from_hex("00 29 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "90 52 45 46 28 A1 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00 00 29"),
                  from_hex("20 00 01 00 01 C1 0F FF 00 00 00 00 00 00 00 00"
                           "42 55 44 47 45 54 2E 56 4D 52 00 42 37 00 20 00")},
        // Cut before "REF(" is reached: no reference and no name.
        cell_case{"link whose text is cut before REF",
                  dravin_test::pryne_formula_record(
                      2, 3,
                      [] {
                          bytes items = {0x90};
                          items.insert(items.end(), 250, '1');
                          auto link = test_support::pryne_link_item(7, 2, "BUDGET");
                          link[0] |= 0x01;
                          items.insert(items.end(), link.begin(), link.end());
                          return items;
                      }(),
                      0x4F, 0xFF),
                  from_hex("18 00 02 00 03 C1 0F FF 00 00 00 00 00 00 00 00 2E 56 4D 52 00 00 18 00")},
        cell_case{"link cell with attached text",
                  from_hex("00 21 00 01 01 81 4F FF 00 00 00 00 00 00 00 00 00 00"
                           "A0 33 00 09 1A 00 2C 51 00 29 00 6E 00 00 21"),
                  from_hex("2B 00 01 00 01 C1 0F FF 00 00 00 00 00 00 00 00"
                           "51 2E 56 4D 52 00 5A 39 00"
                           "01 10 00 0C 00 00 00 00 06 20 01 00 00 00 6E 00 2B 00")}),
    test_support::case_name{});

TEST(DravinBuild, CellsKeepTheirPryneOrder) {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_add_label(b, 9, 3, "late");
    test_support::pryne_add_number(b, 1, 1, "1");
    test_support::pryne_add_label(b, 5, 26, "z");
    auto r = convert(test_support::pryne_file_bytes(b));
    ASSERT_EQ(r.status, 0);
    auto cells = vemra_cells(r.file);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(dravin_test::le16_at(cells[0], 2), 9);
    EXPECT_EQ(dravin_test::le16_at(cells[1], 2), 1);
    EXPECT_EQ(dravin_test::le16_at(cells[2], 2), 5);
    EXPECT_EQ(cells[2][4], 26);
}

// Room made at the offset a pointer holds grows that pointer's section:
// entries put in front of table 1 leave P7 and move P6 to P0.
TEST(DravinImage, GapAtAPointerLeavesItAndMovesTheLaterOnes) {
    dravin::image out{};
    bytes input(10, 0);
    dravin::build_state st;
    dravin::start_build(st, input, out);
    auto before = st.pointers;
    st.out = st.pointers[7];
    dravin::open_gap(st, 8);
    EXPECT_EQ(st.pointers[7], before[7]);
    for (unsigned k = 0; k <= 6; ++k) EXPECT_EQ(st.pointers[k], before[k] + 8) << "P" << k;
    for (unsigned k = 8; k < 20; ++k) EXPECT_EQ(st.pointers[k], before[k]) << "P" << k;
    // The table that was at P7 now follows the gap.
    EXPECT_EQ(out[st.pointers[7] + 8 + 6], 0x02);
    EXPECT_EQ(st.out, before[7]);  // the caller fills the gap
}

TEST(DravinImage, CopyOperationsTurnWordsAround) {
    dravin::image out{};
    bytes input = from_hex("12 34 56 78 9A BC DE F0");
    dravin::build_state st;
    dravin::start_build(st, input, out);
    st.out = 100;
    dravin::copy_address(st);  // 12 34 56 78 -> 34 12 56 78
    dravin::copy_words(st, 1);
    dravin::emit_byte(st, 0x11);
    dravin::fill_bytes(st, 2, 0x22);
    dravin::emit_word(st, 0xABCD);  // past the end of the input: writes only
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(st.in, 9u);
    EXPECT_EQ(st.out, 111u);
    EXPECT_EQ(to_hex(bytes(out.begin() + 100, out.begin() + 111)), to_hex(from_hex("34 12 56 78 BC 9A 11 22 22 CD AB")));
    dravin::copy_bytes(st, 1);  // nothing left to read
    EXPECT_EQ(st.status, dravin::exit_damaged_input);
}

// A file that ends just at 65,535 bytes is built right (P0 65,535); one byte
// more is the oversized case.
TEST(DravinBuild, FileOfExactly65535BytesAndOneMore) {
    // Empty output: 873 bytes. A label of text length t adds t + 9.
    const std::size_t room = 65535 - 873;
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        auto b = test_support::make_pryne_sheet();
        std::size_t t = room - 9 + extra;
        // Two labels, since one record cannot be longer than the Pryne file allows.
        std::size_t first = t / 2;
        ASSERT_TRUE(test_support::pryne_add_label(b, 1, 1, std::string(first, 'a')));
        ASSERT_TRUE(test_support::pryne_add_label(b, 2, 1, std::string(t - first - 9, 'b')));
        auto r = convert(test_support::pryne_file_bytes(b));
        if (extra == 0) {
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.file.size(), 65535u);
            EXPECT_EQ(pointer_word(r.file, 0), 65535);
            EXPECT_EQ(pointer_word(r.file, 1), 65534);
            EXPECT_EQ(vemra_cells(r.file).size(), 2u);
        } else {
            EXPECT_EQ(r.status, dravin::exit_output_too_large);
        }
    }
}

}  // namespace
