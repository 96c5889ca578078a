#include "sheet/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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

namespace {

// Reads back `digits` (a decimal integer) times ten to `exponent`.
double read_back(std::uint64_t digits, int exponent) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llue%d", static_cast<unsigned long long>(digits), exponent);
    return std::strtod(buf, nullptr);
}

std::uint64_t power_of_ten(int n) {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The decimal of `precision` significant digits nearest to `v` (as printf
// rounds it), or the one on the other side of `v` when only that one reads
// back as `v`; false when neither does. `digits` times ten to `exponent` is
// the decimal found.
bool decimal_of(double v, int precision, std::uint64_t& digits, int& exponent) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    std::uint64_t m = 0;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    int e = std::atoi(p + 1) - (precision - 1);
    const double back = read_back(m, e);
    if (back != v) {
        // The other neighbour of v among decimals of this precision.
        const std::uint64_t low = power_of_ten(precision - 1), high = low * 10;
        if (back < v) {
            if (++m == high) {
                m = low;
                ++e;
            }
        } else if (m-- == low) {
            m = high - 1;
            --e;
        }
        if (read_back(m, e) != v) return false;
    }
    digits = m;
    exponent = e;
    return true;
}

}  // namespace

void append_number_portable(std::string& out, double v) {
    if (append_special(out, v)) return;
    if (std::signbit(v)) out.push_back('-');
    v = std::fabs(v);
    if (v == 0) {
        out.push_back('0');
        return;
    }
    std::uint64_t digits = 0;
    int exponent = 0;
    if (v < 0x1p53 && v == std::floor(v)) {
        // An integer below 2^53 is its own shortest decimal.
        digits = static_cast<std::uint64_t>(v);
    } else if (v >= std::numeric_limits<double>::min()) {
        // A normal double lies closer to one decimal of 15 digits than to
        // any other, so that one, its zeros cut, is the shortest when any
        // of 15 digits or fewer reads back; else 16 or 17 digits do.
        for (const int precision : {15, 16, 17})
            if (decimal_of(v, precision, digits, exponent)) break;
    } else {
        // A subnormal keeps fewer digits: the least precision that reads
        // back is found by halving (one that does, does at every greater).
        int lo = 1, hi = 17;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (decimal_of(v, mid, digits, exponent)) hi = mid;
            else lo = mid + 1;
        }
        decimal_of(v, lo, digits, exponent);
    }
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(digits));
    const int point = n + exponent;  // digits before the decimal point
    // The shorter of the fixed and the scientific form, the fixed one on a
    // tie; a fixed integer is written with every digit of the double.
    const int scientific_exponent = point - 1;
    const int exponent_digits = std::abs(scientific_exponent) >= 100 ? 3 : 2;
    const int scientific_size = n + (n > 1 ? 1 : 0) + 2 + exponent_digits;
    const int fixed_size = point >= n ? point : point > 0 ? n + 1 : 2 - point + n;
    if (fixed_size <= scientific_size) {
        if (point >= n) {
            char whole[400];
            const int w = std::snprintf(whole, sizeof whole, "%.0f", v);
            out.append(whole, static_cast<std::size_t>(w));
        } else if (point > 0) {
            out.append(text, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(text + point, static_cast<std::size_t>(n - point));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(text, static_cast<std::size_t>(n));
        }
        return;
    }
    out.push_back(text[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(text + 1, static_cast<std::size_t>(n - 1));
    }
    char tail[8];
    const int t = std::snprintf(tail, sizeof tail, "e%c%0*d", scientific_exponent < 0 ? '-' : '+', exponent_digits,
                                std::abs(scientific_exponent));
    out.append(tail, static_cast<std::size_t>(t));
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
