#include "sheetconv/visible_text.hpp"

#include "sheet/json_text.hpp"

namespace sheetconv {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
    out += "\\x";
    out += hex_digits[c >> 4];
    out += hex_digits[c & 15];
}

// The first byte of the C1 controls in UTF-8 (U+0080..U+009F are C2 80..C2 9F).
constexpr unsigned char c1_lead = 0xC2;
constexpr unsigned char c1_last = 0x9F;

}  // namespace

void append_visible(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
            continue;
        }
        if (c < 0x80) {  // C0 and DEL
            append_escape(out, c);
            ++i;
            continue;
        }
        const std::size_t n = sheet::utf8_sequence_length(text.substr(i));
        if (n == 2 && c == c1_lead && static_cast<unsigned char>(text[i + 1]) <= c1_last) {
            append_escape(out, c);
            append_escape(out, static_cast<unsigned char>(text[i + 1]));
        } else if (n != 0) {
            out.append(text.substr(i, n));
        } else if (c <= c1_last) {
            append_escape(out, c);
        } else {
            out += text[i];  // not UTF-8, and no control in 8-bit characters either
        }
        i += n != 0 ? n : 1;
    }
}

std::string visible(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    append_visible(s, text);
    return s;
}

}  // namespace sheetconv
