// Numbers as text: the shortest decimal that reads back as the same double,
// and decimal text read as a double. One small home, so that a standard
// library without floating-point to_chars/from_chars (the browser build)
// takes the portable path here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace sheet {

// Appends the shortest text that reads back as `v` ("0.1", "1e+300",
// "-0"); infinities and NaN as "inf", "-inf", "nan" (callers that need
// another spelling test for them first).
void append_number(std::string& out, double v);

// The same text written at `at`, which has room for 32 characters; returns
// its end.
char* write_number(char* at, double v);

// Reads the whole of `text` as a decimal number; false when it is not one.
bool parse_number(std::string_view text, double& out);

// The paths taken where the standard library has no floating-point
// to_chars and from_chars: printf and strtod. The text is the one to_chars
// writes, byte for byte: the fewest digits that read back (the nearest such
// decimal), in the shorter of the fixed and scientific forms (fixed on a tie,
// a fixed integer with every digit of the double).
void append_number_portable(std::string& out, double v);
bool parse_number_portable(std::string_view text, double& out);

}  // namespace sheet
