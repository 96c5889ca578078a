/*
 * Checks that the separate ways to write number text agree byte for byte, and that the ways to
 * read it agree bit for bit. Tables of chosen values and texts pin the edge cases to expected
 * results; random draws then look for disagreement between the paths. Each suite pairs a fixture
 * without state with a list of rows: a table row carries its input, a random row a function that
 * draws inputs from a generator seeded in the test body. Written text is held against the snprintf
 * path, and against to_chars where it is built in, while doubles read are held against strtod.
 */
#include "formats/number_text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace formats;

// How many values each cross-check draws: NUMBER_TEXT_CASES in the
// environment sets it (tens of millions for a thorough run).
std::uint64_t case_count() {
    // strtoull gives 0 for a text that does not start with a number, and the random loops then
    // draw nothing and pass.
    if (const char* n = std::getenv("NUMBER_TEXT_CASES")) return std::strtoull(n, nullptr, 10);
    return 400000;
}

// Googletest takes only letters, digits and underscores in a parameter's name, so "negative zero"
// becomes "negative_zero". The names within one suite must stay distinct after this change: two
// descriptions that differ only in punctuation would collide.
std::string name_of(const char* what) {
    std::string n;
    for (const char* c = what; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

double from_bits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Readers are compared through this and not with ==, which takes -0.0 and 0.0 as equal and would
// hide a lost sign.
std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

std::string text_of(double v) {
    // format_number_text copies number_text_longest bytes whatever the text's length, so even "0."
    // needs the full room. No NUL is written: the returned length alone bounds the string.
    char out[number_text_longest + 8];
    return std::string(out, format_number_text(v, out));
}

std::string printf_text_of(double v) {
    char out[number_text_longest + 8];
    return std::string(out, format_number_text_printf(v, out));
}

double strtod_of(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// ---- writing ----

struct format_case {
    const char* what;
    double value;
    const char* text;
};

class NumberTextFormat : public ::testing::TestWithParam<format_case> {};

// EXPECT, not ASSERT, so that one wrong path does not keep the others from being reported for the
// same row.
TEST_P(NumberTextFormat, EveryPathWritesTheText) {
    const format_case& c = GetParam();
    EXPECT_EQ(text_of(c.value), c.text);
    EXPECT_EQ(printf_text_of(c.value), c.text);
#if FORMATS_FLOAT_CHARCONV
    char out[number_text_longest + 8];
    EXPECT_EQ(std::string(out, format_number_text_to_chars(c.value, out)), c.text);
#endif
}

// The tie rows have exact doubles halfway between two texts. 1000000000000015 scaled by 10^-1 is
// 100000000000001.5, whose even neighbour is 100000000000002, giving 1.00000000000002e+015;
// 1000000000000005 falls to 100000000000000 and so to "1.e+015". For 99999999999999.9 the place is
// 14, taken from the value before rounding, so no digits follow the point and the rounded text has
// 15 digits and no point.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberTextFormat,
    ::testing::Values(
        format_case{"zero", 0.0, "0."},
        format_case{"negative zero", -0.0, "0."},
        format_case{"infinity has no text", std::numeric_limits<double>::infinity(), "0."},
        format_case{"NaN has no text", std::numeric_limits<double>::quiet_NaN(), "0."},
        format_case{"whole number keeps its point", 100.0, "100."},
        format_case{"one and a half", 1234.5, "1234.5"},
        format_case{"negative", -2.25, "-2.25"},
        format_case{"one tenth is fixed", 0.1, "0.1"},
        format_case{"below one tenth is exponent form", 0.05, "5.e-002"},
        format_case{"a third of a tenth", 1.0 / 30, "3.33333333333333e-002"},
        format_case{"fourteen digits after the point below one", 2.0 / 3, "0.66666666666667"},
        format_case{"place from the exact value rounds up to 15 digits", 99999999999999.9, "100000000000000"},
        format_case{"largest fixed place", 12345678901234.0, "12345678901234"},
        format_case{"ten to the fourteenth is exponent form", 1e14, "1.e+014"},
        format_case{"the double below one tenth rounds to a tenth", 0.09999999999999999167, "1.e-001"},
        format_case{"fixed tie to even, down", 1234567890123.25, "1234567890123.2"},
        format_case{"fixed tie to even, up", 1234567890123.75, "1234567890123.8"},
        format_case{"two places tie to even", 123456789012.125, "123456789012.12"},
        format_case{"exponent tie to even, down", 1000000000000005.0, "1.e+015"},
        format_case{"exponent tie to even, up", 1000000000000015.0, "1.00000000000002e+015"},
        format_case{"just above a tie rounds up", 1000000000000005.25, "1.00000000000001e+015"},
        format_case{"rounds up to the next power of ten", 9999999999999999.0, "1.e+016"},
        format_case{"large, past 128 bits", 1.5e300, "1.5e+300"},
        format_case{"largest double", DBL_MAX, "1.79769313486232e+308"},
        format_case{"smallest normal", DBL_MIN, "2.2250738585072e-308"},
        format_case{"smallest subnormal", 4.9406564584124654e-324, "4.94065645841247e-324"},
        format_case{"negative exponent form", -6.02214076e-23, "-6.02214076e-023"},
        format_case{"longest text", -1.23456789012345e-100, "-1.23456789012345e-100"}),
    [](const auto& p) { return name_of(p.param.what); });

// The fast path against both library paths on values of every kind: the
// three must write the same bytes.
void expect_same_texts(double v) {
    char fast[number_text_longest + 8], by_printf[number_text_longest + 8];
    const std::size_t n = format_number_text(v, fast);
    ASSERT_LE(n, number_text_longest);
    const std::size_t p = format_number_text_printf(v, by_printf);
    // A failure prints the bit pattern, since the decimal form is the very thing in doubt;
    // from_bits turns the pattern back into the value.
    ASSERT_EQ(std::string(fast, n), std::string(by_printf, p)) << "bits " << std::hex << bits_of(v);
    // Made in place, the text is the same and nothing past the room is touched.
    char roomy[number_text_room + 8];
    // No number text contains '#', so the eight bytes past the room show a stray store. Bytes
    // between the text's end and the room may change and are not checked.
    std::memset(roomy, '#', sizeof roomy);
    const std::size_t r = format_number_text_in_room(v, roomy);
    ASSERT_EQ(std::string(fast, n), std::string(roomy, r)) << "bits " << std::hex << bits_of(v);
    ASSERT_EQ(std::string(roomy + number_text_room, 8), std::string(8, '#')) << "bits " << std::hex << bits_of(v);
#if FORMATS_FLOAT_CHARCONV
    char by_to_chars[number_text_longest + 8];
    const std::size_t t = format_number_text_to_chars(v, by_to_chars);
    ASSERT_EQ(std::string(fast, n), std::string(by_to_chars, t)) << "bits " << std::hex << bits_of(v);
#endif
}

struct value_source {
    const char* what;
    // A plain function pointer, which a lambda converts to only while it captures nothing.
    // Randomness has to come from the generator passed in, or a failure could not be repeated.
    double (*draw)(std::mt19937_64&);
};

class NumberTextPaths : public ::testing::TestWithParam<value_source> {};

TEST_P(NumberTextPaths, FastPathWritesWhatTheLibrariesWrite) {
    // The fixed seed makes a failure come back on the next run, and a larger case count extends
    // the same sequence instead of drawing a different one.
    std::mt19937_64 random(0xC0FFEE);
    const std::uint64_t n = case_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        expect_same_texts(GetParam().draw(random));
        // A failed ASSERT leaves only expect_same_texts, not this test. Without the check the loop
        // would go on and could report the same defect for every later draw.
        if (HasFatalFailure()) return;
    }
}

// Doubles of the fixed range on or next to a rounding tie of their last
// digit: a whole part of p digits leaves 14 - p digits after the point, and
// 2^-(15 - p) has exactly one digit more, a 5.
double fixed_tie(std::mt19937_64& r) {
    const int p = 1 + static_cast<int>(r() % 14);
    const double low = std::pow(10.0, p - 1);
    const double whole = low + static_cast<double>(r() % static_cast<std::uint64_t>(9 * low));
    const int j = 14 - p + static_cast<int>(r() % 3);  // the tie's place, and one either side
    // The odd numerators 1, 3, 5 and 7 keep the fraction from reducing to a shorter one. With p =
    // 13 and j = 1 the step is 1/4: 1234567890123 + 0.25 has one digit to keep and ties down to
    // .2, while + 0.75 ties up to .8. Numerators above the step's denominator also carry into the
    // whole part.
    const double v = whole + std::ldexp(static_cast<double>(1 + 2 * (r() % 4)), -j - 1);
    return r() % 2 ? v : -v;
}

INSTANTIATE_TEST_SUITE_P(
    Values, NumberTextPaths,
    ::testing::Values(
        value_source{"any bit pattern", [](std::mt19937_64& r) { return from_bits(r()); }},
        value_source{"amounts in cents",
                     [](std::mt19937_64& r) { return static_cast<double>(r() % 100000000000ull) / 100.0; }},
        value_source{"whole numbers up to 2 to the 64th",
                     [](std::mt19937_64& r) { return static_cast<double>(r() >> (r() % 64)); }},
        value_source{"ratios of small integers",
                     [](std::mt19937_64& r) {
                         // Both terms start at 1, so neither a zero nor a division by zero is
                         // drawn.
                         return static_cast<double>(1 + r() % 100000) / static_cast<double>(1 + r() % 100000);
                     }},
        value_source{"near powers of ten",
                     [](std::mt19937_64& r) {
                         const double p = std::pow(10.0, static_cast<int>(r() % 60) - 30);
                         // Positive doubles are ordered as their bit patterns are, so this moves
                         // up to four doubles either way from the power. The unsigned subtraction
                         // may wrap, and the sum wraps back to the right pattern.
                         const std::uint64_t b = bits_of(p) + (r() % 9) - 4;
                         return from_bits(b);
                     }},
        value_source{"exponents from 10^-40 to 10^40",
                     [](std::mt19937_64& r) {
                         // Binary exponents run from -133 to 132. Writing scales by 10^(14 - q), q
                         // being the decimal exponent, and that power reaches 55 at the small end:
                         // enough to pass from scale_by_double, which stops at 22, to
                         // scale_exactly_small, which takes 28 to 55.
                         return std::ldexp(1.0 + std::ldexp(static_cast<double>(r() >> 11), -53),
                                           static_cast<int>(r() % 266) - 133);
                     }},
        value_source{"ties of the last digit", fixed_tie},
        value_source{"fifteen-digit integers ending in 5",
                     [](std::mt19937_64& r) {
                         // The result has 16 digits and stays below 2^53, so the double holds it
                         // exactly. Keeping 15 digits drops just the final 5, which makes every
                         // draw a true tie.
                         return static_cast<double>((100000000000000ull + r() % 800000000000000ull) * 10 + 5);
                     }}),
    [](const auto& p) { return name_of(p.param.what); });

// ---- reading ----

struct read_case {
    const char* what;
    const char* text;
};

class NumberTextRead : public ::testing::TestWithParam<read_case> {};

TEST_P(NumberTextRead, EveryPathGivesTheDoubleOfStrtod) {
    const std::string text = GetParam().text;
    const double expected = strtod_of(text);
    const char* first = text.data();
    const char* last = first + text.size();
    EXPECT_EQ(bits_of(read_decimal(first, last)), bits_of(expected));
    EXPECT_EQ(bits_of(read_decimal_portable(first, last)), bits_of(expected));
    EXPECT_EQ(bits_of(read_decimal_strtod(first, last)), bits_of(expected));
#if FORMATS_FLOAT_CHARCONV
    EXPECT_EQ(bits_of(read_decimal_from_chars(first, last)), bits_of(expected));
#endif
}

// Several rows sit on the limits of read_prefix. 9007199254740992e22 has both the largest integer
// and the largest power it accepts for one multiplication. 123e30 is past that power, so eight
// zeros move into the integer: 12300000000 x 10^22. Twenty significant digits go to the library,
// but leading zeros do not count towards them.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextRead,
    ::testing::Values(
        read_case{"a whole number with its point", "100."},
        read_case{"a fraction", "1234.5"},
        read_case{"exponent form", "5.e-002"},
        read_case{"plus sign", "+7.25"},
        read_case{"negative zero", "-0."},
        read_case{"zero with an exponent", "0e300"},
        read_case{"only a fraction", ".125"},
        read_case{"leading zeros", "000000000000000000000012.5"},
        read_case{"zeros after the point", "0.000000000000000000000000001"},
        read_case{"capital E", "1.5E3"},
        read_case{"2 to the 53rd plus one is a tie", "9007199254740993"},
        read_case{"2 to the 53rd plus three is a tie", "9007199254740995"},
        read_case{"2 to the 53rd exactly", "9007199254740992"},
        read_case{"2 to the 53rd times 10 to the 22nd", "9007199254740992e22"},
        read_case{"ten to the 23rd is not exact", "1e23"},
        read_case{"digits with zeros after them", "123e30"},
        read_case{"nineteen digits", "1234567890123456789"},
        read_case{"twenty digits", "12345678901234567890"},
        read_case{"the largest double as tavik writes it", "1.79769313486232e+308"},
        read_case{"past the largest double", "1.8e308"},
        read_case{"far past the largest double", "1e999999999"},
        read_case{"the smallest subnormal", "4.94065645841247e-324"},
        read_case{"half the smallest subnormal", "2.4703282292062327e-324"},
        read_case{"just above half the smallest subnormal", "2.4703282292062328e-324"},
        read_case{"below every subnormal", "1e-400"},
        read_case{"midpoint of 1 and the next double", "1.00000000000000011102230246251565404236316680908203125"},
        read_case{"just above that midpoint", "1.00000000000000011102230246251565404236316680908203126"},
        read_case{"one tenth", "0.1"},
        read_case{"a third of a tenth", "3.33333333333333e-002"}),
    [](const auto& p) { return name_of(p.param.what); });

// ---- reading the number at the front of a text ----

struct prefix_case {
    const char* what;
    const char* text;
    const char* number;  // the prefix that is the number ("" for none: 0)
};

class NumberTextPrefix : public ::testing::TestWithParam<prefix_case> {};

TEST_P(NumberTextPrefix, ReadsTheLongestDecimalPrefix) {
    const prefix_case& c = GetParam();
    const std::string text = c.text;
    // strtod gets the expected number, not the whole text: it would itself read "0x1p3" as
    // hexadecimal and "inf" as infinity. A row without a number expects a positive zero, even
    // after a minus sign.
    const double expected = *c.number ? strtod_of(c.number) : 0.0;
    EXPECT_EQ(bits_of(read_decimal_prefix(text.data(), text.data() + text.size())), bits_of(expected));
    EXPECT_EQ(bits_of(read_decimal_portable(text.data(), text.data() + text.size())), bits_of(expected));
}

// In "7e+x" read_prefix looks past the E and the sign with a second pointer and moves on only if a
// digit follows, so the number ends at 7. "-0.0e7" does have digits and therefore keeps its sign,
// unlike "-.".
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextPrefix,
    ::testing::Values(prefix_case{"the whole text", "1234.5", "1234.5"},
                      prefix_case{"letters after the digits", "12abc", "12"},
                      prefix_case{"an exponent", "1.5E3", "1.5E3"},
                      prefix_case{"an E without digits", "7e", "7"},
                      prefix_case{"an E and a sign without digits", "7e+x", "7"},
                      prefix_case{"a second point", "1.2.3", "1.2"},
                      prefix_case{"a sign alone", "-", ""},
                      prefix_case{"a sign and a point", "-.", ""},
                      prefix_case{"a point and digits", "-.5x", "-.5"},
                      prefix_case{"no digits", "abc", ""},
                      prefix_case{"hexadecimal is not read", "0x1p3", "0"},
                      prefix_case{"infinity is not read", "inf", ""},
                      prefix_case{"nor NaN after a sign", "-nan", ""},
                      prefix_case{"a second sign", "+-5", ""},
                      prefix_case{"a point and an exponent without digits", ".e5", ""},
                      prefix_case{"twenty digits, then more", "123456789012345678901e5z", "123456789012345678901e5"},
                      prefix_case{"negative zero", "-0.0e7", "-0.0e7"},
                      prefix_case{"past the largest double", "2e308 and more", "2e308"}),
    [](const auto& p) { return name_of(p.param.what); });

void expect_same_double(const std::string& text) {
    const double expected = strtod_of(text);
    const char* first = text.data();
    const char* last = first + text.size();
    ASSERT_EQ(bits_of(read_decimal(first, last)), bits_of(expected)) << text;
    ASSERT_EQ(bits_of(read_decimal_portable(first, last)), bits_of(expected)) << text;
    // The same number with text after it that cannot continue it.
    const std::string followed = text + "x1";
    // A drawn "0" turns into "0x1" here, so this also checks that a hexadecimal look leaves the
    // result at 0. read_decimal is left out because it requires the whole range to be one number.
    ASSERT_EQ(bits_of(read_decimal_prefix(followed.data(), followed.data() + followed.size())), bits_of(expected))
        << followed;
    ASSERT_EQ(bits_of(read_decimal_portable(followed.data(), followed.data() + followed.size())), bits_of(expected))
        << followed;
#if FORMATS_FLOAT_CHARCONV
    ASSERT_EQ(bits_of(read_decimal_from_chars(first, last)), bits_of(expected)) << text;
#endif
}

struct text_source {
    const char* what;
    // Must return a text with at least one digit before any exponent, the shape read_decimal
    // requires.
    std::string (*draw)(std::mt19937_64&);
};

class NumberTextReadPaths : public ::testing::TestWithParam<text_source> {};

TEST_P(NumberTextReadPaths, FastPathGivesTheDoubleOfStrtod) {
    std::mt19937_64 random(0xFACADE);
    const std::uint64_t n = case_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        expect_same_double(GetParam().draw(random));
        if (HasFatalFailure()) return;
    }
}

// Decimal digits, a point somewhere among them, an exponent.
std::string digit_text(std::mt19937_64& r, int most_digits, int exponent_span) {
    std::string s;
    if (r() % 2) s += '-';
    const int digits = 1 + static_cast<int>(r() % static_cast<std::uint64_t>(most_digits));
    // The point may fall before any digit or not at all: for three digits, 0 gives ".123", 1 gives
    // "1.23", and 3 is never reached by the loop and gives "123".
    const int point = static_cast<int>(r() % static_cast<std::uint64_t>(digits + 1));
    for (int i = 0; i < digits; ++i) {
        if (i == point) s += '.';
        s += static_cast<char>('0' + r() % 10);
    }
    if (exponent_span > 0) {
        s += 'e';
        // The remainder lies in 0 to 2 x span, so a span of 40 gives exponents from -40 to 40. A
        // span of 0 skips this part and leaves plain texts, the kind read_plain_decimal takes.
        s += std::to_string(static_cast<int>(r() % static_cast<std::uint64_t>(2 * exponent_span + 1)) - exponent_span);
    }
    return s;
}

// The exact decimal value halfway between a double and the next one
// (long double holds it exactly; for binary exponents from -40 to 60 its
// decimal digits end well within 100), and the texts a hair above and below
// it.
std::string halfway_text(std::mt19937_64& r) {
    // The biased exponent covers 2^-40 to 2^60 and the sign bit stays clear, so the value is
    // positive and nextafter moves away from zero.
    const std::uint64_t exponent = 1023 - 40 + r() % 101;
    const double a = from_bits((exponent << 52) | (r() & 0xFFFFFFFFFFFFFull));
    const double b = std::nextafter(a, INFINITY);
    // The midpoint needs 54 significant bits, one more than a double has. Added as doubles, the
    // sum would round and the tie would be lost.
    const long double mid = (static_cast<long double>(a) + static_cast<long double>(b)) / 2;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.100Le", mid);
    std::string s = buf;
    const std::size_t e = s.find('e');
    switch (r() % 3) {
        case 0: break;                                // the tie itself
        // The exact digits have ended before the hundredth place, so a 1 appended after it lifts
        // the value above the tie by the least amount the text can show.
        case 1: s.insert(e, "1"); break;              // a hair above it
        default: {                                    // a hair below it
            // The trailing zeros go first so that the last digit can be lowered without a borrow.
            std::string m = s.substr(0, e);
            while (!m.empty() && m.back() == '0') m.pop_back();
            if (!m.empty() && std::isdigit(static_cast<unsigned char>(m.back())) && m.back() != '0') {
                // A midpoint written 1.25 becomes 1.24 and then 1.24999999, below the tie by a
                // millionth of its last place.
                m.back() = static_cast<char>(m.back() - 1);
                m += "999999";
            }
            s = m + s.substr(e);
        }
    }
    return s;
}

// The written texts are not expected to give back the double they came from, since 15 digits
// cannot always identify one; the readers only have to match strtod on the text. Exponents up to
// 330 reach past both ends of the range, where the results are infinities, subnormals and zeros.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextReadPaths,
    ::testing::Values(
        text_source{"every text tavik writes of any bit pattern",
                    [](std::mt19937_64& r) { return text_of(from_bits(r())); }},
        text_source{"every text tavik writes of amounts",
                    [](std::mt19937_64& r) { return text_of(static_cast<double>(r() % 10000000000ull) / 100.0); }},
        text_source{"up to 19 digits, exponents up to 40",
                    [](std::mt19937_64& r) { return digit_text(r, 19, 40); }},
        text_source{"up to 16 digits without exponent", [](std::mt19937_64& r) { return digit_text(r, 16, 0); }},
        text_source{"up to 30 digits, exponents up to 330",
                    [](std::mt19937_64& r) { return digit_text(r, 30, 330); }},
        text_source{"halfway between two doubles, and a hair either side", halfway_text}),
    [](const auto& p) { return name_of(p.param.what); });

}  // namespace
