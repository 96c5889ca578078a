// Formula translation: Lotus postfix byte code in a FORMULA record to the
// Vemra token stream of the written formula cell.
#include "tavik/formula_translation.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "formats/lotus_records.hpp"
#include "formats/vemra_formula.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
using namespace test_support;
using tavik_test::cells_of;
using tavik_test::convert;
using tavik_test::sheet;

// Builds a relative coordinate word: bit 15 marks it relative, bit 14 stays clear and the low 14
// bits hold the offset in two's complement. rel(-2) is 0x3FFE | 0x8000 = 0xBFFE, and rel(0) is
// 0x8000, which differs from a plain 0, the absolute first column or row.
constexpr std::uint16_t rel(int offset) { return static_cast<std::uint16_t>((offset & 0x3FFF) | 0x8000); }

// What translate() saw of one formula. When cell_written is false, flags, length and stream keep
// their defaults and say nothing about the conversion, so a test that can lose its cell has to
// look at cell_written first.
struct formula_result {
    formats::run_reason result{};
    bool cell_written = false;
    std::uint8_t flags = 0;
    std::uint16_t length = 0;  // L of the cell record
    std::string stream;  // hex of the token stream, or of the label text
    std::string log;
};

// Converts one FORMULA record at (column, row) and returns its cell.
formula_result translate(const lotus_code& code, std::uint16_t column = 2, std::uint16_t row = 2,
                         bool add_end = true) {
    bytes records;
    // With add_end false the code goes out without its end opcode, which is how the tests make
    // code that runs past its record.
    lotus_formula(records, column, row, code, 0.0, 0xFF, add_end);
    auto r = convert(sheet(records));
    formula_result out;
    out.result = r.result;
    out.log = r.log;
    // cells_of() is called without its ok pointer, so a list that is not well formed looks the
    // same here as a file without cells: both leave cell_written false.
    auto cells = cells_of(r.output);
    if (cells.size() == 1) {
        out.cell_written = true;
        out.flags = cells[0].flags;
        out.length = cells[0].length;
        // A formula cell's content starts with a 2-byte format word and an 8-byte value, which
        // stream_of() cuts off. A label has no such prefix, so its whole content is taken, and the
        // expected text must include the closing NUL.
        out.stream = vemra::is_formula(cells[0].flags) ? to_hex(tavik_test::stream_of(cells[0]))
                                                      : to_hex(cells[0].content);
    }
    return out;
}

// Brings an expected string into the spelling of to_hex(). The tables can then group tokens with
// double spaces and use either letter case, while the comparison is still one of bytes.
std::string hex(const std::string& h) { return to_hex(from_hex(h)); }

// The label that stands for an untranslatable formula: "CANNOT CONVERT" and its NUL.
const std::string cannot_convert = hex("43 41 4E 4E 4F 54 20 43 4F 4E 56 45 52 54 00");

// One row of the TokenStreams table. The own cell is part of the case because relative words
// resolve against it: the same code placed in another cell gives another stream.
struct formula_case {
    const char* what;
    lotus_code code;
    std::uint16_t column, row;  // the formula's own cell, 0-based
    const char* stream;         // expected token stream
};

// Joins pieces of byte code in the order given, which for postfix code means operands before their
// operator. No end opcode is added here; translate() has it added unless told otherwise.
lotus_code code_of(std::initializer_list<lotus_code> parts) {
    lotus_code c;
    for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
    return c;
}
// Takes raw coordinate words, column first: a plain number is an absolute 0-based position, rel()
// an offset from the formula's cell. So cell(0, 0) is $A$1, and cell(rel(-2), 0) in C3 is A$1.
lotus_code cell(std::uint16_t c, std::uint16_t r) {
    lotus_code x;
    code_cell(x, c, r);
    return x;
}
// Corner words in the order column, row, column, row. They are passed on as given, so a test can
// put the larger corner first.
lotus_code range(std::uint16_t c1, std::uint16_t r1, std::uint16_t c2, std::uint16_t r2) {
    lotus_code x;
    code_range(x, c1, r1, c2, r2);
    return x;
}
lotus_code number(double v) {
    lotus_code x;
    code_number(x, v);
    return x;
}
lotus_code integer(std::int16_t v) {
    lotus_code x;
    code_integer(x, v);
    return x;
}
// The braces matter: they give a sequence holding the single byte o, where parentheses on a vector
// would ask for o zero bytes.
lotus_code op(std::uint8_t o) { return lotus_code{o}; }
// A negative n leaves out the argument count, as functions with a fixed number of arguments need.
// For a function such as 0x50 (SUM) n is the count byte after the opcode, and 0 is a real count,
// not a missing one.
lotus_code fn(std::uint8_t o, int n = -1) {
    lotus_code x;
    code_function(x, o, n);
    return x;
}

// In the expected streams a token's head byte has its kind in the high half (80 reference, 90
// number, A0 function, B0 range) and the operator before it in the low half. A reference goes on
// with a 16-bit row, low byte first, a column byte, both 1-based, and a byte with bit 0 for an
// absolute row and bit 1 for an absolute column. 2C separates arguments, 29 closes them and 00
// ends the stream.
TEST(FormulaTranslation, TokenStreams) {
    // The first row traced: in C3 the words rel(-2), rel(-2) give column 2 - 2 = 0 and row 0,
    // written 1-based as 80 01 00 01 00. B1 follows "+" (code 1), so its head is 81; the 2 follows
    // "*" (code 3), so it is 93 and the digit 32. Numbers are stored as text with the sign in the
    // head: 0.05 becomes "5.e-002", and -7 becomes D0 37.
    const formula_case cases[] = {
        {"A1+B1*2 at C3, relative",
         code_of({cell(rel(-2), rel(-2)), cell(rel(-1), rel(-2)), integer(2), op(0x0B), op(0x09)}), 2, 2,
         "80 01 00 01 00  81 01 00 02 00  93 32  00"},
        {"$A$1", cell(0, 0), 2, 2, "80 01 00 01 03  00"},
        {"A$1 and $A1: absolute per word", code_of({cell(rel(-2), 0), cell(0, rel(-2)), op(0x09)}), 2, 2,
         "80 01 00 01 01  81 01 00 01 02  00"},
        {"the own cell", cell(0x8000, 0x8000), 4, 9, "80 0A 00 05 00  00"},
        {"constant -2.5", number(-2.5), 0, 0, "D0 32 2E 35  00"},
        {"constant 0.05", number(0.05), 0, 0, "90 35 2E 65 2D 30 30 32  00"},
        {"integer -7", integer(-7), 0, 0, "D0 37  00"},
        {"integer -32768", integer(-32768), 0, 0, "D0 33 32 37 36 38  00"},
        {"SUM(A1, B2..C3, 5) at A10",
         code_of({cell(rel(0), rel(-9)), range(rel(1), rel(-8), rel(2), rel(-7)), integer(5), fn(0x50, 3)}), 0, 9,
         "A0 21  80 01 00 01 00  2C  B0 02 00 02 00 03 00 03 00  2C  90 35  29  00"},
        {"SUM(A1..A3)", code_of({range(0, 0, 0, 2), fn(0x50, 1)}), 5, 5,
         "A0 21  B0 01 00 01 03 03 00 01 03  29  00"},
        {"NPV(0.1, B1..B5) at A1", code_of({number(0.1), range(rel(1), rel(0), rel(1), rel(4)), fn(0x56)}), 0, 0,
         "A0 26  90 30 2E 31  2C  01 00 02 00 05 00 02 00  29  00"},
        {"IRR(A1, B1..B5) at A1", code_of({cell(rel(0), rel(0)), range(rel(1), rel(0), rel(1), rel(4)), fn(0x59)}),
         0, 0, "A0 27  80 01 00 01 00  2C  01 00 02 00 05 00 02 00  29  00"},
        {"VLOOKUP(A1, B1..C5, 2) at A1",
         code_of({cell(rel(0), rel(0)), range(rel(1), rel(0), rel(2), rel(4)), integer(2), fn(0x55)}), 0, 0,
         "A0 2B  80 01 00 01 00  2C  01 00 02 00 05 00 03 00  2C  90 32  29  00"},
        {"HLOOKUP(A1, B1..C5, 2) at A1",
         code_of({cell(rel(0), rel(0)), range(rel(1), rel(0), rel(2), rel(4)), integer(2), fn(0x5A)}), 0, 0,
         "A0 2A  80 01 00 01 00  2C  01 00 02 00 05 00 03 00  2C  90 32  29  00"},
        {"INDEX(B1..C5, 1, 2) at A1",
         code_of({range(rel(1), rel(0), rel(2), rel(4)), integer(1), integer(2), fn(0x62)}), 0, 0,
         "A0 33  01 00 02 00 05 00 03 00  2C  90 31  2C  90 32  29  00"},
        {"A1-(B1+C1) at D1",
         code_of({cell(rel(-3), rel(0)), cell(rel(-2), rel(0)), cell(rel(-1), rel(0)), op(0x09), op(0x04), op(0x0A)}),
         3, 0, "80 01 00 01 00  A2 06  80 01 00 02 00  81 01 00 03 00  29  00"},
        {"-PI", code_of({fn(0x26), op(0x08)}), 0, 0, "E0 04  00"},
        {"+A1 (unary plus)", code_of({cell(0, 0), op(0x17)}), 0, 0, "80 01 00 01 03  00"},
        {"#NOT# A1", code_of({cell(0, 0), op(0x16)}), 0, 0, "A0 07  80 01 00 01 03  29  00"},
        {"A1#AND#B1<>1",
         code_of({cell(0, 0), cell(1, 0), integer(1), op(0x0F), op(0x14)}), 3, 3,
         "80 01 00 01 03  86 01 00 02 03  9C 31  00"},
        {"IF(A1>=1, TRUE, FALSE)",
         code_of({cell(0, 0), integer(1), op(0x11), fn(0x34), fn(0x33), fn(0x3B)}), 3, 3,
         "A0 19  80 01 00 01 03  9D 31  2C  A0 00  2C  A0 01  29  00"},
        {"ATAN2(1, 2)", code_of({integer(1), integer(2), fn(0x2A)}), 0, 0, "A0 17  90 31  2C  90 32  29  00"},
        {"CHOOSE(1, @TODAY, @RAND)", code_of({integer(1), fn(0x37), fn(0x35), fn(0x30, 3)}), 0, 0,
         "A0 1D  90 31  2C  A0 32  2C  A0 05  29  00"},
        {"ABS(-A1): the minus stays on the reference", code_of({cell(0, 0), op(0x08), fn(0x21)}), 0, 0,
         "A0 0D  C0 01 00 01 03  29  00"},
        // A range given with its corners the other way round: the smaller
        // column and row come first, each absolute bit goes with its coordinate.
        {"C5..A1 with $C5 and A$1", range(2, rel(4), rel(0), 0), 0, 0,
         "B0 01 00 01 01  05 00 03 02  00"},
        // Relative rows resolve in the 8192-row space, so row 2048 stays 2048
        // and references from below it work.
        {"A2049 from A2048", cell(rel(0), rel(1)), 0, 2047, "80 01 08 01 00  00"},
        {"A2048 from A2049", cell(rel(0), rel(-1)), 0, 2048, "80 00 08 01 00  00"},
        {"A5000 from A5001", cell(rel(0), rel(-1)), 0, 5000, "80 88 13 01 00  00"},
        {"A1 from A8192 by -8191", cell(rel(0), rel(-8191)), 0, 8191, "80 01 00 01 00  00"},
        {"a row word with bit 14 set", cell(rel(0), 0xC000), 0, 0, "80 01 00 01 00  00"},
        // 0xFFFF is relative (bit 15), one before: it does not wrap to an absolute 0.
        {"A1 from B2 by words FFFF FFFF", cell(0xFFFF, 0xFFFF), 1, 1, "80 01 00 01 00  00"},
    };
    // The log is compared whole, so a stray message fails the row even when the stream is right.
    // It is also printed with a flags mismatch, as it names the reason when a formula became a
    // label.
    for (const auto& c : cases) {
        auto r = translate(c.code, c.column, c.row);
        EXPECT_EQ(r.result, formats::run_reason::converted) << c.what;
        EXPECT_EQ(r.flags, vemra::flags_formula) << c.what << "\n" << r.log;
        EXPECT_EQ(r.stream, hex(c.stream)) << c.what;
        EXPECT_EQ(r.log, "No errors.") << c.what;
    }
}

TEST(FormulaTranslation, OperatorOrderKeptByParentheses) {
    // Postfix code fixes the order of evaluation; the infix stream is read
    // by precedence from left to right, so an operand made by a looser
    // operator (or, on the right, by an equally tight one) is put in
    // parentheses. Code that follows precedence needs none.
    struct row {
        const char* what;
        lotus_code code;
        const char* stream;
    };
    // Absolute references, so the streams do not depend on the cell the formula is put in, and
    // each ends in 03.
    const lotus_code a1 = cell(0, 0), b1 = cell(1, 0), c1 = cell(2, 0);
    // 06 is the function code of parentheses, and the operator in front goes into their head byte.
    // In "A1 B1 C1 + -" the group starts with A2 06 (the minus is code 2), B1 inside starts afresh
    // with 80, C1 has 81, and 29 closes. A group on the left has no operator before it and starts
    // with A0 06, put in front of text that already stands in the buffer.
    const row rows[] = {
        {"A1 B1 C1 + -", code_of({a1, b1, c1, op(0x09), op(0x0A)}),
         "80 01 00 01 03  A2 06  80 01 00 02 03  81 01 00 03 03  29  00"},
        {"A1 B1 + C1 *", code_of({a1, b1, op(0x09), c1, op(0x0B)}),
         "A0 06  80 01 00 01 03  81 01 00 02 03  29  83 01 00 03 03  00"},
        {"A1 B1 C1 - -", code_of({a1, b1, c1, op(0x0A), op(0x0A)}),
         "80 01 00 01 03  A2 06  80 01 00 02 03  82 01 00 03 03  29  00"},
        {"A1 B1 C1 ^ ^", code_of({a1, b1, c1, op(0x0D), op(0x0D)}),
         "80 01 00 01 03  A5 06  80 01 00 02 03  85 01 00 03 03  29  00"},
        {"A1 B1 = C1 #AND#: no parentheses", code_of({a1, b1, op(0x0E), c1, op(0x14)}),
         "80 01 00 01 03  89 01 00 02 03  86 01 00 03 03  00"},
        {"A1 B1 C1 * +: no parentheses", code_of({a1, b1, c1, op(0x0B), op(0x09)}),
         "80 01 00 01 03  81 01 00 02 03  83 01 00 03 03  00"},
        {"A1 B1 * C1 +: no parentheses", code_of({a1, b1, op(0x0B), c1, op(0x09)}),
         "80 01 00 01 03  83 01 00 02 03  81 01 00 03 03  00"},
        {"A1 B1 - C1 -: no parentheses", code_of({a1, b1, op(0x0A), c1, op(0x0A)}),
         "80 01 00 01 03  82 01 00 02 03  82 01 00 03 03  00"},
        {"A1 B1 C1 + +: sums depend on their order", code_of({a1, b1, c1, op(0x09), op(0x09)}),
         "80 01 00 01 03  A1 06  80 01 00 02 03  81 01 00 03 03  29  00"},
        {"A1 B1 C1 #OR# #AND#", code_of({a1, b1, c1, op(0x15), op(0x14)}),
         "80 01 00 01 03  A6 06  80 01 00 02 03  87 01 00 03 03  29  00"},
        // A chain of one logical operator has the same value in any grouping.
        {"A1 B1 C1 #AND# #AND#: no parentheses", code_of({a1, b1, c1, op(0x14), op(0x14)}),
         "80 01 00 01 03  86 01 00 02 03  86 01 00 03 03  00"},
        {"A1 B1 C1 #OR# #OR#: no parentheses", code_of({a1, b1, c1, op(0x15), op(0x15)}),
         "80 01 00 01 03  87 01 00 02 03  87 01 00 03 03  00"},
        {"A1 #OR# (B1 #AND# C1 #OR# D1): an #AND# inside keeps the parentheses",
         code_of({a1, b1, c1, op(0x14), cell(3, 0), op(0x15), op(0x15)}),
         "80 01 00 01 03  A7 06  80 01 00 02 03  86 01 00 03 03  87 01 00 04 03  29  00"},
        {"A1 #AND# (B1 #AND# C1 #OR# D1)",
         code_of({a1, b1, c1, op(0x14), cell(3, 0), op(0x15), op(0x14)}),
         "80 01 00 01 03  A6 06  80 01 00 02 03  86 01 00 03 03  87 01 00 04 03  29  00"},
        {"A1 #AND# (B1 #AND# (C1 #AND# D1))", code_of({a1, b1, c1, cell(3, 0), op(0x14), op(0x14), op(0x14)}),
         "80 01 00 01 03  86 01 00 02 03  86 01 00 03 03  86 01 00 04 03  00"},
        {"written parentheses are not doubled", code_of({a1, b1, c1, op(0x09), op(0x04), op(0x0A)}),
         "80 01 00 01 03  A2 06  80 01 00 02 03  81 01 00 03 03  29  00"},
        {"both sides: (A1+B1)*(C1-A1)",
         code_of({a1, b1, op(0x09), c1, a1, op(0x0A), op(0x0B)}),
         "A0 06  80 01 00 01 03  81 01 00 02 03  29  A3 06  80 01 00 03 03  82 01 00 01 03  29  00"},
        {"inside a function argument", code_of({a1, b1, op(0x09), c1, op(0x0C), fn(0x21)}),
         "A0 0D  A0 06  80 01 00 01 03  81 01 00 02 03  29  84 01 00 03 03  29  00"},
    };
    for (const auto& r : rows) {
        auto got = translate(r.code, 5, 5);
        EXPECT_EQ(got.stream, hex(r.stream)) << r.what;
        EXPECT_EQ(got.log, "No errors.") << r.what;
    }
}

// A minus is bit 0x40 of the operand's head byte, so it toggles without adding a token: 80 becomes
// C0, 90 becomes D0, A0 becomes E0. It can stand together with an operator in the low half.
TEST(FormulaTranslation, UnaryMinusSigns) {
    struct row {
        const char* what;
        lotus_code code;
        const char* stream;
    };
    // "B1*-(A1+1)" traced: the sum gets parentheses and the minus, E0 06, and joining it to B1
    // with "*" adds 3 to the head, giving E3 06. A second minus clears the bit but leaves
    // parentheses already inserted, so --(A1^2) comes out as A0 06 rather than without them.
    const row rows[] = {
        // Two minus signs on one operand cancel.
        {"--A1", code_of({cell(0, 0), op(0x08), op(0x08)}), "80 01 00 01 03  00"},
        {"---A1", code_of({cell(0, 0), op(0x08), op(0x08), op(0x08)}), "C0 01 00 01 03  00"},
        {"-(-2.5)", code_of({number(-2.5), op(0x08)}), "90 32 2E 35  00"},
        // The minus of a binary operator's result goes on parentheses around it.
        {"-(A1^2)", code_of({cell(rel(0), rel(0)), integer(2), op(0x0D), op(0x08)}),
         "E0 06  80 01 00 01 00  95 32  29  00"},
        {"--(A1^2): the parentheses stay",
         code_of({cell(rel(0), rel(0)), integer(2), op(0x0D), op(0x08), op(0x08)}),
         "A0 06  80 01 00 01 00  95 32  29  00"},
        {"-(-A1+B1)", code_of({cell(rel(0), rel(0)), op(0x08), cell(rel(1), rel(0)), op(0x09), op(0x08)}),
         "E0 06  C0 01 00 01 00  81 01 00 02 00  29  00"},
        {"B1*-(A1+1)", code_of({cell(rel(1), rel(0)), cell(rel(0), rel(0)), integer(1), op(0x09), op(0x08), op(0x0B)}),
         "80 01 00 02 00  E3 06  80 01 00 01 00  91 31  29  00"},
        {"-SUM(A1)", code_of({cell(rel(0), rel(0)), fn(0x50, 1), op(0x08)}), "E0 21  80 01 00 01 00  29  00"},
        {"-(A1) keeps the written parentheses", code_of({cell(rel(0), rel(0)), op(0x04), op(0x08)}),
         "E0 06  80 01 00 01 00  29  00"},
    };
    // The own cell is A1, so rel(0) means column A or row 1 and rel(1) column B.
    for (const auto& r : rows) {
        auto got = translate(r.code, 0, 0);
        EXPECT_EQ(got.stream, hex(r.stream)) << r.what;
        EXPECT_EQ(got.log, "No errors.") << r.what;
    }
}

// Columns 254 (IU) and 255 (IV) have no counterpart in the sheet. A reference to them becomes row
// 0, column 0 with no absolute bits, and the formula is still written as a formula, unlike code
// that cannot be translated.
TEST(FormulaTranslation, ColumnsOutsideTheSheetAreLoggedAndReplaced) {
    struct row {
        const char* what;
        lotus_code code;
        std::uint16_t column;
        const char* stream;
        const char* log;
    };
    // Column 253 (IT) is the last one inside and is written 1-based as FE. Relative columns wrap
    // at 256 before the check: 253 + 3 = 256 becomes column A without an error, while 0 - 1
    // becomes 255, which is IV and is logged. In the range row the zeroed corner stands first,
    // though it was given second.
    const row rows[] = {
        {"absolute IV", cell(255, 0), 2, "80 00 00 00 00  00",
         "Error: reference to column IU or IVin cell C3\n"},
        {"absolute IU", cell(254, 3), 2, "80 00 00 00 00  00",
         "Error: reference to column IU or IVin cell C3\n"},
        {"absolute IT is inside", cell(253, 0), 2, "80 01 00 FE 03  00", ""},
        {"absolute 0x7FFF stays absolute", cell(0x7FFF, 0), 2, "80 00 00 00 00  00",
         "Error: reference to column IU or IVin cell C3\n"},
        {"relative one left of A", cell(rel(-1), rel(0)), 0, "80 00 00 00 00  00",
         "Error: reference to column IU or IVin cell A3\n"},
        {"relative wrapping past IV to A", cell(rel(3), rel(0)), 253, "80 03 00 01 00  00", ""},
        {"a range corner alone is replaced", range(0, 0, 255, 4), 2, "B0 00 00 00 00  01 00 01 03  00",
         "Error: reference to column IU or IVin cell C3\n"},
    };
    for (const auto& r : rows) {
        auto got = translate(r.code, r.column, 2);
        EXPECT_EQ(got.stream, hex(r.stream)) << r.what;
        // An empty log in the table stands for a clean run, whose log is "No errors."; after a
        // logged error that closing line is not written.
        EXPECT_EQ(got.log, std::string(r.log) + (*r.log ? "" : "No errors.")) << r.what;
    }
}

// Such a formula costs one cell, not the conversion: the result stays converted, and a
// left-aligned label takes the formula's place. Compare the capacity tests below, where the whole
// run ends.
TEST(FormulaTranslation, UntranslatableFormulasBecomeLabels) {
    struct row {
        const char* what;
        lotus_code code;
        // Rows that leave this out get the end opcode; the cut-short rows set it to false, since
        // an end byte after them would be read as part of the missing operand.
        bool add_end = true;
    };
    // Operators and functions need their operands to be there already: IF takes three, so two
    // values and 0x3B fail, and the code must leave exactly one operand at its end. The range
    // argument of NPV, VLOOKUP, HLOOKUP and INDEX is written bare, with no head byte that could
    // carry a minus or an operator, so a range that was negated, added to or parenthesised is
    // refused.
    const row rows[] = {
        {"string constant", code_of({lotus_code{0x06, 'a', 'b', 0}})},
        {"string after operands", code_of({cell(0, 0), lotus_code{0x06, 'x', 0}, op(0x09)})},
        {"opcode 0x07", code_of({cell(0, 0), op(0x07)})},
        {"opcode 0x18", code_of({cell(0, 0), op(0x18)})},
        {"opcode 0x40", code_of({cell(0, 0), op(0x40)})},
        {"opcode 0x5B", code_of({cell(0, 0), op(0x5B)})},
        {"opcode 0x63", code_of({cell(0, 0), op(0x63)})},
        {"opcode 0xFF", code_of({cell(0, 0), op(0xFF)})},
        // Code that does not follow its own rules.
        {"nothing before the end", lotus_code{}},
        {"a binary operator with one operand", code_of({cell(0, 0), op(0x09)})},
        {"a unary operator with none", code_of({op(0x08)})},
        {"two operands left", code_of({cell(0, 0), cell(1, 0)})},
        {"IF with two arguments", code_of({integer(1), integer(2), fn(0x3B)})},
        {"SUM counting more arguments than there are", code_of({integer(1), fn(0x50, 2)})},
        {"SUM of no arguments", code_of({integer(1), fn(0x50, 0), op(0x09)})},
        {"NPV over a cell", code_of({number(0.1), cell(1, 0), fn(0x56)})},
        {"NPV over a range sum", code_of({number(0.1), range(1, 0, 1, 4), integer(1), op(0x09), fn(0x56)})},
        {"VLOOKUP over a negated range", code_of({cell(0, 0), range(1, 0, 2, 4), op(0x08), integer(2), fn(0x55)})},
        {"INDEX over a parenthesised range", code_of({range(1, 0, 2, 4), op(0x04), integer(1), integer(2), fn(0x62)})},
        {"HLOOKUP with the range third", code_of({cell(0, 0), integer(2), range(1, 0, 2, 4), fn(0x5A)})},
        // Code that runs past its record.
        {"no end opcode", code_of({cell(0, 0)}), false},
        {"a reference cut short", lotus_code{0x01, 0x00, 0x00, 0x00}, false},
        {"a number cut short", lotus_code{0x00, 0x00, 0x00, 0x00, 0x00}, false},
        {"an integer cut short", lotus_code{0x05, 0x01}, false},
        {"a range cut short", lotus_code{0x02, 0, 0, 0, 0, 0, 0, 0}, false},
        {"a count byte missing", code_of({integer(1), lotus_code{0x50}}), false},
    };
    for (const auto& r : rows) {
        auto got = translate(r.code, 1, 1, r.add_end);
        EXPECT_EQ(got.result, formats::run_reason::converted) << r.what;
        // Without a cell the fields below would hold defaults, so the test stops at this row
        // instead of reporting them.
        ASSERT_TRUE(got.cell_written) << r.what;
        EXPECT_EQ(got.flags, vemra::align_left) << r.what;
        EXPECT_EQ(got.stream, cannot_convert) << r.what;
        // 8 bytes of the cell record counted besides its content, plus the 14 characters of
        // "CANNOT CONVERT" and the NUL.
        EXPECT_EQ(got.length, 23) << r.what;
        EXPECT_EQ(got.log, "CANNOT CONVERT cell B2\n") << r.what;
    }
}

// Column 254 is IU, where no cell can be written. The formula fails first and is replaced by its
// label, and then the label meets the column limit, which gives the order of the two lines.
TEST(FormulaTranslation, CannotConvertInColumnIuLogsBothLinesAndWritesNothing) {
    auto got = translate(code_of({lotus_code{0x06, 'a', 0}}), 254, 0);
    EXPECT_FALSE(got.cell_written);
    EXPECT_EQ(got.log, "CANNOT CONVERT cell IU1\nError: reference to column IU or IVin cell IU1\n");
}

TEST(FormulaTranslation, RecordFieldsOfTheWrittenCell) {
    // Format byte 0xA2 (currency, 2), the value bytes kept exactly (here a
    // NaN with a payload), and the rest of a record longer than its code
    // skipped without disturbing the next record.
    bytes records;
    // The record is put together by hand because the test needs its own value bytes and extra
    // bytes after the code; the end opcode therefore has to be added explicitly.
    lotus_code code;
    code_integer(code, 1);
    code_end(code);
    bytes body = lotus_cell_start(1, 0, 0xA2);
    // Low byte first, this is the double 0xFFF8060504030201. A NaN is unequal even to itself, so
    // the test compares the stored bytes and not numbers.
    const bytes value = from_hex("01 02 03 04 05 06 F8 FF");
    body.insert(body.end(), value.begin(), value.end());
    // Counts the code alone, without the three bytes appended below, so the reader has to take the
    // end of the record from the record's own length.
    put_word(body, static_cast<std::uint16_t>(code.size()));
    body.insert(body.end(), code.begin(), code.end());
    body.insert(body.end(), {0xEE, 0xEE, 0xEE});  // trailing bytes after the code
    lotus_record(records, lotus::record_formula, body);
    lotus_label(records, 2, 0, "'next");
    auto r = convert(sheet(records));
    auto cells = cells_of(r.output);
    // Two cells show that reading went on at the label after the bytes behind the code; the test
    // stops otherwise, as both are indexed below.
    ASSERT_EQ(cells.size(), 2u);
    // L 21 = 18 + stream 90 31 00
    EXPECT_EQ(to_hex(cells[0].content), hex("02 54  01 02 03 04 05 06 F8 FF  90 31 00"));
    EXPECT_EQ(cells[0].length, 21);
    // Column 1, row 0 in the worksheet; the Vemra record counts both from 1.
    EXPECT_EQ(cells[0].row, 1);
    EXPECT_EQ(cells[0].column, 2);
    EXPECT_EQ(tavik_test::label_of(cells[1]), "next");
}

// n references to A1 joined by "+", then a last operand.
lotus_code long_sum(int references, const lotus_code& last) {
    lotus_code c;
    for (int i = 0; i < references; ++i) {
        code_cell(c, 0, 0);
        // Adding right after each further reference keeps the sum grouped from the left, which
        // needs no parentheses. The text is then exactly 5 bytes for each reference, and the
        // capacity tests rely on that.
        if (i > 0) code_op(c, 0x09);
    }
    c.insert(c.end(), last.begin(), last.end());
    code_op(c, 0x09);
    return c;
}

TEST(FormulaTranslation, FormulaTextCapacity) {
    // 101 references (505 bytes) and the integer 10000 (6 bytes) leave room
    // for the closing 00 as byte 512.
    auto fits = translate(long_sum(101, integer(10000)), 0, 0);
    EXPECT_EQ(fits.result, formats::run_reason::converted);
    EXPECT_EQ(from_hex(fits.stream).size(), 512u);
    EXPECT_EQ(fits.log, "No errors.");

    // One byte more does not fit: the conversion ends.
    auto too_long = translate(long_sum(100, code_of({integer(10000), integer(10000), op(0x09)})), 0, 0);
    // Unlike untranslatable code, running out of room is not turned into a label: it ends the
    // whole conversion with its own reason.
    EXPECT_EQ(too_long.result, formats::run_reason::formula_stack_overflow);
    // convert() adds the end-of-run line just for a converted result, so the fatal message is the
    // last text in the log and has no line end.
    EXPECT_EQ(too_long.log, "Overflow in Formula Stack . . . Fatal Error");

    // Text inserted in front of an operand counts too: the wrapping of a
    // function around a nearly full buffer.
    auto wrapped = translate(code_of({long_sum(101, integer(1000)), fn(0x21)}), 0, 0);
    // The sum takes 505 + 5 = 510 bytes. A0 0D in front of it brings that to 512, which leaves no
    // room for the closing 29 and the 00.
    EXPECT_EQ(wrapped.result, formats::run_reason::formula_stack_overflow);
}

TEST(FormulaTranslation, OperandCapacity) {
    // 256 operands of two bytes fill the buffer; the end byte passes it.
    lotus_code c;
    // 0x26 is PI, a function without arguments, written as the two bytes A0 04. All 256 operands
    // are pushed before the first operator, so they stand in the buffer together.
    for (int i = 0; i < 256; ++i) code_function(c, 0x26);
    // 255 operators reduce 256 operands to one, so the code itself is well formed and the error
    // can come from its size alone.
    for (int i = 0; i < 255; ++i) code_op(c, 0x09);
    auto r = translate(c, 0, 0);
    EXPECT_EQ(r.result, formats::run_reason::formula_stack_overflow);
    EXPECT_EQ(r.log, "Overflow in Formula Stack . . . Fatal Error");

}

// Every function of the byte code, called with small integers and a range
// where it takes one, comes out as the Vemra function of the same name with
// its arguments in order (the range bare, after the "," or the code).
TEST(FormulaTranslation, EveryFunctionOpcodeBecomesTheVemraFunctionOfItsName) {
    // Lotus names on the left, Vemra names on the right, for the entries whose names differ.
    // Parentheses have an empty name in the Vemra table.
    const std::pair<std::string_view, std::string_view> other_names[] = {
        {"()", ""}, {"#NOT#", "NOT"}, {"ATAN", "ATN"}, {"TODAY", "NOW"}};
    const std::string range_bytes = "01 00 01 03 05 00 02 03";  // $A$1:$B$5
    unsigned functions = 0;
    for (const auto& f : lotus::opcode_table) {
        // The table also holds opcodes of other forms, such as the binary operators, which the
        // next test covers.
        if (f.form != lotus::vemra_form::function) continue;
        ++functions;
        std::string_view name = f.name;
        for (const auto& [lotus_name, vemra_name] : other_names)
            if (name == lotus_name) name = vemra_name;
        int code = -1;
        // The second condition ties the empty name to the parentheses entry: an empty name is
        // accepted at that index alone, and a function with a name is never matched to it.
        for (std::size_t k = 0; k < vemra::function_code_count; ++k)
            if (vemra::function_names[k] == name && (k == vemra::fn_parentheses) == name.empty()) code = static_cast<int>(k);
        ASSERT_GE(code, 0) << f.name;

        const bool counted = f.arguments == lotus::variable_arguments;
        // A function with a variable count is called with two arguments, enough to show both the
        // separator and the count byte.
        const unsigned n = counted ? 2 : f.arguments;
        lotus_code c;
        // Room for the longer of the two formats, " 90 31", which is 6 characters and a NUL.
        char text[8];
        std::snprintf(text, sizeof text, "a0 %02x", code);
        std::string expected = text;
        // Counted from 1 because range_argument is compared as a 1-based position.
        for (unsigned a = 1; a <= n; ++a) {
            if (a > 1) expected += " 2c";
            if (a == f.range_argument) {
                code_range(c, 0, 0, 1, 4);
                expected += " " + range_bytes;
            } else {
                // The argument's value is its own position, so arguments that came out in another
                // order would show in the stream.
                code_integer(c, static_cast<std::int16_t>(a));
                // 0x30 + a is the ASCII digit of a, which holds for positions up to 9; the second
                // argument gives 90 32.
                std::snprintf(text, sizeof text, " 90 %02x", 0x30 + a);
                expected += text;
            }
        }
        code_function(c, f.opcode, counted ? static_cast<int>(n) : -1);
        // The closing 29 belongs to an argument list. A function without arguments is just its two
        // bytes, as PI is A0 04, and the 00 follows directly.
        if (n > 0) expected += " 29";
        expected += " 00";
        auto r = translate(c);
        EXPECT_EQ(r.stream, hex(expected)) << f.name;
        EXPECT_EQ(r.log, "No errors.") << f.name;
    }
    // Guards the loop itself: if the form test skipped entries, the comparisons above would pass
    // with fewer functions tried.
    EXPECT_EQ(functions, 47u);  // the 45 functions, parentheses and #NOT#
}

// Each of the 13 binary operators joins its operands with the Vemra operator
// of the same text; #AND# and #OR# are shown as "&" and "|".
TEST(FormulaTranslation, EveryBinaryOperatorBecomesTheVemraOperatorOfItsText) {
    const std::pair<std::uint8_t, std::string_view> binary[] = {
        {0x09, "+"}, {0x0A, "-"}, {0x0B, "*"}, {0x0C, "/"}, {0x0D, "^"}, {0x0E, "="}, {0x0F, "<>"},
        {0x10, "<="}, {0x11, ">="}, {0x12, "<"}, {0x13, ">"}, {0x14, "&"}, {0x15, "|"}};
    for (const auto& [opcode, text] : binary) {
        int code = -1;
        // Starts at 1 because 0 in the low half of a head byte means that no operator stands
        // before the operand, as in the first token of a stream.
        for (std::size_t k = 1; k < vemra::operator_code_count; ++k)
            if (vemra::operators[k].text == text) code = static_cast<int>(k);
        ASSERT_GE(code, 1) << text;
        char expected[32];
        // The operator has no token of its own; it is added to the head of the second operand. For
        // "+" (code 1) the stream of 1+2 is 90 31 91 32 00, and for ">=" (code 13) the second head
        // is 9D.
        std::snprintf(expected, sizeof expected, "90 31 %02x 32 00", 0x90 + code);
        auto r = translate(code_of({integer(1), integer(2), op(opcode)}));
        EXPECT_EQ(r.stream, hex(expected)) << text;
    }
}

}  // namespace
