// Formula trees read from each format and their texts in the file's own
// notation and in today's: one table per format, byte code or items in hex.
#include <gtest/gtest.h>

#include <string>

#include "formats/lotus_records.hpp"
#include "sheet/formula_text.hpp"
#include "sheet/sheet.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

using test_support::bytes;
using test_support::from_hex;

struct formula_case {
    const char* name;
    const char* code;    // hex: Lotus byte code without its end opcode, or stream / items without the NUL
    const char* own;     // "" when the formula cannot be read
    const char* modern = "";  // "" when it has no equal today
    const char* missing = "";
};

void PrintTo(const formula_case& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<formula_case>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return n;
}

void check_texts(const sheet::sheet& s, const formula_case& c) {
    ASSERT_FALSE(s.damage) << s.damage->message;
    ASSERT_EQ(s.cells.size(), 1u);
    const sheet::cell& cell = s.cells[0];
    if (std::string(c.own).empty()) {
        EXPECT_TRUE(cell.formula_unreadable);
        EXPECT_EQ(cell.formula, sheet::no_formula);
        EXPECT_TRUE(s.nodes.empty()) << "nodes of a failed formula are dropped";
        return;
    }
    ASSERT_FALSE(cell.formula_unreadable);
    std::string own, modern, missing;
    sheet::append_formula_text(own, s, cell.formula);
    EXPECT_EQ(own, c.own);
    const bool ok = sheet::append_modern_formula(modern, s, cell.formula, missing);
    if (std::string(c.modern).empty()) {
        EXPECT_FALSE(ok) << modern;
        EXPECT_EQ(missing, c.missing);
    } else {
        EXPECT_TRUE(ok) << missing;
        EXPECT_EQ(modern, c.modern);
    }
}

// ---- Lotus byte code (the formula sits in C3: column 2, row 2) ----

class LotusFormula : public ::testing::TestWithParam<formula_case> {};

TEST_P(LotusFormula, Texts) {
    const auto& c = GetParam();
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_formula(w, 2, 2, from_hex(c.code), 7.0);
    test_support::lotus_eof(w);
    check_texts(sheet::read_lotus(w), c);
}

// Address words: relative 8000 is the own cell; C3 relative to itself.
INSTANTIATE_TEST_SUITE_P(
    ByteCode, LotusFormula,
    ::testing::Values(
        formula_case{"relative reference to the own cell", "01 00 80 00 80", "+C3", "C3"},
        formula_case{"relative one back in both", "01 FF BF FF BF", "+B2", "B2"},
        formula_case{"absolute A1", "01 00 00 00 00", "+$A$1", "$A$1"},
        formula_case{"absolute column relative row", "01 00 00 01 80", "+$A4", "$A4"},
        formula_case{"sum of a range", "02 00 00 00 00 01 00 04 00 50 01", "@SUM($A$1..$B$5)", "SUM($A$1:$B$5)"},
        formula_case{"product of a sum", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 09 04 0B",
                     "+$A$1*($B$1+$C$1)", "$A$1*($B$1+$C$1)"},
        // Without the parentheses opcode the grouping still shows.
        formula_case{"grouping against the reading order", "01 00 00 00 00 01 01 00 00 00 01 02 00 00 00 09 0B",
                     "+$A$1*($B$1+$C$1)", "$A$1*($B$1+$C$1)"},
        formula_case{"left-nested subtraction needs no parentheses", "05 01 00 05 02 00 0A 05 03 00 0A", "1-2-3", "1-2-3"},
        formula_case{"right-nested subtraction keeps them", "05 01 00 05 02 00 05 03 00 0A 0A", "1-(2-3)", "1-(2-3)"},
        formula_case{"minus over a power", "01 00 00 00 00 05 02 00 0D 08", "-$A$1^2", "-($A$1^2)"},
        formula_case{"power of a minus", "01 00 00 00 00 08 05 02 00 0D", "(-$A$1)^2", "-$A$1^2"},
        formula_case{"and or not", "01 00 00 00 00 05 01 00 0E 01 01 00 00 00 16 14", "+$A$1=1#AND##NOT#$B$1",
                     "AND($A$1=1,NOT($B$1))"},
        formula_case{"average and std", "02 00 00 00 00 00 00 02 00 51 01 02 00 00 00 00 00 00 02 00 58 01 09",
                     "@AVG($A$1..$A$3)+@STD($A$1..$A$3)", "AVERAGE($A$1:$A$3)+STDEVP($A$1:$A$3)"},
        formula_case{"choose counts from zero", "05 01 00 05 0A 00 05 14 00 30 03", "@CHOOSE(1,10,20)", "CHOOSE(1+1,10,20)"},
        formula_case{"vlookup offset counts from zero", "05 02 00 02 00 00 00 00 01 00 02 00 05 01 00 55",
                     "@VLOOKUP(2,$A$1..$B$3,1)", "VLOOKUP(2,$A$1:$B$3,1+1)"},
        formula_case{"index column and row", "02 00 00 00 00 02 00 02 00 05 01 00 05 02 00 62",
                     "@INDEX($A$1..$C$3,1,2)", "INDEX($A$1:$C$3,2+1,1+1)"},
        formula_case{"pmt turns around", "05 64 00 00 9A 99 99 99 99 99 B9 3F 05 0A 00 38", "@PMT(100,0.1,10)",
                     "-PMT(0.1,10,100)"},
        formula_case{"irr takes the range first", "00 9A 99 99 99 99 99 B9 3F 02 00 00 00 00 00 00 04 00 59",
                     "@IRR(0.1,$A$1..$A$5)", "IRR($A$1:$A$5,0.1)"},
        formula_case{"int truncates and log is base ten", "00 00 00 00 00 00 00 04 C0 22 05 64 00 24 09", "@INT(-2.5)+@LOG(100)",
                     "TRUNC(-2.5)+LOG10(100)"},
        formula_case{"functions without arguments", "26 35 0B 1F 09", "@PI*@RAND+@NA", "PI()*RAND()+NA()"},
        formula_case{"ERR has no equal", "05 01 00 20 09", "1+@ERR", "", "ERR"},
        formula_case{"string constant", "06 61 22 62 00", "\"a\"b\"", "\"a\"\"b\""},
        formula_case{"integer constant is signed", "05 FE FF", "-2", "-2"},
        formula_case{"shortest number text", "00 9A 99 99 99 99 99 B9 3F", "0.1", "0.1"},
        formula_case{"unknown opcode", "05 01 00 4A", ""},
        formula_case{"an operator short of operands", "05 01 00 09", ""},
        formula_case{"two operands left at the end", "05 01 00 05 02 00", ""},
        formula_case{"number constant cut short", "00 9A 99", ""},
        formula_case{"string without its NUL", "06 61 62", ""},
        formula_case{"count byte missing", "50", ""}),
    case_name);

TEST(LotusFormulaLimits, CodeLongerThanItsRecordIsUnreadableNotDamage) {
    bytes w;
    test_support::lotus_bof(w);
    bytes body = test_support::lotus_cell_start(0, 0, 0xFF);
    test_support::put_double(body, 1.0);
    test_support::put_word(body, 40);  // L = 40, but only 4 bytes follow
    for (int b : {0x05, 0x01, 0x00, 0x03}) body.push_back(static_cast<std::uint8_t>(b));
    test_support::lotus_record(w, formats::lotus::record_formula, body);
    test_support::lotus_number(w, 1, 0, 2.0);
    test_support::lotus_eof(w);
    const sheet::sheet s = sheet::read_lotus(w);
    ASSERT_FALSE(s.damage);
    ASSERT_EQ(s.cells.size(), 2u);
    EXPECT_TRUE(s.cells[0].formula_unreadable);
    EXPECT_EQ(s.cells[0].value, 1.0);
    EXPECT_EQ(s.cells[1].value, 2.0);
}

TEST(LotusFormulaLimits, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // 1 followed by thousands of unary minus opcodes, then a shallow formula.
    bytes code = from_hex("05 01 00");
    code.insert(code.end(), 20000, formats::lotus::op_negate);
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_formula(w, 0, 0, code);
    code = from_hex("05 01 00");
    code.insert(code.end(), 150, formats::lotus::op_negate);
    test_support::lotus_formula(w, 1, 0, code);
    test_support::lotus_eof(w);
    const sheet::sheet s = sheet::read_lotus(w);
    ASSERT_EQ(s.cells.size(), 2u);
    EXPECT_TRUE(s.cells[0].formula_unreadable);
    ASSERT_FALSE(s.cells[1].formula_unreadable);
    std::string own;
    sheet::append_formula_text(own, s, s.cells[1].formula);
    EXPECT_EQ(own, std::string(150, '-') + "1");
}

// ---- Vemra token streams (the formula in A1) ----

class VemraFormula : public ::testing::TestWithParam<formula_case> {};

TEST_P(VemraFormula, Texts) {
    const auto& c = GetParam();
    test_support::vemra_sheet v;
    bytes stream = from_hex(c.code);
    stream.push_back(0);
    test_support::append(v.cells, test_support::vemra_formula(1, 1, stream, 3.0));
    check_texts(sheet::read_vemra(test_support::build_vemra(v)), c);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VemraFormula,
    ::testing::Values(
        formula_case{"sum then product by precedence", "80 01 00 01 00 81 02 00 02 00 93 33", "A1+B2*3", "A1+B2*3"},
        formula_case{"product then sum", "80 01 00 01 00 83 02 00 02 00 91 33", "A1*B2+3", "A1*B2+3"},
        formula_case{"sum over a range", "A0 21 B0 01 00 01 00 03 00 01 00 29", "SUM(A1:A3)", "SUM(A1:A3)"},
        formula_case{"negated constant PI", "E0 04", "-PI", "-PI()"},
        formula_case{"NPV with its bare range", "A0 26 90 30 2E 31 2C 01 00 02 00 05 00 02 00 29", "NPV(0.1,B1:B5)",
                     "NPV(0.1,B1:B5)"},
        formula_case{"minus on the parentheses token", "80 01 00 01 00 A2 06 80 01 00 02 00 81 01 00 03 00 29",
                     "A1-(B1+C1)", "A1-(B1+C1)"},
        formula_case{"absolute row and column as the Lotus converters mark them", "80 01 00 01 03 81 02 00 02 01 81 03 00 03 02",
                     "$A$1+B$2+$C3", "$A$1+B$2+$C3"},
        formula_case{"and or", "80 01 00 01 00 86 01 00 02 00 87 01 00 03 00", "A1&B1|C1", "OR(AND(A1,B1),C1)"},
        formula_case{"comparison below sum", "80 01 00 01 00 89 01 00 02 00 91 31", "A1=B1+1", "A1=B1+1"},
        formula_case{"number text read as a double", "90 33 2E 33 33 33 33 33 33 33 33 33 33 33 33 33 33 65 2D 30 30 32",
                     "3.33333333333333e-002", "0.0333333333333333"},
        formula_case{"index with its range first", "A0 33 01 00 01 00 03 00 03 00 2C 90 31 2C 90 32 29",
                     "INDEX(A1:C3,1,2)", "INDEX(A1:C3,2+1,1+1)"},
        formula_case{"hlookup with both arguments", "A0 2A 90 35 2C 01 00 01 00 02 00 03 00 2C 90 31 29",
                     "HLOOKUP(5,A1:C2,1)", "HLOOKUP(5,A1:C2,1+1)"},
        formula_case{"functions of the Vemra table alone", "A0 4A 80 01 00 01 00 29 A1 52 90 31 2C 90 32 2C 90 33 2C 90 34 29",
                     "LENGTH(A1)+SYD(1,2,3,4)", "LEN(A1)+SYD(1,2,3,4)"},
        formula_case{"FNNULL has no equal", "A0 25 90 31 29", "FNNULL(1)", "", "FNNULL"},
        formula_case{"first operand with an operator", "81 01 00 01 00", ""},
        formula_case{"later operand without one", "80 01 00 01 00 80 02 00 01 00", ""},
        formula_case{"operator code fourteen", "80 01 00 01 00 8E 02 00 01 00", ""},
        formula_case{"function code past the table", "A0 60 29", ""},
        formula_case{"argument list never closed", "A0 21 90 31", ""},
        formula_case{"a byte that is not a tag", "41", ""}),
    case_name);

// ---- Pryne items (the formula in A1) ----

class PryneFormula : public ::testing::TestWithParam<formula_case> {};

TEST_P(PryneFormula, Texts) {
    const auto& c = GetParam();
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_add_formula(b, 1, 1, from_hex(c.code)));
    check_texts(sheet::read_pryne(test_support::pryne_file_bytes(b)), c);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PryneFormula,
    ::testing::Values(
        formula_case{"A1 plus B1 rows high byte first", "80 00 01 01 00 81 00 01 02 00", "A1+B1", "A1+B1"},
        formula_case{"sum over A1 to A5", "A0 21 B0 00 01 01 00 00 05 01 00 29", "SUM(A1:A5)", "SUM(A1:A5)"},
        formula_case{"bit 0 is the absolute column here", "80 00 01 01 01 81 00 02 02 02", "$A1+B$2", "$A1+B$2"},
        formula_case{"Pryne numbers past 43", "A0 2C B0 00 01 01 00 00 09 01 00 29 A1 32 90 31 2C 90 32 2C 90 33 29",
                     "COUNTA(A1:A9)+TERM(1,2,3)", "COUNTA(A1:A9)+NPER(2,-1,0,3)"},
        formula_case{"vlookup without its third argument", "A0 2B 90 35 2C 00 01 01 00 00 03 02 00 29", "VLOOKUP(5,A1:B3)",
                     "VLOOKUP(5,A1:B3,+1)"},
        formula_case{"literal runs to the next tag", "90 31 2E 35 83 00 01 01 00", "1.5*A1", "1.5*A1"},
        formula_case{"round with one argument", "A0 18 90 32 2E 35 29", "ROUND(2.5)", "ROUND(2.5,0)"},
        formula_case{"link item in a sum", "90 31 A1 33 00 07 02 00 2C 42 55 44 47 45 54 00 29", "1+REF(B7,BUDGET)", "",
                     "REF"},
        formula_case{"function number past 51", "A0 34 29", ""},
        formula_case{"link name without its NUL", "A0 33 00 07 02 00 2C 42 55 44", ""}),
    case_name);

TEST(PryneLink, LinkCellCarriesFileAndReference) {
    auto b = test_support::make_pryne_sheet();
    ASSERT_TRUE(test_support::pryne_add_link(b, 2, 3, 7, 2, "BUDGET"));
    const sheet::sheet s = sheet::read_pryne(test_support::pryne_file_bytes(b));
    ASSERT_FALSE(s.damage);
    ASSERT_EQ(s.cells.size(), 1u);
    const sheet::cell& c = s.cells[0];
    EXPECT_EQ(c.type, sheet::cell_type::link);
    EXPECT_EQ(sheet::text_of(s, sheet::link_file_of(s, c)), "BUDGET");
    EXPECT_EQ(sheet::text_of(s, sheet::link_reference_of(s, c)), "B7");
    std::string own;
    sheet::append_formula_text(own, s, c.formula);
    EXPECT_EQ(own, "REF(B7,BUDGET)");
}

// Every function name of the three tables has a row in today's table.
TEST(ModernNames, EveryFunctionOfTheThreeTablesHasARow) {
    for (const auto& f : formats::lotus::function_table) EXPECT_NE(sheet::find_modern_function(f.name), nullptr) << f.name;
    for (auto name : formats::vemra::function_names) {
        if (!name.empty()) {
            EXPECT_NE(sheet::find_modern_function(name), nullptr) << name;
        }
    }
    for (unsigned n = 0; n < formats::pryne::link_function; ++n) {
        if (n != formats::pryne::parentheses_function) {
            EXPECT_NE(sheet::find_modern_function(formats::pryne::function_names[n]), nullptr) << n;
        }
    }
}

}  // namespace
