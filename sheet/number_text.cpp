#include "sheet/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__cpp_lib_to_chars) && !defined(__EMSCRIPTEN__)
#include <charconv>
#define SHEET_FLOAT_CHARCONV 1
#else
#include <charconv>
#include <clocale>
#define SHEET_FLOAT_CHARCONV 0
#endif

namespace sheet {

void append_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[40];
#if SHEET_FLOAT_CHARCONV
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
#else
    // Fewest of 15, 16, 17 significant digits that read back the same.
    int n = 0;
    for (int digits = 15; digits <= 17; ++digits) {
        n = std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (digits == 17 || std::strtod(buf, nullptr) == v) break;
    }
    out.append(buf, static_cast<std::size_t>(n));
#endif
}

bool parse_number(std::string_view text, double& out) {
    if (text.empty()) return false;
#if SHEET_FLOAT_CHARCONV
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') ++first;  // from_chars takes no leading plus
    if (first == last) return false;
    auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
#else
    char buf[128];
    if (text.size() >= sizeof buf) return false;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    char* end = nullptr;
    out = std::strtod(buf, &end);
    return end == buf + text.size();
#endif
}

}  // namespace sheet
