// Vemra token streams to Lotus byte code. Every formula stands in C1 (column
// 2, row 0, 0-based) unless a case says otherwise; the Lotus words of the
// references used are
//   A1: FE BF 00 80   B1: FF BF 00 80   C1: 00 80 00 80   A3: FE BF 02 80
#include <gtest/gtest.h>

#include <string>

#include "export_test_support.hpp"
#include "formats/lotus_records.hpp"
#include "lotus_export/formula_export.hpp"

namespace export_tests {
namespace {

namespace lotus = formats::lotus;

// Vemra operands (tag with operator code 0; add the code to the first byte).
const std::string A1 = "80 01 00 01 00 ";
const std::string B1 = "80 01 00 02 00 ";
const std::string C1 = "80 01 00 03 00 ";
const std::string bare_A1_B3 = "01 00 01 00 03 00 02 00 ";  // two addresses, no tag
const std::string bare_B1_B5 = "01 00 02 00 05 00 02 00 ";

// The same operand with operator code `op` (and 0x40 when negated).
std::string with(std::string operand, int op, bool negated = false) {
    int tag = std::stoi(operand.substr(0, 2), nullptr, 16) + op + (negated ? 0x40 : 0);
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", tag);
    operand.replace(0, 2, buf);
    return operand;
}

// Lotus operands.
const std::string LA1 = "01 FE BF 00 80 ";
const std::string LB1 = "01 FF BF 00 80 ";
const std::string LC1 = "01 00 80 00 80 ";
const std::string N1 = "00 00 00 00 00 00 00 F0 3F ";
const std::string N2 = "00 00 00 00 00 00 00 00 40 ";
const std::string N3 = "00 00 00 00 00 00 00 08 40 ";
const std::string N01 = "00 9A 99 99 99 99 99 B9 3F ";
const std::string L_A1_B3 = "02 FE BF 00 80 FF BF 02 80 ";
const std::string L_B1_B5 = "02 FF BF 00 80 FF BF 04 80 ";

struct code_case {
    const char* name;
    std::string stream;  // without the closing 00
    std::string code;    // with the closing 03
};

void expect_code(const code_case& cc) {
    conversion c = convert_formula(hex(cc.stream + "00"));
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 1u) << cc.name;
    EXPECT_EQ(cells[0].type, lotus::record_formula) << cc.name << "\n" << c.log;
    EXPECT_EQ(hex_of(formula_code(cells[0])), hex_of(hex(cc.code))) << cc.name;
    EXPECT_EQ(formats::load_le16(&cells[0].body[13]), formula_code(cells[0]).size()) << cc.name;
    EXPECT_EQ(c.log, "") << cc.name;
}

TEST(FormulaTranslation, PrecedenceAndLeftToRightOrder) {
    const code_case cases[] = {
        {"A1+B1*2", A1 + with(B1, 1) + "93 32 ", LA1 + LB1 + N2 + "0B 09 03"},
        {"A1*B1+2", A1 + with(B1, 3) + "91 32 ", LA1 + LB1 + "0B " + N2 + "09 03"},
        {"A1-B1-2", A1 + with(B1, 2) + "92 32 ", LA1 + LB1 + "0A " + N2 + "0A 03"},
        {"A1/B1*2", A1 + with(B1, 4) + "93 32 ", LA1 + LB1 + "0C " + N2 + "0B 03"},
        {"A1^B1^2", A1 + with(B1, 5) + "95 32 ", LA1 + LB1 + "0D " + N2 + "0D 03"},
        {"A1+B1*C1^2", A1 + with(B1, 1) + with(C1, 3) + "95 32 ", LA1 + LB1 + LC1 + N2 + "0D 0B 09 03"},
        {"A1^2*B1+C1", A1 + "95 32 " + with(B1, 3) + with(C1, 1), LA1 + N2 + "0D " + LB1 + "0B " + LC1 + "09 03"},
        {"A1=1 AND B1<2", A1 + "99 31 " + with(B1, 6) + "98 32 ", LA1 + N1 + "0E " + LB1 + N2 + "12 14 03"},
        {"A1 OR B1 AND C1", A1 + with(B1, 7) + with(C1, 6), LA1 + LB1 + "15 " + LC1 + "14 03"},
        {"A1+1<B1*2", A1 + "91 31 " + with(B1, 8) + "93 32 ", LA1 + N1 + "09 " + LB1 + N2 + "0B 12 03"},
        {"2", "90 32 ", N2 + "03"},
        {"1.5E3", "90 31 2E 35 45 33 ", "00 00 00 00 00 00 70 97 40 03"},
        {"lone sign", "90 2D ", "00 00 00 00 00 00 00 00 00 03"},
        {"empty formula", "", "03"},
    };
    for (const auto& cc : cases) expect_code(cc);
}

TEST(FormulaTranslation, EveryOperatorHasItsOpcode) {
    const std::pair<int, const char*> ops[] = {
        {1, "09"}, {2, "0A"}, {3, "0B"}, {4, "0C"}, {5, "0D"}, {6, "14"}, {7, "15"},
        {8, "12"}, {9, "0E"}, {10, "10"}, {11, "13"}, {12, "0F"}, {13, "11"}};
    for (auto [op, opcode] : ops) {
        std::string name = "operator " + std::to_string(op);
        expect_code({name.c_str(), A1 + with(B1, op), LA1 + LB1 + opcode + " 03"});
    }
}

TEST(FormulaTranslation, NegationFollowsItsOperand) {
    const code_case cases[] = {
        {"-A1", with(A1, 0, true), LA1 + "08 03"},
        {"A1*-B1", A1 + with(B1, 3, true), LA1 + LB1 + "08 0B 03"},
        {"-A1+B1", with(A1, 0, true) + with(B1, 1), LA1 + "08 " + LB1 + "09 03"},
        {"-A1^2", with(A1, 0, true) + "95 32 ", LA1 + "08 " + N2 + "0D 03"},
        {"-(A1+B1)", "E0 06 " + A1 + with(B1, 1) + "29 ", LA1 + LB1 + "09 04 08 03"},
        {"A1-(B1+C1)", A1 + "A2 06 " + B1 + with(C1, 1) + "29 ", LA1 + LB1 + LC1 + "09 04 0A 03"},
        {"-2", "D0 32 ", N2 + "08 03"},
        {"-PI", "E0 04 ", "26 08 03"},
    };
    for (const auto& cc : cases) expect_code(cc);
}

TEST(FormulaTranslation, FunctionArgumentKinds) {
    const code_case cases[] = {
        {"PI", "A0 04 ", "26 03"},
        {"PI+1", "A0 04 91 31 ", "26 " + N1 + "09 03"},
        {"NOW", "A0 32 ", "37 03"},
        {"NOT(A1)", "A0 07 " + A1 + "29 ", LA1 + "16 03"},
        {"(A1)", "A0 06 " + A1 + "29 ", LA1 + "04 03"},
        {"ABS(A1+1)", "A0 0D " + A1 + "91 31 29 ", LA1 + N1 + "09 21 03"},
        {"MOD(A1,2)", "A0 16 " + A1 + "2C 90 32 29 ", LA1 + N2 + "2F 03"},
        {"IF(A1,1,2)", "A0 19 " + A1 + "2C 90 31 2C 90 32 29 ", LA1 + N1 + N2 + "3B 03"},
        {"SUM(A1..A3)", "A0 21 B0 01 00 01 00 03 00 01 00 29 ", "02 FE BF 00 80 FE BF 02 80 50 01 03"},
        {"SUM(A1,B1,3)", "A0 21 " + A1 + "2C " + B1 + "2C 90 33 29 ", LA1 + LB1 + N3 + "50 03 03"},
        {"MAX(SUM(A1),2)", "A0 1F A0 21 " + A1 + "29 2C 90 32 29 ", LA1 + "50 01 " + N2 + "54 02 03"},
        {"ROUND(A1)", "A0 18 " + A1 + "29 ", LA1 + "05 00 00 3F 03"},
        {"ROUND(A1,2)", "A0 18 " + A1 + "2C 90 32 29 ", LA1 + N2 + "3F 03"},
        {"VLOOKUP(A1,A1..B3)", "A0 2B " + A1 + "2C " + bare_A1_B3 + "29 ", LA1 + L_A1_B3 + "05 01 00 55 03"},
        {"VLOOKUP(A1,A1..B3,2)", "A0 2B " + A1 + "2C " + bare_A1_B3 + "2C 90 32 29 ", LA1 + L_A1_B3 + N2 + "55 03"},
        {"HLOOKUP(A1,A1..B3)", "A0 2A " + A1 + "2C " + bare_A1_B3 + "29 ", LA1 + L_A1_B3 + "05 01 00 5A 03"},
        {"NPV(0.1,B1..B5)", "A0 26 90 30 2E 31 2C " + bare_B1_B5 + "29 ", N01 + L_B1_B5 + "56 03"},
        {"IRR(0.1,B1..B5)", "A0 27 90 30 2E 31 2C " + bare_B1_B5 + "29 ", N01 + L_B1_B5 + "59 03"},
        {"NPV with a third argument", "A0 26 90 30 2E 31 2C " + bare_B1_B5 + "2C 90 32 29 ",
         N01 + L_B1_B5 + N2 + "56 03"},
        {"INDEX(A1..B3,1,2)", "A0 33 " + bare_A1_B3 + "2C 90 31 2C 90 32 29 ", L_A1_B3 + N1 + N2 + "62 03"},
        {"A1*SUM(B1)", A1 + "A3 21 " + B1 + "29 ", LA1 + LB1 + "50 01 0B 03"},
        {"-SUM(B1)*2", "E0 21 " + B1 + "29 93 32 ", LB1 + "50 01 08 " + N2 + "0B 03"},
    };
    for (const auto& cc : cases) expect_code(cc);
}

// The 47 functions of the table, by Vemra code, with their Lotus opcode.
TEST(FormulaTranslation, EveryFunctionOfTheTable) {
    struct fn {
        int code, opcode, args;  // args -1: counted, 0: none
    };
    const fn table[] = {
        {0, 0x34, 0}, {1, 0x33, 0}, {2, 0x1F, 0}, {3, 0x20, 0}, {4, 0x26, 0}, {5, 0x35, 0},
        {6, 0x04, 1}, {7, 0x16, 1}, {8, 0x2E, 1}, {9, 0x22, 1}, {10, 0x25, 1}, {11, 0x24, 1},
        {12, 0x23, 1}, {13, 0x21, 1}, {14, 0x28, 1}, {15, 0x27, 1}, {16, 0x29, 1}, {17, 0x2B, 1},
        {18, 0x2C, 1}, {19, 0x2D, 1}, {20, 0x32, 1}, {21, 0x31, 1}, {22, 0x2F, 2}, {23, 0x2A, 2},
        {24, 0x3F, 2}, {25, 0x3B, 3}, {26, 0x3A, 3}, {27, 0x39, 3}, {28, 0x38, 3}, {29, 0x30, -1},
        {30, 0x52, -1}, {31, 0x54, -1}, {32, 0x53, -1}, {33, 0x50, -1}, {34, 0x51, -1}, {35, 0x58, -1},
        {36, 0x57, -1}, {46, 0x36, 3}, {47, 0x3E, 1}, {48, 0x3D, 1}, {49, 0x3C, 1}, {50, 0x37, 0},
    };
    for (const auto& f : table) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "A0 %02X ", f.code);
        char op[4];
        std::snprintf(op, sizeof op, "%02X", f.opcode);
        std::string stream = tag, code;
        int n = f.args < 0 ? 2 : f.args;
        for (int i = 0; i < n; ++i) {
            stream += (i ? "2C " : "") + A1;
            code += LA1;
        }
        if (n > 0) stream += "29 ";
        code += op;
        code += f.args < 0 ? " 02 03" : " 03";
        std::string name = "function " + std::to_string(f.code);
        expect_code({name.c_str(), stream, code});
    }
    // The bare-range functions are NPV 38, IRR 39, HLOOKUP 42, VLOOKUP 43 and
    // INDEX 51, above.
}

TEST(FormulaTranslation, ReferenceWords) {
    const code_case cases[] = {
        {"$A$1", "80 01 00 01 03 ", "01 00 00 00 00 03"},
        {"$A1", "80 01 00 01 02 ", "01 00 00 00 80 03"},
        {"A$1", "80 01 00 01 01 ", "01 FE BF 00 00 03"},
        {"own cell by column 0 and row 0", "80 00 00 00 00 ", "01 02 00 00 00 03"},
        {"D2", "80 02 00 04 00 ", "01 01 80 01 80 03"},
        {"IT2048", "80 00 08 FE 00 ", "01 FB 80 FF 87 03"},
        {"$A$1..$B$2", "B0 01 00 01 03 02 00 02 03 ", "02 00 00 00 00 01 00 01 00 03"},
    };
    for (const auto& cc : cases) expect_code(cc);
}

TEST(FormulaTranslation, RelativeRowsBelowTheFirst) {
    // In C5 (row 4): A1 is 4 rows up, A9 four down.
    conversion c = convert_formula(hex(A1 + with("80 09 00 01 00 ", 1) + "00"), 5, 3);
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(hex_of(formula_code(cells[0])), hex_of(hex("01 FE BF FC BF 01 FE BF 04 80 09 03")));
}

TEST(FormulaTranslation, RowBeyondTheLotusSheetIsLoggedAndKept) {
    conversion c = convert_formula(hex(A1 + with("80 01 08 01 00 ", 1) + "00"));  // row 2049
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].type, lotus::record_formula);
    EXPECT_EQ(hex_of(formula_code(cells[0])), hex_of(hex(LA1 + "01 FF FF FF FF 09 03")));
    EXPECT_EQ(c.log, "\nError: reference to row greater than 2048\nin cell C1\n");
}

struct failure_case {
    const char* name;
    std::string stream;  // with its closing bytes
    const char* log;
};

const char* const failed = "\nError: formula decoding failed\nin cell C1\n";
const char* const not_succeeded = "\nError: formula decoding did not succeed\nin cell C1\n";
const char* const both =
    "\nError: formula decoding failed\nin cell C1\n\nError: formula decoding did not succeed\nin cell C1\n";

void expect_failure(const failure_case& fc) {
    conversion c = convert_formula(hex(fc.stream));
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 1u) << fc.name;
    EXPECT_EQ(hex_of(whole_record(cells[0])),
              hex_of(hex("0F 00 15 00 FF 02 00 00 00 27 43 41 4E 4E 4F 54 20 43 4F 4E 56 45 52 54 00")))
        << fc.name;
    EXPECT_EQ(c.log, fc.log) << fc.name;
}

TEST(FormulaFailures, BecomeTheCannotConvertLabel) {
    const failure_case cases[] = {
        {"MIRR", "A0 28 90 31 2C 90 32 2C " + bare_A1_B3 + "29 00", failed},
        {"FNNULL", "A0 25 00", failed},
        {"TBL", "A0 29 " + A1 + "2C " + A1 + "29 00", failed},
        {"ROW", "A0 2C 29 00", failed},
        {"COL", "A0 2D " + A1 + "29 00", failed},
        {"USER", "A0 34 00", failed},
        {"TERM", "A0 53 " + A1 + "29 00", failed},
        {"code 200", "A0 C8 00", failed},
        {"top level ended by )", A1 + "29 00", failed},
        {"top level ended by ,", A1 + "2C 00", failed},
        {"argument list ended by the formula end", "A0 21 " + A1 + "00", failed},
        {"ROUND with three arguments", "A0 18 " + A1 + "2C 90 32 2C 90 33 29 00", failed},
        {"VLOOKUP without its range", "A0 2B " + A1 + "29 00", failed},
        {"INDEX without its third argument", "A0 33 " + bare_A1_B3 + "2C 90 31 29 00", failed},
        {"empty argument list", "A0 21 29 00", failed},
        {"empty last argument", "A0 21 " + A1 + "2C 29 00", failed},
        // An operand with an operator code first in an argument, or with no
        // operator code later in an expression.
        {"argument starts with an operator", "A0 21 " + with(A1, 1) + "29 00", failed},
        {"second operand without operator", A1 + B1 + "00", failed},
        {"operator code 14", A1 + with(B1, 14) + "00", failed},
        {"operator code 15", A1 + with(B1, 15) + "00", failed},
        // The first operand of the whole formula with an operator code.
        {"formula starts with an operator", with(A1, 1) + "00", not_succeeded},
        {"formula starts with +, then )", with(A1, 1) + "29 00", both},
        {"formula starts with code 14", with(A1, 14) + "00", both},
    };
    for (const auto& fc : cases) expect_failure(fc);
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(FormulaCapacities, NumberTextUpTo49Characters) {
    expect_code({"49 characters", "90 31 " + repeat("30 ", 48), "00 " + hex_of(double_bytes(1e48)) + " 03"});
    expect_failure({"50 characters", "90 31 " + repeat("30 ", 49) + "00", failed});
}

TEST(FormulaCapacities, CodeBufferOf2560Bytes) {
    // A1+A1+...: 5 bytes per reference and 1 per operator, then the end: 6n.
    expect_code({"426 references", A1 + repeat(with(A1, 1), 425), LA1 + repeat(LA1 + "09 ", 425) + "03"});
    expect_failure({"427 references", A1 + repeat(with(A1, 1), 426) + "00", failed});
}

TEST(FormulaCapacities, OperandStackOf1024Entries) {
    // Each pair of parentheses keeps its tag on the stack below its inside.
    expect_code({"1023 parentheses", repeat("A0 06 ", 1023) + A1 + repeat("29 ", 1023),
                 LA1 + repeat("04 ", 1023) + "03"});
    expect_failure({"1024 parentheses", repeat("A0 06 ", 1024) + A1 + repeat("29 ", 1024) + "00", failed});
}

TEST(FormulaCapacities, ArgumentCountFitsItsByte) {
    expect_code({"255 arguments", "A0 21 " + A1 + repeat("2C " + A1, 254) + "29 ", repeat(LA1, 255) + "50 FF 03"});
    expect_failure({"256 arguments", "A0 21 " + A1 + repeat("2C " + A1, 255) + "29 00", failed});
}

TEST(FormulaCapacities, LongExpressionsDoNotNestCalls) {
    // 400 operators at rising and falling precedence in one expression.
    // A1+A1*A1+A1*A1...: each * applied at once, each + at the next +.
    std::string stream = A1, code = LA1;
    for (int i = 0; i < 200; ++i) {
        stream += with(A1, 1) + with(A1, 3);
        code += LA1 + LA1 + "0B 09 ";
    }
    expect_code({"a long chain", stream, code + "03"});
}

// A formula cell with its own format word, flags and value.
conversion convert_formula_cell(const bytes& stream, double value, std::uint16_t format, std::uint8_t flags,
                                const bytes& after_stream = {}) {
    bytes cell = test_support::vemra_formula(1, 3, stream, value, format, flags);
    cell.insert(cell.end() - 2, after_stream.begin(), after_stream.end());
    const auto L = static_cast<std::uint16_t>(cell.size());
    formats::store_le16(cell.data(), L);
    formats::store_le16(&cell[cell.size() - 2], L);
    test_support::vemra_sheet sheet;
    sheet.cells = cell;
    return convert(vemra_without_names(sheet));
}

TEST(FormulaCell, CarriesFormatAndCachedValue) {
    conversion c = convert_formula_cell(hex(A1 + "00"), 3.25, 0x0102, 0x81);
    bytes record = only_cell_record(c);
    EXPECT_EQ(hex_of(record), hex_of(hex("10 00 15 00 92 02 00 00 00 " + hex_of(double_bytes(3.25)) + " 06 00 " + LA1 +
                                         "03")));
}

TEST(FormulaCell, ValueAbsentFlagGivesZeroValueBytes) {
    conversion c = convert_formula_cell(hex(A1 + "00"), 3.25, 0xFF1F, 0x81);
    bytes record = only_cell_record(c);
    EXPECT_EQ(hex_of(record), hex_of(hex("10 00 15 00 FF 02 00 00 00 00 00 00 00 00 00 00 00 06 00 " + LA1 + "03")));
}

TEST(FormulaCell, LinkCellIsWrittenAsItsCachedValue) {
    const bytes texts = {'B', 'U', 'D', 'G', 'E', 'T', '.', 'V', 'M', 'R', 0, 'B', '7', 0};
    // The stored formula (MIRR) would not translate; it is not looked at.
    conversion c = convert_formula_cell(hex("A0 28 00"), 7.0, 0xFF0F, 0xC1, texts);
    bytes record = only_cell_record(c);
    EXPECT_EQ(hex_of(record), hex_of(hex("10 00 19 00 FF 02 00 00 00 " + hex_of(double_bytes(7.0)) + " 0A 00 00 " +
                                         hex_of(double_bytes(7.0)) + " 03")));
    EXPECT_EQ(c.log, "");
}

TEST(FormulaCell, RowMessageComesBeforeTheFailure) {
    conversion c = convert_formula(hex("80 01 10 01 00 29 00"));  // row 4097, then ")"
    EXPECT_EQ(c.log, std::string("\nError: reference to row greater than 2048\nin cell C1\n") + failed);
    EXPECT_EQ(cell_records(c.out).at(0).type, lotus::record_label);
}

TEST(FormulaCell, TheCellAfterAFailedFormulaIsConverted) {
    test_support::vemra_sheet sheet;
    sheet.cells = test_support::vemra_formula(1, 3, hex("A0 28 " + A1 + "90 31 2C 29 00"));
    test_support::append(sheet.cells, test_support::vemra_label(2, 3, "next"));
    conversion c = convert(vemra_without_names(sheet));
    auto cells = cell_records(c.out);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].type, lotus::record_label);
    EXPECT_EQ(cells[1].type, lotus::record_label);
    EXPECT_EQ(c.log, failed);
}

}  // namespace
}  // namespace export_tests
