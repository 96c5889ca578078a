// Reading number texts: the whole text, the longest prefix, and the value of
// a Vemra number text (see number_text.hpp).
#include "formats/number_text.hpp"

#include "formats/number_text_powers.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace formats {

namespace {

using namespace number_text_powers;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtod of [first, last): strtod wants a NUL at the end; the texts are short.
double strtod_of(const char* first, const char* last) {
    std::array<char, 128> small{};
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < small.size()) {
        std::memcpy(small.data(), first, n);
        return std::strtod(small.data(), nullptr);
    }
    const std::string text(first, last);
    return std::strtod(text.c_str(), nullptr);
}

#if FORMATS_FLOAT_CHARCONV
// from_chars of a text of the shape, with its sign. Beyond the range of
// doubles from_chars reports an error where strtod gives an infinity or a
// zero: strtod decides those.
double from_chars_of(const char* first, const char* last) {
    const char* s = first;
    bool negative = false;
    if (s < last && (*s == '+' || *s == '-')) negative = *s++ == '-';
    double v = 0.0;
    const auto r = std::from_chars(s, last, v);
    if (r.ec != std::errc() || r.ptr != last) return strtod_of(first, last);
    return negative ? -v : v;
}
#endif

// What one pass over the longest prefix of the shape found.
struct prefix_read {
    double value = 0.0;
    const char* end = nullptr;  // the end of the prefix; the text's start when it has no digit
    bool digits = false;        // a digit before any exponent
    bool nonzero = false;       // a digit other than 0 before any exponent
};

// The longest prefix of [first, last) of the shape [+-]digits[.digits]
// [(e|E)[+-]digits], read in the same pass: up to 19 significant digits as
// an integer w and a power of ten; when w and the power are both exact
// doubles, one multiplication or division, rounded by the processor, is the
// correctly rounded result. Anything else goes to `library` with the
// prefix. No digit before the exponent gives 0.
template <double (*library)(const char*, const char*)>
prefix_read read_prefix(const char* first, const char* last) {
    prefix_read r;
    r.end = first;
    const char* s = first;
    bool negative = false;
    if (s < last && (*s == '+' || *s == '-')) negative = *s++ == '-';
    std::uint64_t w = 0;
    int significant = 0;
    int exponent = 0;
    bool digits = false;
    auto take = [&](char c) {
        digits = true;
        if (w == 0 && c == '0') return;
        if (++significant <= 19) w = w * 10 + static_cast<std::uint64_t>(c - '0');
    };
    for (; s < last && is_digit(*s); ++s) take(*s);
    if (s < last && *s == '.') {
        for (++s; s < last && is_digit(*s); ++s) {
            take(*s);
            if (significant <= 19) --exponent;
        }
    }
    if (!digits) return r;
    r.digits = true;
    r.nonzero = significant > 0;
    if (s < last && (*s == 'e' || *s == 'E')) {
        const char* t = s + 1;
        bool down = false;
        if (t < last && (*t == '+' || *t == '-')) down = *t++ == '-';
        if (t < last && is_digit(*t)) {
            int written = 0;
            for (; t < last && is_digit(*t); ++t)
                if (written < 100000) written = written * 10 + (*t - '0');
            exponent += down ? -written : written;
            s = t;
        }
    }
    r.end = s;
    if (significant > 19) {
        r.value = library(first, s);
        return r;
    }
    if (w == 0) {
        r.value = negative ? -0.0 : 0.0;
        return r;
    }
#if FLT_EVAL_METHOD == 0
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
    if (w <= exact_limit) {
        if (exponent >= 0 && exponent <= 22) {
            const double v = static_cast<double>(w) * exact_powers_of_ten[static_cast<std::size_t>(exponent)];
            r.value = negative ? -v : v;
            return r;
        }
        if (exponent < 0 && exponent >= -22) {
            const double v = static_cast<double>(w) / exact_powers_of_ten[static_cast<std::size_t>(-exponent)];
            r.value = negative ? -v : v;
            return r;
        }
        // Digits with zeros after them: w x 10^(exponent - 22) may still be exact.
        if (exponent > 22 && exponent <= 22 + 15 && w <= exact_limit / ten_to(exponent - 22)) {
            const double v = static_cast<double>(w * ten_to(exponent - 22)) * exact_powers_of_ten[22];
            r.value = negative ? -v : v;
            return r;
        }
    }
#endif
    r.value = library(first, s);
    return r;
}

// The texts the number writers make most, digits with a point and without
// an exponent ("1234.56", "-0.5", "100."), of at most 19 digits: read in
// one pass as an integer w and the count d of digits after the point. When
// w is an exact double, w / 10^d with both exact is the correctly rounded
// result. False, with nothing read, for any other text.
FORMATS_INLINE bool read_plain_decimal(const char* s, const char* last, double& out) {
#if FLT_EVAL_METHOD == 0
    const char* p = s;
    std::uint64_t w = 0;  // wraps past 19 digits, when it is not used
    while (p < last && is_digit(*p)) w = w * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const auto whole_digits = p - s;
    std::ptrdiff_t after_point = 0;
    if (p < last && *p == '.') {
        const char* f = ++p;
        while (p < last && is_digit(*p)) w = w * 10 + static_cast<std::uint64_t>(*p++ - '0');
        after_point = p - f;
    }
    if (whole_digits + after_point == 0 || whole_digits + after_point > 19) return false;
    if (p < last && (*p == 'e' || *p == 'E')) return false;
    if (w > std::uint64_t{1} << 53 || after_point > 22) return false;
    out = static_cast<double>(w) / exact_powers_of_ten[static_cast<std::size_t>(after_point)];
    return true;
#else
    (void)s, (void)last, (void)out;
    return false;
#endif
}

// The plain texts first, with their sign.
FORMATS_INLINE bool read_plain_number(const char* first, const char* last, double& out) {
    const char* s = first;
    const bool negative = s < last && *s == '-';
    if (s < last && (*s == '+' || *s == '-')) ++s;
    double v = 0.0;
    if (!read_plain_decimal(s, last, v)) return false;
    out = negative ? -v : v;
    return true;
}

// The whole text read as a number is one a double holds: no infinity, and
// no zero of digits that are not all zeros.
bool in_range(const prefix_read& r) { return !std::isinf(r.value) && (r.value != 0.0 || !r.nonzero); }

}  // namespace

// ---- the whole text ----

bool read_decimal_portable(const char* first, const char* last, double& out) {
    const prefix_read r = read_prefix<strtod_of>(first, last);
    if (!r.digits || r.end != last || !in_range(r)) return false;
    out = r.value;
    return true;
}

bool read_decimal(const char* first, const char* last, double& out) {
#if FORMATS_FLOAT_CHARCONV
    const char* s = first;
    bool negative = false;
    if (s < last && (*s == '+' || *s == '-')) negative = *s++ == '-';
    // from_chars would also take "inf", "nan" and a second sign.
    if (s == last || !(is_digit(*s) || *s == '.')) return false;
    double v = 0.0;
    const auto r = std::from_chars(s, last, v);
    // Out of the range of doubles from_chars reports an error, as the
    // policy wants.
    if (r.ec != std::errc() || r.ptr != last) return false;
    out = negative ? -v : v;
    return true;
#else
    return read_decimal_portable(first, last, out);
#endif
}

// ---- the longest prefix ----

double read_decimal_prefix_portable(const char* first, const char* last) {
    double v = 0.0;
    if (read_plain_number(first, last, v)) return v;
    return read_prefix<strtod_of>(first, last).value;
}

double read_decimal_prefix(const char* first, const char* last) {
#if FORMATS_FLOAT_CHARCONV
    double v = 0.0;
    if (read_plain_number(first, last, v)) return v;
    // from_chars finds the same longest prefix itself once the sign is
    // taken and what it reads beyond the shape (inf, nan, a second sign) is
    // kept from it; only a result out of range goes the long way.
    const char* s = first;
    bool negative = false;
    if (s < last && (*s == '+' || *s == '-')) negative = *s++ == '-';
    if (s == last || !(is_digit(*s) || *s == '.')) return 0.0;
    const auto r = std::from_chars(s, last, v);
    if (r.ec == std::errc()) return negative ? -v : v;
    if (r.ec == std::errc::invalid_argument) return 0.0;  // a point without digits
    return read_prefix<from_chars_of>(first, last).value;
#else
    return read_decimal_prefix_portable(first, last);
#endif
}

// ---- the value of a Vemra number text ----

namespace {

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* read_end(const char* first, const char* last) {
    return static_cast<std::size_t>(last - first) > number_text_read_most ? first + number_text_read_most : last;
}

}  // namespace

double number_text_value(const char* first, const char* last) {
    last = read_end(first, last);
    // Only the decimal shape is read, so none of the other forms of a C
    // library's reader (hex, inf, nan) can be reached.
    while (first < last && is_white_space(*first)) ++first;
    const double v = read_decimal_prefix(first, last);
    // A text beyond the largest number (the 14-digit text of the largest
    // double rounds up past it) stays the largest number of its sign: the
    // value was finite.
    if (std::isinf(v)) return std::copysign(std::numeric_limits<double>::max(), v);
    return v;
}

bool is_clean_number_text(const char* first, const char* last) {
    double v = 0.0;
    return read_end(first, last) == last && read_decimal(first, last, v);
}

}  // namespace formats
