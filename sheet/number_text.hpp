// Numbers as text in the sheet model and its views, by the suite's number
// text module (formats/number_text.hpp), under the names the sheet uses.
#pragma once

#include <cfloat>
#include <cstdint>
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

// The sign and digits of a plain decimal at `p`, an optional point after
// a digit among them, read up to the first other character (or `end`): the
// digits as one integer w (exact while there are at most 19 of them), how
// many there are and how many follow the point. Returns where it stopped.
struct plain_digits {
    std::uint64_t w = 0;
    unsigned digits = 0, after_point = 0;
    bool negative = false, point = false;
};
inline const char* scan_plain_digits(const char* p, const char* end, plain_digits& d) {
    d.negative = p < end && *p == '-';
    p += d.negative;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            d.w = d.w * 10 + static_cast<unsigned>(c - '0');
            ++d.digits;
            d.after_point += d.point;
        } else if (c == '.' && !d.point && d.digits != 0) {
            d.point = true;
        } else {
            break;
        }
    }
    return p;
}

// A text ending in a NUL before `end`, of a sign, at most 15 digits with a
// point after one of them (or at their end), and an exponent of one to
// three digits ("12", "-0.5", "7.", "-8.31688319966199e+017"), read in one
// pass as an integer w and the power of ten e it is taken to: with w and
// 10^|e| exact doubles (e within 22 either way; `exact` set), w * 10^e or
// w / 10^-e is the correctly rounded value of the text, the one
// formats::number_text_value gives, in `out`; with e further, the value is
// left to that reader. The NUL, or null (nothing read) for any other text.
inline const char* read_short_number_text(const char* p, const char* end, double& out, bool& exact) {
#if FLT_EVAL_METHOD == 0
    static constexpr double exact_tens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    plain_digits d;
    p = scan_plain_digits(p, end, d);
    if (p == end || d.digits == 0 || d.digits > 15) return nullptr;
    int power = -static_cast<int>(d.after_point);
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        int e = 0, exponent_digits = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++exponent_digits) e = e * 10 + (*p - '0');
        if (exponent_digits == 0 || exponent_digits > 3) return nullptr;
        power += down ? -e : e;
    }
    if (p == end || *p != '\0') return nullptr;
    exact = power >= -22 && power <= 22;
    if (!exact) return p;
    const double v = power < 0 ? static_cast<double>(d.w) / exact_tens[-power] : static_cast<double>(d.w) * exact_tens[power];
    out = d.negative ? -v : v;
    return p;
#else
    (void)p, (void)end, (void)out, (void)exact;
    return nullptr;
#endif
}

// Reads the whole of `text` as a decimal number; false when it is not one.
// The texts of most formula literals ("12", "-0.5": a sign, digits, a point
// between digits, 15 digits at most) are read in one pass as an integer w
// and the count d of digits after the point: both w and 10^d exact
// doubles, w / 10^d is the correctly rounded value read_decimal gives.
inline bool parse_number(std::string_view text, double& out) {
#if FLT_EVAL_METHOD == 0
    static constexpr double exact_tens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const last = text.data() + text.size();
    plain_digits d;
    if (scan_plain_digits(text.data(), last, d) == last && d.digits != 0 && d.digits <= 15 &&
        (!d.point || d.after_point != 0)) {
        const double v = static_cast<double>(d.w) / exact_tens[d.after_point];
        out = d.negative ? -v : v;
        return true;
    }
#endif
    return formats::read_decimal(text, out);
}

}  // namespace sheet
