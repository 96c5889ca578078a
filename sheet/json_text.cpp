#include "sheet/json_text.hpp"

#include <array>
#include <cstdint>

namespace sheet {

namespace {

// The well-formed byte sequences of UTF-8 by their first byte: how long the
// sequence is and the range of its second byte; every later byte is 80..BF.
// The narrower second bytes leave out the overlong forms (after E0, F0),
// the surrogates (after ED) and the codes past U+10FFFF (after F4).
struct sequence_row {
    std::uint8_t first_low, first_high;
    std::uint8_t length;
    std::uint8_t second_low, second_high;
};
constexpr auto well_formed = std::to_array<sequence_row>({
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
});

constexpr char hex_digits[] = "0123456789abcdef";

char* put_code_escape(char* p, unsigned char c) {
    *p++ = '\\';
    *p++ = 'u';
    *p++ = '0';
    *p++ = '0';
    *p++ = hex_digits[c >> 4];
    *p++ = hex_digits[c & 15];
    return p;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    for (const auto& row : well_formed) {
        if (c < row.first_low || c > row.first_high) continue;
        if (text.size() < row.length || byte(1) < row.second_low || byte(1) > row.second_high) return 0;
        for (std::size_t k = 2; k < row.length; ++k)
            if ((byte(k) & 0xC0) != 0x80) return 0;
        return row.length;
    }
    return 0;
}

char* put_json_string(char* p, std::string_view text) {
    *p++ = '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            *p++ = ch;
        } else if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = ch;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            *p++ = '\\';
            *p++ = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (c < 0x80) {
            p = put_code_escape(p, c);  // the other controls and DEL
        } else if (const std::size_t n = utf8_sequence_length(text.substr(i))) {
            for (std::size_t k = 0; k < n; ++k) *p++ = text[i + k];
            i += n - 1;
        } else {
            p = put_code_escape(p, c);
        }
    }
    *p++ = '"';
    return p;
}

void append_json_string(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + json_string_bound(text.size()));
    char* const begin = out.data();
    out.resize(static_cast<std::size_t>(put_json_string(begin + at, text) - begin));
}

}  // namespace sheet
