// Formula translation: Lotus postfix byte code to the Vemra infix token
// stream. Works like an evaluator that keeps, instead of values, the text of
// every operand: operands push their text, operators and functions join the
// texts on top of the stack, and the one text left at the end is the formula.
#pragma once

#include <array>
#include <cstdint>

#include "formats/bytes.hpp"
#include "tavik/conversion.hpp"

namespace tavik {

// The fields of a FORMULA record kept for its cell.
struct formula_cell {
    std::uint16_t format = 0;     // Vemra format word
    std::array<byte, 8> value{};  // the last computed value, as stored
};

// What a translation table row does with its opcode.
enum class action : std::uint8_t {
    none = 0,            // handled before the table is searched
    unary = 1,           // adds the code to the operand's first tag
    binary = 2,          // adds the code to the right operand's first tag and joins the two
    constant = 3,        // function without arguments
    one_argument = 4,
    two_arguments = 5,
    three_arguments = 6,
    argument_list = 7,   // a count byte follows the opcode
    second_range_of_two = 8,    // NPV, IRR
    second_range_of_three = 9,  // VLOOKUP, HLOOKUP
    first_range_of_three = 10,  // INDEX
};

struct translation_row {
    byte opcode;
    byte code;  // Vemra operator or function code (0x40: negation)
    action kind;
};

// One row per Lotus opcode the translation knows; the first matching row is used.
extern const std::array<translation_row, 68> translation_table;

// Translates the FORMULA record `body` (at least its 15 fixed bytes): sets
// the current cell, fills `cell`, and leaves the stream with its closing 00
// in c.formula (bytes 0..last). False when the formula cannot be translated.
// Capacity overflow ends the conversion.
bool translate_formula(conversion& c, formats::bytes_view body, formula_cell& cell);

}  // namespace tavik
