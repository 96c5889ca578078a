// The number texts of Vemra cells and formulas, both ways.
//
// Writing: 14 significant digits, fixed-point for 0.1 <= |v| < 10^14 (with
// 14 - p digits after the point, p the place of the first significant digit
// of the exact value), else one digit, ".", 14 digits, "e", the exponent's
// sign and three digits; trailing zeros after the point removed, the point
// kept; zero (of either sign) is "0.". The digits are those of the exact
// value rounded half to even, as a correctly rounded formatter gives them.
//
// Reading: a decimal text to the nearest double, rounded half to even, as a
// correctly rounded strtod gives it.
//
// Writing has a fast exact path of its own for the common values and hands
// the rest to the library: std::to_chars where the library has it for
// double, else snprintf. Reading uses std::from_chars where the library has
// it, else a fast exact path of its own and strtod for the rest; the prefix
// reader the exporters use takes the plain texts the writers make (digits
// and a point, no exponent) by a shorter exact path of its own first. (The WebAssembly build's library has no
// floating-point to_chars or from_chars.) Every path gives the same bytes
// and the same doubles; each is kept callable so that tests can hold every
// path against the others on any build.
#pragma once

#include <charconv>
#include <cstddef>

// A build may set FORMATS_FLOAT_CHARCONV to 0 itself, to take the paths of
// a library without them (the tests build that form too).
#ifndef FORMATS_FLOAT_CHARCONV
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(__EMSCRIPTEN__)
#define FORMATS_FLOAT_CHARCONV 1
#else
#define FORMATS_FLOAT_CHARCONV 0
#endif
#endif

namespace formats {

// The longest number text: "-", one digit, ".", 14 digits, "e-308".
inline constexpr std::size_t number_text_longest = 22;

// Writes the number text of v into out (room for number_text_longest
// characters, no NUL written) and returns its length. An infinity or NaN
// has no number text; it is written as zero.
std::size_t format_number_text(double v, char* out);

// Room that format_number_text_in_room may write over.
inline constexpr std::size_t number_text_room = 48;

// The same text written where the caller has room for number_text_room
// characters: the bytes after the text's length may be overwritten, and
// the text is made in place without a copy.
std::size_t format_number_text_in_room(double v, char* out);

// The same text from the library's formatter alone: snprintf, and to_chars
// where the library has it.
std::size_t format_number_text_printf(double v, char* out);
#if FORMATS_FLOAT_CHARCONV
std::size_t format_number_text_to_chars(double v, char* out);
#endif

// The double nearest the decimal text [first, last), which must have the
// shape [+-]digits[.digits][(e|E)[+-]digits] with at least one digit before
// the exponent (the digits on either side of the point may be empty). A
// value beyond the largest double gives an infinity, one below the smallest
// subnormal a zero, of the text's sign, as strtod does.
double read_decimal(const char* first, const char* last);

// The double of the longest prefix of [first, last) that has that shape
// (an exponent only with a digit after its E and sign), read in one pass:
// the common texts by the fast exact path, the rest by the library. A text
// without a digit before any exponent gives 0.
double read_decimal_prefix(const char* first, const char* last);

// The path of a library without floating-point from_chars, for the same
// longest prefix: up to 19 significant digits and a power of ten the double
// holds exactly by one multiplication or division, strtod for the rest.
double read_decimal_portable(const char* first, const char* last);

// The same double from the library alone: strtod, and from_chars where the
// library has it.
double read_decimal_strtod(const char* first, const char* last);
#if FORMATS_FLOAT_CHARCONV
double read_decimal_from_chars(const char* first, const char* last);
#endif

}  // namespace formats
