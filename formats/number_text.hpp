// Numbers as text, both ways, for every program of the suite.
//
// Writing (number_text_write.cpp), two forms:
// - the Vemra number text: 14 significant digits, fixed-point for
//   0.1 <= |v| < 10^14 (with 14 - p digits after the point, p the place of
//   the first significant digit of the exact value), else one digit, ".",
//   14 digits, "e", the exponent's sign and three digits; trailing zeros
//   after the point removed, the point kept; zero (of either sign) is "0.".
//   The digits are those of the exact value rounded half to even, as a
//   correctly rounded formatter gives them.
// - the shortest text that reads back as the same double, as the sheet's
//   views show numbers: the fewest digits (the nearest such decimal), in the
//   shorter of the fixed and the scientific form ("0.1", "1e+300", "-0").
//
// Reading (number_text_read.cpp), two policies, each a decimal text to the
// nearest double, rounded half to even, as a correctly rounded strtod gives
// it:
// - the whole text is the number, or there is none (read_decimal);
// - the longest prefix that is a number is read, and no number is 0
//   (read_decimal_prefix); the value of a Vemra number text, as the Lotus
//   exporters take it, is read this way (number_text_value).
//
// One switch, FORMATS_FLOAT_CHARCONV, says whether the standard library has
// floating-point to_chars and from_chars (the WebAssembly build's has
// neither); where it has them they are the chosen paths' last step, where
// not, the portable paths (snprintf and strtod behind fast exact paths of
// their own) are chosen. Every path gives the same bytes and the same
// doubles; the portable ones are callable on every build, so that tests can
// hold each path against the others and against strtod.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <version>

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

// ---- writing: the Vemra number text ----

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

// ---- writing: the shortest text that reads back ----

// Room that write_shortest_number may write over.
inline constexpr std::size_t shortest_text_room = 32;

// Writes at `at` (room for shortest_text_room characters) the shortest text
// that reads back as v, and returns its end; infinities and NaN as "inf",
// "-inf", "nan" (callers that need another spelling test for them first).
char* write_shortest_number(char* at, double v);
void append_shortest_number(std::string& out, double v);

// The portable path, from snprintf and strtod: the very text to_chars
// writes, byte for byte (a fixed integer with every digit of the double).
void append_shortest_number_portable(std::string& out, double v);

// ---- reading: the whole text ----
// A number is [+-]digits[.digits][(e|E)[+-]digits] with at least one digit
// before the exponent (the digits on either side of the point may be empty),
// whose value a double holds: not beyond the largest double, and not a
// nonzero value below half the smallest subnormal.

// True, with the double in `out`, when the whole of [first, last) is a
// number; false (out unchanged) otherwise.
bool read_decimal(const char* first, const char* last, double& out);
bool read_decimal_portable(const char* first, const char* last, double& out);

inline bool read_decimal(std::string_view text, double& out) {
    return read_decimal(text.data(), text.data() + text.size(), out);
}

// ---- reading: the longest prefix ----

// The double of the longest prefix of [first, last) that has the shape of a
// number (an exponent only with a digit after its E and sign), read in one
// pass. A value beyond the largest double gives an infinity, one below half
// the smallest subnormal a zero, of the text's sign, as strtod does. A text
// without a digit before any exponent gives 0.
double read_decimal_prefix(const char* first, const char* last);
double read_decimal_prefix_portable(const char* first, const char* last);

// ---- the value of a Vemra number text ----

// Of a longer number text the Lotus exporters read this many characters.
inline constexpr std::size_t number_text_read_most = 49;

// The number of a Vemra number text (its characters up to the NUL), as the
// Lotus exporters take it: of its first number_text_read_most characters,
// after white space, the longest prefix that is a number; none is 0, and a
// number beyond the largest double is the largest double of its sign (a
// worksheet cell holds no infinity).
double number_text_value(const char* first, const char* last);

// Whether a number text is a clean number: the whole text is a number and
// the exporters read all of it, so that every reader takes the same value.
bool is_clean_number_text(const char* first, const char* last);

}  // namespace formats
