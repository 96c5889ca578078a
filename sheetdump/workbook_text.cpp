#include "sheetdump/workbook_text.hpp"

#include "sheet/json_text.hpp"

namespace sheetdump {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_xHHHH_" at the start of `text`: what a reader would take for an escape.
bool starts_escape(std::string_view text) {
    if (text.size() < 7 || text[0] != '_' || text[1] != 'x' || text[6] != '_') return false;
    return is_hex(text[2]) && is_hex(text[3]) && is_hex(text[4]) && is_hex(text[5]);
}

void put_escape(std::string& out, unsigned code) {
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(upper_hex[(code >> shift) & 15]);
    out.push_back('_');
}

// U+FFFE and U+FFFF, which XML refuses.
bool is_non_character(std::string_view sequence) {
    return sequence.size() == 3 && static_cast<unsigned char>(sequence[0]) == 0xEF &&
           static_cast<unsigned char>(sequence[1]) == 0xBF && static_cast<unsigned char>(sequence[2]) >= 0xBE;
}

}  // namespace

bool append_workbook_text(std::string& out, std::string_view text, std::size_t limit, std::size_t& used) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool control = c < 0x20 && c != '\t' && c != '\n';
        if (control || (c == '_' && starts_escape(text.substr(i)))) {
            if (used + 7 > limit) return false;
            put_escape(out, c);
            used += 7;
            ++i;
            continue;
        }
        const std::size_t n = sheet::utf8_sequence_length(text.substr(i));
        if (used + 1 > limit) return false;
        if (n == 0) {
            // Not UTF-8: the character of the byte's own value.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        } else if (is_non_character(text.substr(i, n))) {
            if (used + 7 > limit) return false;
            put_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            used += 6;
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
        ++used;
    }
    return true;
}

bool append_workbook_text(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t used = 0;
    return append_workbook_text(out, text, limit, used);
}

std::string workbook_text(std::string_view text, std::size_t limit) {
    std::string out;
    append_workbook_text(out, text, limit);
    return out;
}

std::size_t utf8_characters(std::string_view text) {
    std::size_t n = 0;
    for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

}  // namespace sheetdump
