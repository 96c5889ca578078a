// Formulas into Pryne: the native items, the cases that need text, and the
// formula text itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/test_support.hpp"
#include "morlet/conversion.hpp"
#include "morlet/tests/morlet_fixtures.hpp"

namespace {

using namespace morlet_fixtures;
namespace pr = formats::pryne;

// The Pryne items of a formula in A1 converted natively (value field and
// length words stripped), or "" when it became text.
std::string native_items(const std::string& stream_hex, std::uint16_t format = formats::vemra::format_default) {
    const converted c = convert_cells({formula(1, 1, stream_hex, format)});
    EXPECT_EQ(c.status, 0) << stream_hex;
    if (c.status != 0 || c.file.size() < 20 || c.file[5] != 0x81) return "";
    return to_hex(bytes(c.file.begin() + 18, c.file.end() - 2));
}

// The text of the formula text label made of a formula.
std::string text_of(const std::string& stream_hex) {
    const converted c = convert_cells({formula(1, 1, stream_hex)});
    EXPECT_EQ(c.status, 0) << stream_hex;
    return c.status == 0 ? label_text(c.file) : "(failed)";
}

TEST(MorletFormula, APlusBInCIsTheThirtyOneByteRecord) {
    const bytes vemra = formula(1, 3, "80 01 00 01 00  81 01 00 02 00");
    ASSERT_EQ(vemra.size(), 29u);
    const converted c = convert_cells({vemra});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(c.file), to_hex(from_hex("00 1F 00 01 03 81 0F FF  00 00 00 00 00 00 00 00 00 00"
                                              "80 00 01 01 00  81 00 01 02 00  00  00 1F")));
}

TEST(MorletFormula, NativeItemsKeepTheirBytesWithRowsHighByteFirst) {
    struct row {
        const char* what;
        const char* vemra;
        const char* pryne;  // items with the formula's NUL
    };
    const row rows[] = {
        {"SUM over A1:A5", "A0 21 B0 01 00 01 00 05 00 01 00 29", "A0 21 B0 00 01 01 00 00 05 01 00 29 00"},
        {"negated PI", "E0 04", "E0 04 00"},
        {"A1-(B1+C1)", "80 01 00 01 00 A2 06 80 01 00 02 00 81 01 00 03 00 29",
         "80 00 01 01 00 A2 06 80 00 01 02 00 81 00 01 03 00 29 00"},
        {"literal ends at )", "A0 0D 90 31 32 29", "A0 0D 90 31 32 29 00"},
        {"ROUND with one argument", "A0 18 80 01 00 01 03 29", "A0 18 80 00 01 01 03 29 00"},
        {"a , before ROUND does not count", "A0 21 80 01 00 01 00 2C A0 18 80 01 00 02 00 29 29",
         "A0 21 80 00 01 01 00 2C A0 18 80 00 01 02 00 29 29 00"},
        {"absolute flags carried", "80 2C 01 1A 03", "80 01 2C 1A 03 00"},
        {"COUNTA 64 -> 44", "A0 40 B0 01 00 01 00 02 00 01 00 29", "A0 2C B0 00 01 01 00 00 02 01 00 29 00"},
        {"VERSION 65 -> 45", "A0 41 91 31", "A0 2D 91 31 00"},
        {"CTERM 78 -> 46", "A0 4E 90 31 2C 90 32 2C 90 33 29", "A0 2E 90 31 2C 90 32 2C 90 33 29 00"},
        {"RATE 80 -> 47", "A0 50 90 31 2C 90 32 2C 90 33 29", "A0 2F 90 31 2C 90 32 2C 90 33 29 00"},
        {"SLN 81 -> 48", "A0 51 90 31 2C 90 32 2C 90 33 29", "A0 30 90 31 2C 90 32 2C 90 33 29 00"},
        {"SYD 82 -> 49", "A0 52 90 31 2C 90 32 2C 90 33 2C 90 34 29", "A0 31 90 31 2C 90 32 2C 90 33 2C 90 34 29 00"},
        {"TERM 83 -> 50", "A0 53 90 31 2C 90 32 2C 90 33 29", "A0 32 90 31 2C 90 32 2C 90 33 29 00"},
        // Bare ranges: 8 bytes without a tag, whose rows may read as "," or ")".
        {"NPV of 0.1 over B1:B5", "A0 26 90 30 2E 31 2C 01 00 02 00 05 00 02 00 29",
         "A0 26 90 30 2E 31 2C 00 01 02 00 00 05 02 00 29 00"},
        {"IRR over rows 44 to 41", "A0 27 90 31 2C 2C 00 29 00 29 00 2C 00 29",
         "A0 27 90 31 2C 00 2C 29 00 00 29 2C 00 29 00"},
        {"NPV with a nested function before the range", "A0 26 A0 0D 80 01 00 01 00 29 2C 01 00 01 00 02 00 01 00 29",
         "A0 26 A0 0D 80 00 01 01 00 29 2C 00 01 01 00 00 02 01 00 29 00"},
        {"MIRR", "A0 28 90 31 2C 90 32 2C 01 00 01 00 03 00 01 00 29",
         "A0 28 90 31 2C 90 32 2C 00 01 01 00 00 03 01 00 29 00"},
        {"TBL closed by )", "A0 29 80 01 00 01 00 2C 80 02 00 01 00 2C 01 00 02 00 05 00 03 00 29",
         "A0 29 80 00 01 01 00 2C 80 00 02 01 00 2C 00 01 02 00 00 05 03 00 29 00"},
        {"VLOOKUP with a third argument", "A0 2B 80 01 00 01 00 2C 01 00 02 00 09 00 04 00 2C 90 32 29",
         "A0 2B 80 00 01 01 00 2C 00 01 02 00 00 09 04 00 2C 90 32 29 00"},
        {"HLOOKUP without a third argument", "A0 2A 90 35 2C 01 00 02 00 09 00 04 00 29",
         "A0 2A 90 35 2C 00 01 02 00 00 09 04 00 29 00"},
        {"NPV inside SUM", "A0 21 A0 26 90 31 2C 02 00 01 00 03 00 01 00 29 2C 80 01 00 01 00 29",
         "A0 21 A0 26 90 31 2C 00 02 01 00 00 03 01 00 29 2C 80 00 01 01 00 29 00"},
    };
    for (const row& r : rows) EXPECT_EQ(native_items(r.vemra), to_hex(from_hex(r.pryne))) << r.what;
}

TEST(MorletFormula, NativeRecordClearsTheLinkBitOfTheFormat) {
    const converted c = convert_cells({formula(2, 1, "90 31", 0xFF4F)});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(bytes(c.file.begin(), c.file.begin() + 8)), to_hex(from_hex("00 17 00 02 01 81 0F FF")));
}

TEST(MorletFormula, FormulasPryneCannotHoldBecomeText) {
    struct row {
        const char* what;
        const char* vemra;
        const char* text;
    };
    const row rows[] = {
        {"ROUND with two arguments", "A0 18 80 01 00 01 00 2C 90 32 29", "ROUND(A1,2)"},
        {"ROUND, then a , of SUM", "A0 18 80 01 00 01 00 29 A1 21 80 01 00 02 00 2C 80 02 00 02 00 29",
         "ROUND(A1)+SUM(B1,B2)"},
        {"ROUND, then NPV's , before its range", "A0 18 90 31 29 A1 26 90 32 2C 01 00 01 00 02 00 01 00 29",
         "ROUND(1)+NPV(2,A1:A2)"},
        {"DDB and the functions around it", "A0 4F 80 01 00 01 00 2C 80 01 00 02 00 2C 80 01 00 03 00 2C 80 01 00 04 00 29 "
                                            "A3 21 B0 01 00 01 00 02 00 01 00 29",
         "DDB(A1,B1,C1,D1)*SUM(A1:A2)"},
        {"INDEX", "A0 33 01 00 01 00 05 00 03 00 2C 90 32 2C 90 33 29", "INDEX(A1:C5,2,3)"},
        {"functions without arguments", "A0 32 A1 35 A1 3D A1 41", "NOW+USERP1+USERP9+VERSION"},
        {"parentheses and names", "A0 2E A0 06 80 01 00 01 00 29 29", "DATE((A1))"},
        {"absolute bits", "A0 4F 80 01 00 01 03 2C 80 01 00 01 01 2C 80 01 00 01 02 29", "DDB($A$1,$A1,A$1)"},
        {"columns past Z", "A0 4F 80 07 00 1B 00 2C 80 01 00 FE 00 2C 80 01 00 00 00 29", "DDB(AA7,IT1,@1)"},
        {"negated operands", "C0 01 00 01 00 C1 01 00 02 00 A1 4F 29", "-A1+-B1+DDB()"},
        {"operators", "A0 4F 29 81 01 00 01 00 92 31 93 32 94 33 95 34 96 35 97 36 98 37 99 38 9A 39 9B 30 9C 31 9D 32",
         "DDB()+A1-1*2/3^4&5|6<7=8<=9>0<>1>=2"},
        {"a literal runs to NUL , ) or a tag", "A0 4F 90 41 42 2C 90 31 2E 35 65 2B 33 29 90 58 80 01 00 01 00",
         "DDB(AB,1.5e+3)XA1"},
        {"operator code 14", "80 01 00 01 00 8E 01 00 02 00", "A1B1"},
        {"function number out of range", "80 01 00 01 00 A1 54 80 01 00 02 00", "A1+B1"},
        {"a byte that starts nothing", "80 01 00 01 00 41 81 01 00 02 00", "A1+B1"},
        // A "," of a nested function before a bare range: the
        // range is still shown where it stands.
        {"VLOOKUP over a nested ,", "A0 2B A0 21 80 01 00 01 00 2C 80 01 00 02 00 29 2C 01 00 01 00 05 00 02 00 2C 90 32 29",
         "VLOOKUP(SUM(A1,B1),A1:B5,2)"},
        {"TBL operand not single", "A0 29 80 01 00 01 00 81 01 00 02 00 2C 90 31 2C 01 00 01 00 02 00 01 00 29",
         "TBL(A1+B1,1,A1:A2)"},
        {"HLOOKUP third argument a function", "A0 2A 90 31 2C 01 00 01 00 02 00 02 00 2C A0 0D 90 32 29 29",
         "HLOOKUP(1,A1:B2,ABS(2))"},
        {"NPV without its range", "A0 26 90 31 29", "NPV(1)"},
        {"MIRR", "A0 28 90 31 2C A0 1C 90 31 2C 90 32 2C 90 33 29 2C 01 00 01 00 02 00 01 00 29",
         "MIRR(1,PMT(1,2,3),A1:A2)"},
    };
    for (const row& r : rows) EXPECT_EQ(text_of(r.vemra), r.text) << r.what;
}

TEST(MorletFormula, FormulaTextLabelRecordAndItsCut) {
    // INDEX in D4: label 0x10 with the text and its NUL; L = 16 + 9.
    converted c = convert_cells({formula(4, 4, "A0 33 01 00 01 00 05 00 03 00 2C 90 32 2C 90 33 29", 0x0002)});
    ASSERT_EQ(c.status, 0);
    bytes record = from_hex("00 19 00 04 04 10");
    test_support::append(record, text_bytes(std::string("INDEX(A1:C5,2,3)\0", 17)));
    test_support::append(record, from_hex("00 19"));
    EXPECT_EQ(to_hex(c.file), to_hex(record));
    // 50 operands of "+USERP1" (7 characters each) are cut to 246 characters.
    std::string stream = "A0 35";
    for (int i = 0; i < 49; ++i) stream += " A1 35";
    stream += " A0 4F 29";  // and a DDB, so that it needs text
    c = convert_cells({formula(1, 1, stream)});
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 246u + 9);
    EXPECT_EQ(formats::load_be16(&c.file[0]), 255u);
    std::string expected = "USERP1";
    while (expected.size() < 246) expected += "+USERP1";
    expected.resize(246);
    EXPECT_EQ(label_text(c.file), expected);
}

TEST(MorletFormula, AttachedTextRidesOnBothPaths) {
    // Native: the record is L + 2 less the 14 bytes.
    const bytes native = with_attached_text(formula(1, 1, "90 31"), "why");
    converted c = convert_cells({native});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(to_hex(c.file), to_hex(from_hex("00 1B 00 01 01 81 0F FF 00 00 00 00 00 00 00 00 00 00"
                                              "90 31 00  77 68 79 00  00 1B")));
    EXPECT_EQ(c.file.size(), native.size() + 2 - 14);
    // A formula text label carries it after its own text, cut to 191.
    c = convert_cells({with_attached_text(formula(1, 1, "A0 4F 29"), std::string(200, 'z'))});
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.file.size(), 5u + 9 + 192);
    EXPECT_EQ(formats::load_be16(&c.file[0]), c.file.size());
    EXPECT_EQ(label_text(c.file), "DDB()");
    EXPECT_EQ(std::string(c.file.begin() + 12, c.file.begin() + 203), std::string(191, 'z'));
    EXPECT_EQ(c.file[203], 0x00);
    EXPECT_EQ(formats::load_be16(&c.file[204]), c.file.size());
}

TEST(MorletFormula, NeedsTextStopsAtTheLimit) {
    // Items that run up to the limit without their NUL are not a complete formula.
    std::vector<morlet::layout_frame> frames(morlet::max_layout_frames);
    const bytes items = from_hex("80 01 00 01 00 90 31 32");
    morlet::formula_walk_result walk;
    morlet::needs_text(items, 0, items.size(), frames.data(), walk);
    EXPECT_FALSE(walk.complete);
    const bytes bare = from_hex("A0 26 90 31 2C 01 00 01 00");  // range cut short
    morlet::needs_text(bare, 0, bare.size(), frames.data(), walk);
    EXPECT_FALSE(walk.complete);
    const bytes whole = from_hex("A0 26 90 31 2C 01 00 00 00 02 00 00 00 29 00");  // a range holding NULs
    EXPECT_FALSE(morlet::needs_text(whole, 0, whole.size(), frames.data(), walk));
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.end, whole.size() - 1);
}

}  // namespace

namespace {

using namespace morlet_fixtures;

// NPV nested `levels` deep in its own first argument, every range A1:A2,
// whose bytes hold NULs: 01 00 01 00 02 00 01 00.
std::string nested_npv(int levels, bool pryne) {
    const std::string range = pryne ? " 00 01 01 00 00 02 01 00" : " 01 00 01 00 02 00 01 00";
    std::string s;
    for (int i = 0; i < levels; ++i) s += " A0 26";
    s += " 90 31";
    for (int i = 0; i < levels; ++i) s += " 2C" + range + " 29";
    return s;
}

TEST(MorletFormula, BareRangesAreFollowedAtAnyNestingDepth) {
    // One NPV is native, its range read as 8 bytes whose NULs do not end it.
    const converted one = convert_cells({formula(1, 1, nested_npv(1, false))});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.file[5], 0x81);
    EXPECT_EQ(to_hex(bytes(one.file.begin() + 18, one.file.end() - 2)), to_hex(from_hex(nested_npv(1, true) + " 00")));
    // Nested in its own first argument, the inner "," would be taken for the
    // one before the outer range: such a formula becomes text. However deep
    // the nesting, every range is still known as one while the text is made.
    auto repeated = [](const std::string& what, int times) {
        std::string r;
        for (int i = 0; i < times; ++i) r += what;
        return r;
    };
    EXPECT_EQ(text_of(nested_npv(2, false)), "NPV(NPV(1,A1:A2),A1:A2)");
    EXPECT_EQ(text_of(nested_npv(10, false)), repeated("NPV(", 10) + "1" + repeated(",A1:A2)", 10));
    for (int levels : {64, 65, 200}) {
        // Longer than the text holds: cut at its last character.
        EXPECT_EQ(text_of(nested_npv(levels, false)), repeated("NPV(", levels).substr(0, pr::formula_text_max))
            << levels;
    }
}

TEST(MorletFormula, TableIsClosedByItsOwnParenthesis) {
    // TBL's ")" closes TBL, so what follows it is an operand of the formula
    // again and the formula stays native.
    const char* tbl = "A0 29 80 01 00 01 00 2C 80 02 00 01 00 2C 01 00 02 00 05 00 03 00 29";
    EXPECT_EQ(native_items(std::string(tbl) + " 91 31"),
              to_hex(from_hex("A0 29 80 00 01 01 00 2C 80 00 02 01 00 2C 00 01 02 00 00 05 03 00 29 91 31 00")));
    // Inside the first argument of NPV its "," would be taken for the one
    // before NPV's range: text, with both ranges shown.
    EXPECT_EQ(text_of(std::string("A0 26 ") + tbl + " 2C 01 00 04 00 06 00 04 00 29"),
              "NPV(TBL(A1,A2,B1:C5),D1:D6)");
    EXPECT_EQ(text_of(std::string("A0 4F 29 A1 26 ") + tbl + " 2C 01 00 04 00 06 00 04 00 29"),
              "DDB()+NPV(TBL(A1,A2,B1:C5),D1:D6)");
}

// A conversion runs on a thread of any stack the system allows: the tools
// above the programs run many at once, each on a thread of its own. The
// formula walks keep their open functions off the stack.
// 0 when the conversion on a thread of 64 KiB of stack gives `expected`.
int convert_on_small_stack(const bytes& vemra, const converted& expected) {
    converted result;
    if (!test_support::run_on_stack(64 * 1024, [&] { result = convert(vemra); })) return 2;
    return result.status == expected.status && result.file == expected.file ? 0 : 1;
}

TEST(MorletFormula, ConvertsOnAThreadWithASmallStack) {
    const std::string tbl = "A0 29 80 01 00 01 00 2C 80 02 00 01 00 2C 01 00 02 00 05 00 03 00 29";
    const bytes vemra = sheet_with_cells({formula(1, 1, nested_npv(1, false)), formula(2, 1, nested_npv(40, false)),
                                          formula(3, 1, tbl + " 91 31"), formula(4, 1, "80 01 00 01 00")});
    const converted expected = convert(vemra);
    ASSERT_EQ(expected.status, 0);
    // In a child process, so that a stack overflow fails this test alone.
    EXPECT_EXIT(std::_Exit(convert_on_small_stack(vemra, expected)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
