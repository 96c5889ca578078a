// The three walks over Pryne formula items: the copy into the Vemra token
// stream, the scan for REF, and the formula text.
#include <gtest/gtest.h>

#include <ostream>

#include <iterator>
#include <memory>

#include "dravin/build.hpp"
#include "dravin_test_support.hpp"
#include "tests/test_support.hpp"

namespace {

using dravin_test::bytes;
using test_support::from_hex;
using test_support::to_hex;

// Runs one walk over `items` (with the formula's 00) laid out as the items of
// a formula record starting at offset 0.
struct walk_fixture {
    bytes input;
    std::unique_ptr<dravin::image> out = std::make_unique<dravin::image>();
    std::unique_ptr<dravin::build_state> st = std::make_unique<dravin::build_state>();

    explicit walk_fixture(const bytes& items) {
        input.assign(18, 0);
        input.insert(input.end(), items.begin(), items.end());
        dravin::start_build(*st, input, *out);
    }
    bytes copy() {
        st->in = 18;
        st->out = 841;  // in front of the end record, as a cell would go
        dravin::open_gap(*st, static_cast<std::uint32_t>(input.size()));
        dravin::copy_formula_items(*st);
        return bytes(out->begin() + 841, out->begin() + st->out);
    }
    std::string render() {
        st->in = 0;
        dravin::render_formula_text(*st);
        return std::string(dravin::text_of(st->text));
    }
    dravin::formula_scan scan() { return dravin::scan_formula(*st, 0); }
};

struct copy_case {
    const char* what;
    const char* pryne;  // items with the formula's 00
    const char* vemra;  // the stream up to, not including, the 00
};

// Cases show as their description in test output.
void PrintTo(const copy_case& c, std::ostream* os) { *os << c.what; }

class DravinCopy : public ::testing::TestWithParam<copy_case> {};

TEST_P(DravinCopy, ItemsBecomeTheTokenStream) {
    walk_fixture f(from_hex(GetParam().pryne));
    bytes stream = f.copy();
    EXPECT_EQ(f.st->status, 0);
    EXPECT_EQ(to_hex(stream), to_hex(from_hex(GetParam().vemra)));
    // Both offsets end at the formula's 00, and the stream keeps its length.
    EXPECT_EQ(f.input.at(f.st->in), 0);
    EXPECT_EQ(f.st->in - 18, stream.size());
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, DravinCopy,
    ::testing::Values(
        copy_case{"SUM over A1 to A3", "A0 21 B0 00 01 01 00 00 03 01 00 29 00", "A0 21 B0 01 00 01 00 03 00 01 00 29"},
        copy_case{"operator three on the literal 2", "80 00 0A 01 03 93 32 00", "80 0A 00 01 03 93 32"},
        copy_case{"negated parentheses keep their tag", "E2 06 80 01 00 02 00 81 00 03 03 00 29 00",
                  "E2 06 80 00 01 02 00 81 03 00 03 00 29"},
        copy_case{"COUNTA becomes 64", "A0 2C B0 00 01 01 00 00 09 01 00 29 00", "A0 40 B0 01 00 01 00 09 00 01 00 29"},
        copy_case{"VERSION becomes 65", "A0 2D 00", "A0 41"},
        copy_case{"CTERM RATE SLN SYD", "A0 2E 29 A1 2F 29 A1 30 29 A1 31 29 00", "A0 4E 29 A1 50 29 A1 51 29 A1 52 29"},
        copy_case{"TERM becomes 83 and SUM stays 33", "A0 32 90 31 29 A1 21 90 32 29 00", "A0 53 90 31 29 A1 21 90 32 29"},
        // NPV(0.1, B1:B5): the bare range's rows turn around too.
        copy_case{"NPV layout A", "A0 26 90 30 2E 31 2C 00 01 02 00 00 05 02 00 29 00",
                  "A0 26 90 30 2E 31 2C 01 00 02 00 05 00 02 00 29"},
        // A bare range whose address bytes look like items is still taken as addresses.
        copy_case{"IRR over rows that read as separators", "A0 27 80 00 01 01 00 2C 00 2C 01 00 00 29 01 00 29 00",
                  "A0 27 80 01 00 01 00 2C 2C 00 01 00 29 00 01 00 29"},
        // The argument before the bare range may hold a nested function.
        copy_case{"NPV with a nested function", "A0 26 A0 21 80 00 01 01 00 29 2C 00 02 01 00 00 04 01 00 29 00",
                  "A0 26 A0 21 80 01 00 01 00 29 2C 02 00 01 00 04 00 01 00 29"},
        copy_case{"MIRR layout B", "A0 28 90 31 2C 90 32 2C 00 01 01 00 00 02 01 00 29 00",
                  "A0 28 90 31 2C 90 32 2C 01 00 01 00 02 00 01 00 29"},
        copy_case{"TBL layout B", "A0 29 80 00 01 01 00 2C 80 00 02 01 00 2C 00 03 01 00 00 04 02 00 29 00",
                  "A0 29 80 01 00 01 00 2C 80 02 00 01 00 2C 03 00 01 00 04 00 02 00 29"},
        copy_case{"VLOOKUP layout C with its third argument",
                  "A0 2B 80 00 01 01 00 2C 00 01 02 00 00 05 03 00 2C 90 32 29 00",
                  "A0 2B 80 01 00 01 00 2C 01 00 02 00 05 00 03 00 2C 90 32 29"},
        copy_case{"HLOOKUP layout C without a third argument", "A0 2A 90 31 2C 00 01 01 00 01 00 02 00 29 00",
                  "A0 2A 90 31 2C 01 00 01 00 00 01 02 00 29"},
        copy_case{"NPV inside NPV", "A0 26 A0 26 90 31 2C 00 01 01 00 00 02 01 00 29 2C 00 03 01 00 00 04 01 00 29 00",
                  "A0 26 A0 26 90 31 2C 01 00 01 00 02 00 01 00 29 2C 03 00 01 00 04 00 01 00 29"},
        // A formula that ends inside a layout ends there.
        copy_case{"NPV cut short", "A0 26 90 31 00", "A0 26 90 31"},
        copy_case{"operator codes 14 and 15 are carried", "80 00 01 01 00 8E 00 01 02 00 9F 31 00",
                  "80 01 00 01 00 8E 01 00 02 00 9F 31"},
        copy_case{"function numbers past REF keep their byte", "A0 34 29 00", "A0 34 29"},
        copy_case{"a byte that is no item stands for itself", "80 00 01 01 00 41 90 32 00", "80 01 00 01 00 41 90 32"}),
    test_support::case_name{});

struct render_case {
    const char* pryne;
    const char* text;
};

// Cases show as their description in test output.
void PrintTo(const render_case& c, std::ostream* os) { *os << c.text; }

class DravinRender : public ::testing::TestWithParam<render_case> {};

TEST_P(DravinRender, ItemsBecomeText) {
    walk_fixture f(from_hex(GetParam().pryne));
    EXPECT_EQ(f.render(), GetParam().text);
    EXPECT_EQ(f.st->status, 0);
    EXPECT_EQ(f.st->in, f.input.size());  // just past the formula's 00
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, DravinRender,
    ::testing::Values(
        // Reference flags: bit 0 marks the column, bit 1 the row.
        render_case{"80 00 01 01 00 00", "A1"}, render_case{"80 00 01 01 01 00", "$A1"},
        render_case{"80 00 01 01 02 00", "A$1"}, render_case{"80 00 01 01 03 00", "$A$1"},
        render_case{"80 03 E8 1A 00 00", "Z1000"},
        // Columns past Z in two letters.
        render_case{"80 00 05 1B 00 81 00 05 FE 00 00", "AA5+IT5"},
        render_case{"A0 21 B0 00 01 01 00 00 03 01 00 29 00", "SUM(A1:A3)"},
        render_case{"80 00 01 01 00 81 00 01 02 00 92 32 93 33 94 34 95 35 96 31 97 30 00", "A1+B1-2*3/4^5&1|0"},
        render_case{"90 31 98 32 99 33 9A 34 9B 35 9C 36 9D 37 00", "1<2=3<=4>5<>6>=7"},
        // A negated operand shows a "-" after its operator.
        render_case{"C0 00 01 01 00 C1 00 01 02 00 00", "-A1+-B1"},
        render_case{"A0 19 80 00 01 01 00 2C 90 31 2C 90 32 29 00", "IF(A1,1,2)"},
        render_case{"A0 00 A1 04 A3 2D A1 05 00", "TRUE+PI*VERSION+RAND"},
        render_case{"A0 2C B0 00 01 01 00 00 02 01 00 29 A1 32 90 31 29 00", "COUNTA(A1:A2)+TERM(1)"},
        render_case{"A0 06 80 00 01 01 00 81 00 01 02 00 29 93 32 00", "(A1+B1)*2"},
        // Bare ranges render as first cell, ":", last cell.
        render_case{"A0 26 90 30 2E 31 2C 00 01 02 00 00 05 02 00 29 00", "NPV(0.1,B1:B5)"},
        render_case{"A0 2B 80 00 01 01 00 2C 00 01 02 00 00 05 03 00 2C 90 32 29 00", "VLOOKUP(A1,B1:C5,2)"},
        render_case{"A0 29 80 00 01 01 00 2C 80 00 02 01 00 2C 00 03 01 00 00 04 02 00 29 00", "TBL(A1,A2,A3:B4)"},
        render_case{"A0 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00", "REF(B7,BUDGET)"},
        render_case{"90 31 A1 33 00 07 02 03 2C 42 00 29 00", "1+REF($B$7,B)"},
        // Operator codes 14 and 15 and numbers past REF show nothing.
        render_case{"80 00 01 01 00 8E 00 01 02 00 9F 33 00", "A1B13"},
        render_case{"A0 40 90 31 29 00", "1)"},
        render_case{"80 00 01 01 00 41 90 32 00", "A1A2"},
        // Column byte 0 is the character before A; the widest row has five
        // digits; the last column byte in two letters.
        render_case{"80 FF FF 00 00 00", "@65535"}, render_case{"80 00 01 FF 03 00", "$IU$1"}));

// Every Pryne function number with its text and its Vemra code, written out
// here apart from the program's tables: a function item alone renders as its
// name and copies with its new number.
struct function_row {
    unsigned number;
    const char* name;
    unsigned vemra;
};
constexpr function_row pryne_functions[] = {
    {0, "TRUE", 0},       {1, "FALSE", 1},     {2, "NA", 2},          {3, "ERR", 3},
    {4, "PI", 4},         {5, "RAND", 5},      {6, "(", 6},           {7, "NOT(", 7},
    {8, "EXP(", 8},       {9, "INT(", 9},      {10, "LN(", 10},       {11, "LOG(", 11},
    {12, "SQRT(", 12},    {13, "ABS(", 13},    {14, "COS(", 14},      {15, "SIN(", 15},
    {16, "TAN(", 16},     {17, "ATN(", 17},    {18, "ASIN(", 18},     {19, "ACOS(", 19},
    {20, "ISERR(", 20},   {21, "ISNA(", 21},   {22, "MOD(", 22},      {23, "ATAN2(", 23},
    {24, "ROUND(", 24},   {25, "IF(", 25},     {26, "FV(", 26},       {27, "PV(", 27},
    {28, "PMT(", 28},     {29, "CHOOSE(", 29}, {30, "COUNT(", 30},    {31, "MAX(", 31},
    {32, "MIN(", 32},     {33, "SUM(", 33},    {34, "AVG(", 34},      {35, "STD(", 35},
    {36, "VAR(", 36},     {37, "FNNULL(", 37}, {38, "NPV(", 38},      {39, "IRR(", 39},
    {40, "MIRR(", 40},    {41, "TBL(", 41},    {42, "HLOOKUP(", 42},  {43, "VLOOKUP(", 43},
    {44, "COUNTA(", 64},  {45, "VERSION", 65}, {46, "CTERM(", 78},    {47, "RATE(", 80},
    {48, "SLN(", 81},     {49, "SYD(", 82},    {50, "TERM(", 83},
};

TEST(DravinFunctions, EveryNumberRendersItsNameAndCopiesToItsVemraCode) {
    static_assert(std::size(pryne_functions) == 51);
    for (const auto& f : pryne_functions) {
        const bytes items = {0xA3, static_cast<std::uint8_t>(f.number), 0x00};  // "*" in front of it
        walk_fixture rendered(items);
        EXPECT_EQ(rendered.render(), std::string("*") + f.name) << f.number;
        walk_fixture copied(items);
        EXPECT_EQ(to_hex(copied.copy()), to_hex(bytes{0xA3, static_cast<std::uint8_t>(f.vemra)})) << f.number;
        walk_fixture scanned(items);
        EXPECT_EQ(scanned.scan().functions, 1u) << f.number;
        EXPECT_FALSE(scanned.scan().has_link) << f.number;
    }
}

TEST(DravinRender, TextIsCutAfter246Characters) {
    bytes items;
    for (int i = 0; i < 100; ++i) {
        auto ref = from_hex(i == 0 ? "80 00 0A 03 00" : "81 00 0A 03 00");  // C10 or +C10
        items.insert(items.end(), ref.begin(), ref.end());
    }
    items.push_back(0);
    walk_fixture f(items);
    std::string text = f.render();
    std::string full = "C10";
    for (int i = 1; i < 100; ++i) full += "+C10";
    ASSERT_EQ(text.size(), 246u);
    EXPECT_EQ(text, full.substr(0, 246));
    EXPECT_EQ(f.st->text.chars[246], '\0');
}

struct scan_case {
    const char* pryne;
    unsigned functions;
    bool link;
};

// Cases show as their description in test output.
void PrintTo(const scan_case& c, std::ostream* os) { *os << c.pryne; }

class DravinScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(DravinScan, CountsFunctionsAndFindsRef) {
    walk_fixture f(from_hex(GetParam().pryne));
    auto s = f.scan();
    EXPECT_EQ(s.functions, GetParam().functions);
    EXPECT_EQ(s.has_link, GetParam().link);
    EXPECT_EQ(f.st->in, 0u);  // the scan moves neither offset
    EXPECT_EQ(f.st->out, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, DravinScan,
    ::testing::Values(
        scan_case{"80 00 01 01 00 81 00 01 02 00 00", 0, false},
        scan_case{"A0 21 B0 00 01 01 00 00 03 01 00 29 00", 1, false},
        scan_case{"A0 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00", 1, true},
        // The REF item stands behind a literal.
        scan_case{"90 31 A1 33 00 07 02 00 2C 42 55 44 47 45 54 00 29 00", 1, true},
        scan_case{"A0 21 80 00 01 01 00 29 A1 33 00 02 03 00 2C 58 00 29 00", 2, true},
        // A file name of a digit and lower-case letters is stepped over whole:
        // "1" would read as a literal, "a" ... as tags are not, "!" neither.
        scan_case{"A0 33 00 01 01 00 2C 31 A0 21 62 00 29 00", 1, true},
        // A bare range whose bytes look like a function tag is stepped over.
        scan_case{"A0 26 90 31 2C 00 A0 33 00 00 A0 33 00 29 00", 1, false},
        scan_case{"A0 26 90 31 2C 00 01 01 00 00 02 01 00 29 A1 33 00 01 01 00 2C 4E 00 29 00", 2, true}));

}  // namespace
