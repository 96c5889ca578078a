#include "sheetdump/escaping.hpp"

#include <cstdint>
#include <cstring>

#include "sheet/json_text.hpp"

namespace sheetdump {

void append_utf8(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

namespace {

// True when no byte has its high bit set; eight bytes at a time.
bool all_ascii(std::string_view bytes) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & high_bits) return false;
    }
    for (; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

constexpr char lower_hex[] = "0123456789abcdef";

void put_byte_escape(std::string& out, unsigned char c) {
    out += "\\x";
    out.push_back(lower_hex[c >> 4]);
    out.push_back(lower_hex[c & 15]);
}
void put_c1_escape(std::string& out, unsigned char c) {
    out += "\\u00";
    out.push_back(lower_hex[c >> 4]);
    out.push_back(lower_hex[c & 15]);
}

}  // namespace

void append_terminal_text(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            put_byte_escape(out, c);
        } else if (c < 0x80) {
            out.push_back(ch);
        } else if (c < 0xA0) {
            put_c1_escape(out, c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

void append_terminal_utf8(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = sheet::utf8_sequence_length(bytes.substr(i));
        if (c < 0x20 || c == 0x7F || n == 0) {
            put_byte_escape(out, c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            put_c1_escape(out, static_cast<unsigned char>(bytes[i + 1]));
            i += 2;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
}

void append_name_utf8(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sheet::utf8_sequence_length(bytes.substr(i));
        if (n == 0) {
            append_utf8(out, bytes.substr(i, 1));
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
}

std::string_view utf8_view(std::string_view bytes, std::string& scratch) {
    if (all_ascii(bytes)) return bytes;
    scratch.clear();
    append_utf8(scratch, bytes);
    return scratch;
}

void append_json_text(std::string& out, std::string_view bytes) {
    std::string scratch;
    sheet::append_json_string(out, utf8_view(bytes, scratch));
}

char* put_json_text(char* at, std::string_view bytes, std::string& scratch) {
    return sheet::put_json_string(at, utf8_view(bytes, scratch));
}

void append_html_escaped(std::string& out, std::string_view utf8, bool attribute) {
    for (const char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
}

void append_html_text(std::string& out, std::string_view bytes) {
    std::string scratch;
    append_html_escaped(out, utf8_view(bytes, scratch), true);
}

}  // namespace sheetdump
