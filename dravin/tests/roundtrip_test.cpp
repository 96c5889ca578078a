// A Vemra sheet that fits a Pryne sheet goes out through morlet and comes
// back through dravin; sornel reads what dravin writes. Skipped while those
// programs are not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dravin_test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

using dravin_test::bytes;
using dravin_test::le16_at;
using dravin_test::pointer_word;
using dravin_test::vemra_cells;
using test_support::from_hex;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::temp_dir;
using test_support::to_hex;
using test_support::write_file;
namespace fs = std::filesystem;

bool built(const std::string& name) { return fs::exists(program_path(name)); }

bytes range_entry(std::uint16_t r1, std::uint8_t c1, std::uint16_t r2, std::uint8_t c2, std::uint16_t word) {
    bytes e(8);
    formats::store_le16(&e[0], r1);
    e[2] = c1;
    formats::store_le16(&e[3], r2);
    e[5] = c2;
    formats::store_le16(&e[6], word);
    return e;
}

// Formulas made only of functions of the Pryne set, in the Vemra encoding.
const std::vector<bytes>& pryne_set_formulas() {
    static const std::vector<bytes> f = {
        from_hex("80 01 00 01 00 81 02 00 02 00 93 33 00"),                    // A1+B2*3
        from_hex("A0 21 B0 01 00 01 00 03 00 01 00 29 00"),                    // SUM(A1:A3)
        from_hex("E0 04 00"),                                                  // -PI
        from_hex("A0 26 90 30 2E 31 2C 01 00 02 00 05 00 02 00 29 00"),        // NPV(0.1,B1:B5)
        from_hex("A0 27 80 01 00 01 00 2C 01 00 03 00 09 00 03 00 29 00"),     // IRR(A1,C1:C9)
        from_hex("A0 2B 80 01 00 01 00 2C 01 00 02 00 05 00 03 00 2C 90 32 29 00"),  // VLOOKUP(A1,B1:C5,2)
        from_hex("A0 2A 80 01 00 01 03 2C 01 00 02 00 05 00 03 00 2C 90 32 29 00"),  // HLOOKUP($A$1,...)
        from_hex("A0 28 90 31 2C 90 32 2C 01 00 01 00 04 00 01 00 29 00"),     // MIRR(1,2,A1:A4)
        from_hex("A0 29 80 01 00 01 00 2C 80 02 00 01 00 2C 03 00 01 00 04 00 02 00 29 00"),  // TBL(A1,A2,A3:B4)
        from_hex("A0 19 80 01 00 01 00 9B 31 2C 90 32 2C 90 33 29 00"),        // IF(A1>1,2,3)
        from_hex("A0 18 80 01 00 01 00 29 00"),                                // ROUND(A1)
        from_hex("A0 40 B0 01 00 01 00 02 00 01 00 29 A1 53 90 31 2C 90 32 2C 90 33 29 00"),  // COUNTA(..)+TERM(1,2,3)
        from_hex("A0 4E 90 31 2C 90 32 2C 90 33 29 A1 50 90 31 2C 90 32 2C 90 33 29 00"),    // CTERM(..)+RATE(..)
        from_hex("A0 51 90 31 2C 90 32 2C 90 33 29 A3 52 90 31 2C 90 32 2C 90 33 2C 90 34 29 00"),  // SLN*SYD
        from_hex("A0 41 00"),                                                  // VERSION
        from_hex("A0 06 80 01 00 01 00 81 01 00 02 00 29 93 32 00"),           // (A1+B1)*2
        from_hex("A0 07 80 03 00 1A 00 9C 31 29 A6 15 80 01 00 01 00 29 00"),  // NOT(Z3<>1)&ISNA(A1)
    };
    return f;
}

test_support::vemra_sheet round_trip_sheet() {
    test_support::vemra_sheet s;
    s.texts[5] = "text six";
    s.texts[6] = "text seven, longer";
    s.range_tables[0] = range_entry(1, 1, 5, 3, 0x0001);
    auto more = range_entry(7, 2, 9, 26, 0x0003);
    s.range_tables[0].insert(s.range_tables[0].end(), more.begin(), more.end());
    s.range_tables[1] = range_entry(2, 2, 2, 2, 0x0004);
    s.range_tables[2] = range_entry(1, 4, 999, 4, 0x0102);
    using test_support::append;
    append(s.cells, test_support::vemra_label(1, 1, "Budget"));
    append(s.cells, test_support::vemra_label(1, 2, "right", 1));
    append(s.cells, test_support::vemra_label(1, 3, "centre", 2));
    append(s.cells, test_support::vemra_label(1, 4, "-", 3));
    append(s.cells, test_support::vemra_number(2, 1, "12.5", 0x0002));
    append(s.cells, test_support::vemra_number(2, 2, "-3.25e-002", 0x0103));
    append(s.cells, test_support::vemra_number(999, 26, "7"));
    std::uint16_t row = 3;
    for (const auto& f : pryne_set_formulas()) append(s.cells, test_support::vemra_formula(row++, 5, f, 0.0, 0x0002));
    return s;
}

bytes section_bytes(const bytes& vemra, unsigned from_pointer, unsigned to_pointer) {
    std::size_t a = pointer_word(vemra, from_pointer) + 32u, b = pointer_word(vemra, to_pointer) + 32u;
    return bytes(vemra.begin() + static_cast<std::ptrdiff_t>(a), vemra.begin() + static_cast<std::ptrdiff_t>(b));
}

TEST(DravinRoundTrip, VemraThroughMorletAndBackKeepsTheSheet) {
    if (!built("morlet")) GTEST_SKIP() << "morlet is not built in " << program_path("morlet").parent_path();
    temp_dir d;
    const bytes original = test_support::build_vemra(round_trip_sheet());
    write_file(d / "SHEET.VMR", original);
    auto out = run_program(program_path("morlet"), {"SHEET.VMR", "PSHEET"}, d.path);
    ASSERT_EQ(out.exit_code, 0);
    auto back = run_program(program_path("dravin"), {"PSHEET", "BACK.VMR"}, d.path);
    ASSERT_EQ(back.exit_code, 0);
    const bytes result = read_file(d / "BACK.VMR");

    // Texts 6 (P14 to P13) and 7 (P13 to P12).
    EXPECT_EQ(to_hex(section_bytes(result, 14, 13)), to_hex(section_bytes(original, 14, 13)));
    EXPECT_EQ(to_hex(section_bytes(result, 13, 12)), to_hex(section_bytes(original, 13, 12)));

    // Range tables 1 to 3 (P7, P6, P5): the entries in front of the closing
    // entry come back in their order, then the Pryne whole-sheet entry and
    // the closing entry, both with the first entry's word.
    for (unsigned t = 1; t <= 3; ++t) {
        bytes was = section_bytes(original, 8 - t, 7 - t);
        bytes now = section_bytes(result, 8 - t, 7 - t);
        ASSERT_EQ(now.size(), was.size() + 8) << "table " << t;
        EXPECT_EQ(to_hex(bytes(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(was.size() - 8))),
                  to_hex(bytes(was.begin(), was.end() - 8)))
            << "table " << t;
        bytes word(was.begin() + 6, was.begin() + 8);
        bytes tail = from_hex("00 00 00 E8 03 1B");
        tail.insert(tail.end(), word.begin(), word.end());
        auto closing = from_hex("00 00 00 FF FF FF");
        tail.insert(tail.end(), closing.begin(), closing.end());
        tail.insert(tail.end(), word.begin(), word.end());
        EXPECT_EQ(to_hex(bytes(now.end() - 16, now.end())), to_hex(tail)) << "table " << t;
    }

    // Labels and numbers come back byte for byte; formulas with their
    // stream, format and length, the value as eight zero bytes.
    auto was = vemra_cells(original);
    auto now = vemra_cells(result);
    ASSERT_EQ(now.size(), was.size());
    for (std::size_t i = 0; i < was.size(); ++i) {
        if ((was[i][5] & 0x81) == 0x81) {
            bytes expected = was[i];
            std::fill(expected.begin() + 8, expected.begin() + 16, 0);
            EXPECT_EQ(to_hex(now[i]), to_hex(expected)) << "formula cell " << i;
        } else {
            EXPECT_EQ(to_hex(now[i]), to_hex(was[i])) << "cell " << i;
        }
    }
}

// What dravin writes goes out through morlet and back unchanged cell for
// cell: link cells, formula text labels and attached texts included.
TEST(DravinRoundTrip, DravinCellsThroughMorletComeBackTheSame) {
    if (!built("morlet")) GTEST_SKIP() << "morlet is not built in " << program_path("morlet").parent_path();
    temp_dir d;
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_set_text(b, 7, "seven"));
    test_support::pryne_add_label(b, 1, 1, "Budget", 2);
    test_support::pryne_add_record(b, test_support::pryne_record(1, 2, 0, test_support::pryne_text_bytes("x"), "a note", true));
    test_support::pryne_add_number(b, 2, 1, "12.5", 0x02, 0x00);
    test_support::pryne_add_formula(b, 3, 1, from_hex("A0 21 B0 00 01 01 00 00 03 01 00 29 93 32"));
    test_support::pryne_add_link(b, 4, 1, 7, 2, "BUDGET");
    test_support::pryne_add_formula(b, 5, 1, from_hex("A0 21 80 00 01 01 00 29 A1 33 00 02 03 00 2C 58 00 29"));
    write_file(d / "P1", test_support::pryne_file_bytes(b));
    ASSERT_EQ(run_program(program_path("dravin"), {"P1", "V1"}, d.path).exit_code, 0);
    ASSERT_EQ(run_program(program_path("morlet"), {"V1", "P2"}, d.path).exit_code, 0);
    ASSERT_EQ(run_program(program_path("dravin"), {"P2", "V2"}, d.path).exit_code, 0);
    const bytes first = read_file(d / "V1");
    const bytes second = read_file(d / "V2");
    auto was = vemra_cells(first);
    auto now = vemra_cells(second);
    ASSERT_EQ(was.size(), 6u);
    ASSERT_EQ(now.size(), was.size());
    for (std::size_t i = 0; i < was.size(); ++i) EXPECT_EQ(to_hex(now[i]), to_hex(was[i])) << "cell " << i;
    EXPECT_EQ(to_hex(section_bytes(second, 13, 12)), to_hex(section_bytes(first, 13, 12)));
}

// dravin's files have no pad byte, so their cell list may begin at an odd
// position; sornel finds it by P3.
TEST(DravinRoundTrip, SornelReadsWhatDravinWrites) {
    if (!built("sornel")) GTEST_SKIP() << "sornel is not built in " << program_path("sornel").parent_path();
    temp_dir d;
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_set_text(b, 6, "odd"));
    test_support::pryne_add_label(b, 1, 1, "Budget");
    test_support::pryne_add_number(b, 2, 1, "12.5");
    test_support::pryne_add_formula(b, 3, 1, from_hex("80 00 02 01 00 93 32"));  // A2*2
    test_support::pryne_add_link(b, 4, 1, 7, 2, "OTHER");
    write_file(d / "PSHEET", test_support::pryne_file_bytes(b));
    auto r = run_program(program_path("dravin"), {"PSHEET", "BACK.VMR"}, d.path);
    ASSERT_EQ(r.exit_code, 0);
    const bytes vemra = read_file(d / "BACK.VMR");
    EXPECT_EQ(pointer_word(vemra, 3) % 2, 1) << "the case of a cell list at an odd position";

    auto s = run_program(program_path("sornel"), {"BACK.VMR"}, d.path);
    EXPECT_EQ(s.exit_code, 0);
    ASSERT_TRUE(fs::exists(d / "VMR2WK1.ERR"));
    std::string log = test_support::read_text(d / "VMR2WK1.ERR");
    EXPECT_NE(log.find("No errors."), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(d / "BACK.WK1"));
    const bytes wk1 = read_file(d / "BACK.WK1");
    auto contains = [&](const bytes& needle) {
        return std::search(wk1.begin(), wk1.end(), needle.begin(), needle.end()) != wk1.end();
    };
    std::string label = "'Budget";
    EXPECT_TRUE(contains(bytes(label.begin(), label.end())));
    bytes twelve_and_a_half(8);
    formats::store_le_double(twelve_and_a_half.data(), 12.5);
    EXPECT_TRUE(contains(twelve_and_a_half));
    // The last four bytes are the EOF record.
    ASSERT_GE(wk1.size(), 4u);
    EXPECT_EQ(to_hex(bytes(wk1.end() - 4, wk1.end())), to_hex(from_hex("01 00 00 00")));
}

}  // namespace
