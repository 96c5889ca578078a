// Numbers as text in the sheet model and its views, by the suite's number
// text module (formats/number_text.hpp), under the names the sheet uses.
#pragma once

#include <string>
#include <string_view>

#include "formats/number_text.hpp"

namespace sheet {

// Appends the shortest text that reads back as `v` ("0.1", "1e+300",
// "-0"); infinities and NaN as "inf", "-inf", "nan" (callers that need
// another spelling test for them first).
inline void append_number(std::string& out, double v) { formats::append_shortest_number(out, v); }

// The same text written at `at`, which has room for 32 characters; returns
// its end.
inline char* write_number(char* at, double v) { return formats::write_shortest_number(at, v); }
static_assert(formats::shortest_text_room == 32);

// Reads the whole of `text` as a decimal number; false when it is not one.
inline bool parse_number(std::string_view text, double& out) { return formats::read_decimal(text, out); }

}  // namespace sheet
