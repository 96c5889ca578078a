#include "sheet/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <version>

#if defined(__cpp_lib_to_chars) && !defined(__EMSCRIPTEN__)
#include <charconv>
#define SHEET_FLOAT_CHARCONV 1
#else
#define SHEET_FLOAT_CHARCONV 0
#endif

namespace sheet {

namespace {

bool append_special(std::string& out, double v) {
    if (std::isnan(v)) out += "nan";
    else if (std::isinf(v)) out += v < 0 ? "-inf" : "inf";
    else return false;
    return true;
}

}  // namespace

void append_number_portable(std::string& out, double v) {
    if (append_special(out, v)) return;
    // The fewest of 15, 16 and 17 significant digits that read back the same.
    char buf[40];
    int n = 0;
    for (int digits = 15; digits <= 17; ++digits) {
        n = std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (digits == 17 || std::strtod(buf, nullptr) == v) break;
    }
    out.append(buf, static_cast<std::size_t>(n));
}

bool parse_number_portable(std::string_view text, double& out) {
    if (text.empty() || text.size() >= 128) return false;
    const char c = text[0];
    // strtod also takes spaces, "inf", "nan" and hexadecimal: none is decimal text.
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
    for (char ch : text)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E')) return false;
    char buf[128];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    char* end = nullptr;
    out = std::strtod(buf, &end);
    return end == buf + text.size() && std::isfinite(out);
}

void append_number(std::string& out, double v) {
#if SHEET_FLOAT_CHARCONV
    if (append_special(out, v)) return;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
#else
    append_number_portable(out, v);
#endif
}

char* write_number(char* at, double v) {
#if SHEET_FLOAT_CHARCONV
    if (std::isfinite(v)) return std::to_chars(at, at + 32, v).ptr;
#endif
    std::string t;
    append_number(t, v);
    std::memcpy(at, t.data(), t.size());
    return at + t.size();
}

bool parse_number(std::string_view text, double& out) {
#if SHEET_FLOAT_CHARCONV
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') ++first;  // from_chars takes no leading plus
    if (first == last) return false;
    auto r = std::from_chars(first, last, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == last;
#else
    return parse_number_portable(text, out);
#endif
}

}  // namespace sheet
