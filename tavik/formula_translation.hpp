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

// Translates the FORMULA record `body` (at least its 15 fixed bytes): sets
// the current cell, fills `cell`, and leaves the stream with its closing 00
// in c.formula (bytes 0..last). False when the formula cannot be translated.
// Capacity overflow ends the conversion.
bool translate_formula(conversion& c, formats::bytes_view body, formula_cell& cell);

}  // namespace tavik
