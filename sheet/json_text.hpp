// JSON strings of UTF-8 text: one escaper, and one rule for bytes that are
// not UTF-8, for every tool that writes JSON.
//
// The quotation mark, the backslash, line feed, carriage return and tab take
// their two-character escapes; every other control (U+0000..U+001F and
// U+007F) is \u00xx. A well-formed UTF-8 sequence passes as it is. A byte
// that does not begin one (a lone continuation byte, the lead of a sequence
// cut short, an overlong form, a surrogate, a code past U+10FFFF) is \u00xx
// of its own value: the character ISO 8859-1 gives it. So the string is
// always valid JSON, and no byte of the text is lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sheet {

// The most bytes a JSON string of `size` bytes of text takes, quotes
// included: six for each byte (\u00xx) and the two quotes.
constexpr std::size_t json_string_bound(std::size_t size) { return 2 + 6 * size; }

// Writes `text` as a JSON string at `at`, which has room for
// json_string_bound(text.size()) bytes; returns its end.
char* put_json_string(char* at, std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// How many bytes the well-formed UTF-8 sequence at the start of `text`
// takes; 0 when `text` does not start with one (or is empty).
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace sheet
