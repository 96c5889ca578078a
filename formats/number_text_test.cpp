/*
 * Checks that the ways of writing and reading number texts agree with each other, with the C
 * library and with fixed expected results. Tables give hand-picked values and texts, and random
 * sources draw more of them. Both feed the expect_ helpers, which run one input through the paths
 * under test and compare. Writers are held to the same bytes, and readers to the same bit pattern
 * as strtod. The two halves meet where texts made by the fast writer become input for the readers,
 * and where shortest texts are read back to the double they came from.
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
#include <charconv>
#include <limits>
#include <random>
#include <string>
#include <array>

namespace {

using namespace formats;

// How many values each cross-check draws: NUMBER_TEXT_CASES in the
// environment sets it (tens of millions for a thorough run).
std::uint64_t case_count() {
    // The variable is looked up anew by each cross-check. A value that is not a number reads as 0,
    // and the loops then draw nothing.
    if (const char* n = std::getenv("NUMBER_TEXT_CASES")) return std::strtoull(n, nullptr, 10);
    return 400000;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name and wants the names
// of a suite distinct. Each other character becomes an underscore, so "1.5 up" would give 1_5_up,
// and two captions that differ only in punctuation would collide.
std::string name_of(const char* what) {
    std::string n;
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    for (const char* c = what; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// Copying the bytes is the defined way to view an integer as a double; a pointer cast would break
// the aliasing rules. Any pattern is allowed, infinities and NaNs included.
double from_bits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Comparing bits is stricter than comparing doubles: 0.0 == -0.0 holds, but their bits differ in
// the sign, so a reader that loses the minus of "-0." is caught.
std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The writer returns a length, and the string is built from buffer and length, so no ending NUL is
// needed. Both arguments are evaluated before the constructor copies anything, so the buffer is
// already filled by then.
std::string text_of(double v) {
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
    // Also the source of the test's name, by way of name_of.
    const char* what;
    double value;
    // The one text expected of each writing path, byte for byte.
    const char* text;
};

class NumberTextFormat : public ::testing::TestWithParam<format_case> {};

// EXPECT rather than ASSERT, so that one run shows each path that differs and not just the first.
TEST_P(NumberTextFormat, EveryPathWritesTheText) {
    const format_case& c = GetParam();
    EXPECT_EQ(text_of(c.value), c.text);
    EXPECT_EQ(printf_text_of(c.value), c.text);
#if FORMATS_FLOAT_CHARCONV
    char out[number_text_longest + 8];
    EXPECT_EQ(std::string(out, format_number_text_to_chars(c.value, out)), c.text);
#endif
}

// The form follows the value before rounding: 0.09999999999999999167 lies below one tenth and gets
// an exponent, though its digits round to 1. The fixed form keeps 14 significant digits, so
// 1234567890123.25 has room for one after the point and its tie goes to the even 2. The exponent
// form keeps 15. The places are fixed before rounding too: 99999999999999.9 has 14 whole digits
// and none after the point, and the carry makes a fifteenth digit without changing the form.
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
    // Eight bytes more than the longest text, so that a slightly overlong result fails the length
    // check below instead of first running off the array.
    char fast[number_text_longest + 8], by_printf[number_text_longest + 8];
    const std::size_t n = format_number_text(v, fast);
    ASSERT_LE(n, number_text_longest);
    const std::size_t p = format_number_text_printf(v, by_printf);
    ASSERT_EQ(std::string(fast, n), std::string(by_printf, p)) << "bits " << std::hex << bits_of(v);
    // Made in place, the text is the same and nothing past the room is touched.
    char roomy[number_text_room + 8];
    // The writer may use the whole of number_text_room as it likes; only the eight bytes behind it
    // have to keep their filling.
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

// One kind of random value. The generator is passed by reference, so each draw moves it on and a
// test sees one running sequence.
struct value_source {
    const char* what;
    // A plain function pointer: lambdas without captures convert to it, and so does a named
    // function such as fixed_tie.
    double (*draw)(std::mt19937_64&);
};

class NumberTextPaths : public ::testing::TestWithParam<value_source> {};

// The seed is fixed and each source starts from it afresh, so a failure comes back on the next run
// with the same number of cases.
TEST_P(NumberTextPaths, FastPathWritesWhatTheLibrariesWrite) {
    std::mt19937_64 random(0xC0FFEE);
    const std::uint64_t n = case_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        expect_same_texts(GetParam().draw(random));
        // A failed ASSERT leaves only the helper it stands in. Without this check the loop would
        // go on and could report the same fault for thousands of values.
        if (HasFatalFailure()) return;
    }
}

// Doubles of the fixed range on or next to a rounding tie of their last
// digit: a whole part of p digits leaves 14 - p digits after the point, and
// 2^-(15 - p) has exactly one digit more, a 5.
double fixed_tie(std::mt19937_64& r) {
    // The count of digits before the point, 1 to 14, which are the whole parts the fixed form can
    // have.
    const int p = 1 + static_cast<int>(r() % 14);
    const double low = std::pow(10.0, p - 1);
    // low is the smallest number of p digits and the draw adds less than 9 * low, so whole stays
    // below 10 * low and has exactly p digits. For p = 3 that is 100 to 999.
    const double whole = low + static_cast<double>(r() % static_cast<std::uint64_t>(9 * low));
    const int j = 14 - p + static_cast<int>(r() % 3);  // the tie's place, and one either side
    // An odd multiple (1, 3, 5 or 7) of 2^-(j + 1) has exactly j + 1 decimals and ends in 5. With
    // p = 13 and j = 1 the steps are quarters: 1234567890123 + 3 / 4 is 1234567890123.75, halfway
    // between .7 and .8 when one decimal is kept.
    const double v = whole + std::ldexp(static_cast<double>(1 + 2 * (r() % 4)), -j - 1);
    return r() % 2 ? v : -v;
}

// The first source also yields infinities, NaNs and subnormals; the others gather around ordinary
// values or places where rounding is hard.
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
                         // The 1 added to the divisor keeps it from being zero. Most such ratios
                         // never end in decimal, so they exercise rounding at full length.
                         return static_cast<double>(1 + r() % 100000) / static_cast<double>(1 + r() % 100000);
                     }},
        value_source{"near powers of ten",
                     [](std::mt19937_64& r) {
                         const double p = std::pow(10.0, static_cast<int>(r() % 60) - 30);
                         // Adding to the bits of a positive double steps through its neighbours in
                         // order, so this lands at most four doubles below or above the power of
                         // ten. Here a wrong guess of the decimal exponent would show.
                         const std::uint64_t b = bits_of(p) + (r() % 9) - 4;
                         return from_bits(b);
                     }},
        value_source{"exponents from 10^-40 to 10^40",
                     [](std::mt19937_64& r) {
                         // The inner ldexp turns 53 random bits into a fraction of 1, so the
                         // significand runs from 1 to 2. The binary exponent runs from -133 to
                         // 132, and 2^-133 is about 9e-41 while 2^132 is about 5e39.
                         return std::ldexp(1.0 + std::ldexp(static_cast<double>(r() >> 11), -53),
                                           static_cast<int>(r() % 266) - 133);
                     }},
        value_source{"ties of the last digit", fixed_tie},
        value_source{"fifteen-digit integers ending in 5",
                     [](std::mt19937_64& r) {
                         // The result has sixteen digits and stays below 2^53, so the double is
                         // exact. The exponent form keeps fifteen digits, which makes the final 5
                         // a true tie each time, to be settled by the digit before it.
                         return static_cast<double>((100000000000000ull + r() % 800000000000000ull) * 10 + 5);
                     }}),
    [](const auto& p) { return name_of(p.param.what); });

// ---- reading ----

// What strtod makes of a text, the oracle of every reading path: the value
// of its longest prefix of the decimal shape, and whether the whole text is
// a number a double holds. The shape has no other characters than these, so
// strtod is given the text up to the first other one (it reads white space,
// hexadecimal, "inf" and "nan" too, and none of them is decimal text); a
// number is neither past the largest double nor a zero of digits that are
// not all zeros.
struct by_strtod {
    double value = 0.0;
    // False also for a text that merely begins with a number; value then still holds that prefix.
    bool whole = false;
};

// The cut keeps strtod from seeing another spelling: "0x10" becomes "0", which gives the value 0
// but no whole number, because the run is shorter than the text. If no foreign character is found,
// substr takes the full text.
by_strtod strtod_reading(const std::string& text) {
    const std::string run = text.substr(0, text.find_first_not_of("0123456789.eE+-"));
    by_strtod r;
    char* end = nullptr;
    r.value = std::strtod(run.c_str(), &end);
    bool nonzero = false;
    // Only the digits before the exponent count. "0e300" is thus a genuine zero and a number,
    // while "1e-400" comes out as 0 from a digit 1 and is refused as out of range.
    for (char ch : run.substr(0, run.find_first_of("eE"))) nonzero |= ch >= '1' && ch <= '9';
    // The end pointer settles texts made of allowed characters in a wrong order: for "1.2.3"
    // strtod stops after "1.2", so the text is not whole. An empty run needs its own test, since
    // there the end pointer does match.
    r.whole = run.size() == text.size() && end == run.c_str() + run.size() && !run.empty() && std::isfinite(r.value) &&
              (r.value != 0.0 || !nonzero);
    return r;
}

// Both paths of the whole-text reader against strtod.
void expect_whole_reading(const std::string& text) {
    const by_strtod want = strtod_reading(text);
    const char* first = text.data();
    const char* last = first + text.size();
    // A marker that shows whether the reader wrote its result. The readers assign it only once the
    // text is accepted, so after a refusal it must still be there.
    double chosen = -7.0, portable = -7.0;
    ASSERT_EQ(read_decimal(first, last, chosen), want.whole) << text;
    ASSERT_EQ(read_decimal_portable(first, last, portable), want.whole) << text;
    if (want.whole) {
        ASSERT_EQ(bits_of(chosen), bits_of(want.value)) << text;
        ASSERT_EQ(bits_of(portable), bits_of(want.value)) << text;
    } else {
        ASSERT_EQ(chosen, -7.0) << text << ": nothing is written without a number";
        ASSERT_EQ(portable, -7.0) << text << ": nothing is written without a number";
    }
}

// Both paths of the prefix reader against strtod, on the text and on the
// text followed by what cannot continue a number.
void expect_prefix_reading(const std::string& text) {
    // Taken from the text without an addition, since none of the additions below may change the
    // value.
    const double want = strtod_reading(text).value;
    // "x1" turns a text "0" into "0x1", a trap for a reader that knows hexadecimal. "e+" is an
    // exponent without digits, to be given back whole. Of ".." at most the first point can belong
    // to the number, and it adds nothing to the value.
    for (const std::string& t : {text, text + "x1", text + "e+", text + ".."}) {
        const char* first = t.data();
        const char* last = first + t.size();
        ASSERT_EQ(bits_of(read_decimal_prefix(first, last)), bits_of(want)) << t;
        ASSERT_EQ(bits_of(read_decimal_prefix_portable(first, last)), bits_of(want)) << t;
    }
}

// The value of a Vemra number text the exporters read is the prefix's, of
// the text's first 49 characters, after white space; past the largest
// double the largest.
void expect_number_text_value(const std::string& text) {
    // The cut comes before the white space is dropped, so white space uses up part of the limit:
    // 47 spaces and "123" leave "12".
    std::string kept = text.substr(0, number_text_read_most);
    // A text of white space alone has no first other character; then all of it is erased and the
    // empty rest reads as 0.
    kept.erase(0, kept.find_first_not_of(" \t\n\v\f\r") == std::string::npos ? kept.size()
                                                                               : kept.find_first_not_of(" \t\n\v\f\r"));
    double want = strtod_reading(kept).value;
    if (std::isinf(want)) want = std::copysign(DBL_MAX, want);
    ASSERT_EQ(bits_of(number_text_value(text.data(), text.data() + text.size())), bits_of(want)) << text;
    // Judged on the text as given, neither cut nor trimmed: one leading space or one character too
    // many makes it not clean, even though it has a value.
    const bool clean = text.size() <= number_text_read_most && strtod_reading(text).whole;
    ASSERT_EQ(is_clean_number_text(text.data(), text.data() + text.size()), clean) << text;
}

// Goes from the strictest reader to the most lenient and stops at the first that fails. The class
// name is spelt out because this is a free function, outside any test fixture.
void expect_every_reading(const std::string& text) {
    expect_whole_reading(text);
    if (::testing::Test::HasFatalFailure()) return;
    expect_prefix_reading(text);
    if (::testing::Test::HasFatalFailure()) return;
    expect_number_text_value(text);
}

struct read_case {
    const char* what;
    const char* text;
};

class NumberTextRead : public ::testing::TestWithParam<read_case> {};

// Texts that are no numbers belong here too: for "1.5e" the whole-text readers must refuse while
// the prefix readers must give 1.5.
TEST_P(NumberTextRead, EveryPathGivesTheDoubleOfStrtod) { expect_every_reading(GetParam().text); }

// Many texts sit on the limits of read_prefix. 9007199254740992e22 has the largest integer and the
// largest power still taken by one multiplication. 1e23 is past that power, so it is computed as
// 10 x 10^22, and 123e30 likewise as 12300000000 x 10^22. 9007199254740993 is above 2^53 and goes
// to the library, as do twenty digits, where the 64-bit integer no longer holds them all.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextRead,
    ::testing::Values(
        read_case{"a whole number with its point", "100."},
        read_case{"a fraction", "1234.5"},
        read_case{"exponent form", "5.e-002"},
        read_case{"plus sign", "+7.25"},
        read_case{"negative zero", "-0."},
        read_case{"zero with an exponent", "0e300"},
        read_case{"zero with a huge exponent", "0.000e99999999999"},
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
        read_case{"past the largest double, negative", "-1.8e308"},
        read_case{"far past the largest double", "1e999999999"},
        read_case{"the smallest subnormal", "4.94065645841247e-324"},
        read_case{"a subnormal", "1e-320"},
        read_case{"half the smallest subnormal", "2.4703282292062327e-324"},
        read_case{"just above half the smallest subnormal", "2.4703282292062328e-324"},
        read_case{"below every subnormal", "1e-400"},
        read_case{"below every subnormal, negative", "-1e-400"},
        read_case{"midpoint of 1 and the next double", "1.00000000000000011102230246251565404236316680908203125"},
        read_case{"just above that midpoint", "1.00000000000000011102230246251565404236316680908203126"},
        read_case{"one tenth", "0.1"},
        read_case{"a third of a tenth", "3.33333333333333e-002"},
        read_case{"fifty digits", "12345678901234567890123456789012345678901234567890"},
        // Not numbers as a whole; their prefixes are.
        read_case{"nothing", ""},
        read_case{"white space before", " 12"},
        read_case{"white space after", "12 "},
        read_case{"letters after the digits", "12abc"},
        read_case{"an E without digits", "1.5e"},
        read_case{"an E and a sign without digits", "7e+"},
        read_case{"a sign alone", "-"},
        read_case{"a point alone", "."},
        read_case{"a point and an exponent without digits", ".e5"},
        read_case{"a second point", "1.2.3"},
        read_case{"a second sign", "+-5"},
        read_case{"two minus signs", "--5"},
        read_case{"a comma", "1,5"},
        read_case{"hexadecimal", "0x10"},
        read_case{"hexadecimal with an exponent", "0x1p3"},
        read_case{"infinity", "inf"},
        read_case{"infinity with a sign", "+inf"},
        read_case{"infinity spelt out", "-infinity"},
        read_case{"NaN", "nan"},
        read_case{"NaN with a sign", "-nan"}),
    [](const auto& p) { return name_of(p.param.what); });

// ---- the value of a Vemra number text ----

struct value_case {
    const char* what;
    // A std::string and not a pointer, because some cases build their text from a run of repeated
    // characters.
    std::string text;
    double value;
    // Whether the text as it stands is a number within the length limit, without trimming or
    // clamping.
    bool clean;
};

class NumberTextValue : public ::testing::TestWithParam<value_case> {};

// The expected values here are written out by hand, so they do not depend on strtod_reading as the
// other reading tests do.
TEST_P(NumberTextValue, IsWhatTheExportersRead) {
    const value_case& c = GetParam();
    const char* first = c.text.data();
    const char* last = first + c.text.size();
    EXPECT_EQ(bits_of(number_text_value(first, last)), bits_of(c.value));
    EXPECT_EQ(is_clean_number_text(first, last), c.clean);
}

// The last cases walk along the length limit. A 1 with 48 zeros is 49 characters, read in full and
// clean; a 5 after it is ignored, so the value stays 1e48 but the text is no longer clean. In the
// last one the cut falls between "e" and "5", which leaves an exponent without digits, and the
// value is 1e47.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextValue,
    ::testing::Values(
        value_case{"a number text", "12.5", 12.5, true},
        value_case{"white space before", " 12", 12.0, false},
        value_case{"a tab and a line feed before", "\t\n3", 3.0, false},
        value_case{"letters after", "12abc", 12.0, false},
        value_case{"past the largest double", "1e999", DBL_MAX, false},
        value_case{"past the largest double, negative", "-1e999", -DBL_MAX, false},
        // Its 14 digits round past the largest double: no number as a whole.
        value_case{"the largest double as tavik writes it", "1.79769313486232e+308", DBL_MAX, false},
        value_case{"an E without digits", "1.5e", 1.5, false},
        value_case{"a sign alone", "-", 0.0, false},
        value_case{"nothing", "", 0.0, false},
        value_case{"white space alone", "   ", 0.0, false},
        value_case{"negative zero", "-0.", -0.0, true},
        value_case{"below every subnormal", "1e-400", 0.0, false},
        value_case{"a plus sign", "+5", 5.0, true},
        value_case{"49 characters are read", "1" + std::string(48, '0'), 1e48, true},
        value_case{"of 50 the first 49", "1" + std::string(48, '0') + "5", 1e48, false},
        value_case{"white space counts among the 49", std::string(47, ' ') + "123", 12.0, false},
        value_case{"an exponent cut after the 49th", "1" + std::string(47, '0') + "e5", 1e47, false}),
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
    // No number means a positive zero, even after a minus sign: "-" must give 0.0, whereas
    // "-0.0e7" has digits and must give -0.0. The comparison of bits tells them apart.
    const double expected = *c.number ? strtod_of(c.number) : 0.0;
    EXPECT_EQ(bits_of(read_decimal_prefix(text.data(), text.data() + text.size())), bits_of(expected));
    EXPECT_EQ(bits_of(read_decimal_prefix_portable(text.data(), text.data() + text.size())), bits_of(expected));
}

// The last case expects an infinity: the prefix readers pass on an overflow as it is, and only
// number_text_value brings it back to the largest double.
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
                      prefix_case{"white space is not skipped", " 5", ""},
                      prefix_case{"twenty digits, then more", "123456789012345678901e5z", "123456789012345678901e5"},
                      prefix_case{"negative zero", "-0.0e7", "-0.0e7"},
                      prefix_case{"past the largest double", "2e308 and more", "2e308"}),
    [](const auto& p) { return name_of(p.param.what); });

// The counterpart of value_source for reading: one kind of random text.
struct text_source {
    const char* what;
    std::string (*draw)(std::mt19937_64&);
};

class NumberTextReadPaths : public ::testing::TestWithParam<text_source> {};

// Each drawn text goes through the whole-text, prefix and value readers, so one case here costs
// many more conversions than its count suggests.
TEST_P(NumberTextReadPaths, FastPathGivesTheDoubleOfStrtod) {
    std::mt19937_64 random(0xFACADE);
    const std::uint64_t n = case_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        expect_every_reading(GetParam().draw(random));
        if (HasFatalFailure()) return;
    }
}

// Decimal digits, a point somewhere among them, an exponent.
std::string digit_text(std::mt19937_64& r, int most_digits, int exponent_span) {
    // most_digits must be at least 1, as it is the divisor of a remainder below. Leading zeros are
    // not avoided, so the significant digits can be fewer than those written.
    std::string s;
    if (r() % 2) s += '-';
    const int digits = 1 + static_cast<int>(r() % static_cast<std::uint64_t>(most_digits));
    // May equal the count of digits. The loop never reaches that index, and the text then has no
    // point; 0 puts the point in front of the first digit.
    const int point = static_cast<int>(r() % static_cast<std::uint64_t>(digits + 1));
    for (int i = 0; i < digits; ++i) {
        if (i == point) s += '.';
        s += static_cast<char>('0' + r() % 10);
    }
    if (exponent_span > 0) {
        s += 'e';
        // Evenly spread from -exponent_span to exponent_span: for 40, a remainder of 0 to 80 less
        // 40. A span of 0 leaves the exponent out altogether.
        s += std::to_string(static_cast<int>(r() % static_cast<std::uint64_t>(2 * exponent_span + 1)) - exponent_span);
    }
    return s;
}

// The exact decimal value halfway between a double and the next one
// (long double holds it exactly; for binary exponents from -40 to 60 its
// decimal digits end well within 100), and the texts a hair above and below
// it.
std::string halfway_text(std::mt19937_64& r) {
    // 1023 is the bias of a double's exponent, so the stored field of 983 to 1083 stands for 2^-40
    // to 2^60.
    const std::uint64_t exponent = 1023 - 40 + r() % 101;
    // The mask fills the 52 bits of the fraction and leaves the sign bit 0, so the result is a
    // positive normal double.
    const double a = from_bits((exponent << 52) | (r() & 0xFFFFFFFFFFFFFull));
    const double b = std::nextafter(a, INFINITY);
    // The midpoint needs 54 significant bits, one more than a double has, so the sum and the
    // halving are done in long double.
    const long double mid = (static_cast<long double>(a) + static_cast<long double>(b)) / 2;
    char buf[200];
    // One digit, a point, 100 decimals and an exponent come to well under the 200 bytes of the
    // buffer.
    std::snprintf(buf, sizeof buf, "%.100Le", mid);
    std::string s = buf;
    const std::size_t e = s.find('e');
    switch (r() % 3) {
        case 0: break;                                // the tie itself
        // The digit goes behind the last decimal and before the exponent, so the value grows by
        // the least that the text can show. A reader that drops late digits would still see a tie.
        case 1: s.insert(e, "1"); break;              // a hair above it
        default: {                                    // a hair below it
            std::string m = s.substr(0, e);
            while (!m.empty() && m.back() == '0') m.pop_back();
            // With the zeros gone the last digit is 1 to 9 and can be lowered without a borrow:
            // 1.5 becomes 1.4 and then 1.4999999. If only the point is left at the end, nothing is
            // lowered.
            if (!m.empty() && std::isdigit(static_cast<unsigned char>(m.back())) && m.back() != '0') {
                m.back() = static_cast<char>(m.back() - 1);
                m += "999999";
            }
            // Puts back the exponent that was split off, so the changed digits keep their scale.
            s = m + s.substr(e);
        }
    }
    return s;
}

// Up to 60 characters drawn mostly from those of numbers, with white
// space and the letters of other spellings among them: texts that are
// numbers, that begin with one, or that are none.
std::string mixed_text(std::mt19937_64& r) {
    // The digits stand in it four times over to make them likely: 41 of the 58 characters are
    // digits. The letters are those of "0x", "inf" and "nan", and p for a hexadecimal exponent.
    static constexpr char alphabet[] = "0123456789012345678901234567890123456789..eE+-+- \tx0inafpX";
    std::string s;
    // Lengths of 0 to 60 include the empty text and go beyond the 49 characters that
    // number_text_value reads.
    const std::size_t n = r() % 61;
    // The 1 taken off the size leaves out the NUL that ends the array.
    for (std::size_t i = 0; i < n; ++i) s += alphabet[r() % (sizeof alphabet - 1)];
    return s;
}

// The sources are spread over the reading paths. Up to 16 digits without exponent suit the plain
// path and pass 2^53 at times, which sends them on. Exponents up to 40 cross the limits of the
// exact powers at 22. Thirty digits and exponents up to 330 reach the library, overflow and the
// subnormals. The halfway texts show whether a digit far behind the seventeenth still decides the
// rounding.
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
        text_source{"halfway between two doubles, and a hair either side", halfway_text},
        text_source{"number characters, white space and letters in any order", mixed_text}),
    [](const auto& p) { return name_of(p.param.what); });

// ---- the shortest text that reads back ----

TEST(NumberText, ShortestRoundTripForm) {
    // Here a whole number has no point and an exponent has at least two digits, unlike the texts
    // of format_number_text. The fixed form wins where it is not longer: 123456789012345680 takes
    // 18 characters, its exponent form 22.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {1e300, "1e+300"}, {-0.0, "-0"},
        {123456789012345680.0, "123456789012345680"}, {5e-324, "5e-324"}, {2.5, "2.5"},
    };
    for (auto [v, text] : cases) {
        std::string out;
        append_shortest_number(out, v);
        EXPECT_EQ(out, text);
        char at[shortest_text_room];
        EXPECT_EQ(std::string(at, write_shortest_number(at, v)), text);
        double back = 0;
        ASSERT_TRUE(read_decimal(out, back));
        // Compares bytes, so that "-0" has to come back as negative zero.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << out;
    }
    double d = 0;
    EXPECT_TRUE(read_decimal("+1.5", d));
    EXPECT_EQ(d, 1.5);
    // The form the other writers give to zero, with nothing after its point, must be accepted too.
    EXPECT_TRUE(read_decimal("0.", d));
    EXPECT_FALSE(read_decimal("1.5x", d));
    EXPECT_FALSE(read_decimal("", d));
}

// The path without floating-point to_chars (the browser build's) writes the
// very text to_chars writes, and reads back the same double.
void expect_portable_text(double v) {
    char buf[400];
    // Without a format argument to_chars gives the shortest text that reads back, and the fixed
    // form when both are equally long. So 1e4 is "10000", as long as "1e+04", but 1e5 is "1e+05",
    // one shorter than "100000".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string want(buf, r.ptr);
    std::string portable;
    append_shortest_number_portable(portable, v);
    ASSERT_EQ(portable, want) << std::hexfloat << v;
    if (!std::isfinite(v)) return;  // no decimal text to read back
    double back = 0;
    ASSERT_TRUE(read_decimal_portable(portable.data(), portable.data() + portable.size(), back)) << portable;
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << portable;
}

struct number_case {
    // Used as the test's name unchanged, without name_of, so it may hold only letters, digits and
    // underscores.
    const char* name;
    double value;
};

class PortableNumberText : public ::testing::TestWithParam<number_case> {};

TEST_P(PortableNumberText, IsTheTextOfToChars) {
    expect_portable_text(GetParam().value);
    // The negated value checks the sign for each case, with zero giving "-0".
    expect_portable_text(-GetParam().value);
}

// Where the two forms change places, the shortest digits differ from
// printf's nearest, or a fixed integer has more digits than the shortest.
INSTANTIATE_TEST_SUITE_P(
    NumberText, PortableNumberText,
    ::testing::ValuesIn(std::to_array<number_case>({
        {"zero", 0.0},
        {"one_tenth", 0.1},
        {"a_hundred_thousand_is_scientific", 1e5},
        {"ten_thousand_is_fixed", 1e4},
        {"a_ten_thousandth_is_scientific", 1e-4},
        {"a_thousandth_is_fixed", 1e-3},
        {"fixed_and_scientific_tie", 1.2e-3},
        {"one_and_a_half_times_ten_to_seventeen", 1.5e17},
        {"integer_past_two_to_fifty_three", 123456789012345680000.0},
        {"two_to_sixty", 0x1p60},
        {"two_to_seventy", 0x1p70},
        {"ten_to_twenty_three", 1e23},
        {"largest", std::numeric_limits<double>::max()},
        {"smallest_normal", std::numeric_limits<double>::min()},
        {"smallest_subnormal", std::numeric_limits<double>::denorm_min()},
        {"power_of_two_with_uneven_neighbours", 0x1p-1000},
        {"nine_point_nine_nine", 9.999999999999999},
        {"rounds_up_to_a_power_of_ten", 9.9999999999999995e22},
        {"a_third", 1.0 / 3},
        {"seventeen_digits", 0.30000000000000004},
        {"one_past_two_to_fifty_three", 9007199254740994.0},
        {"a_date", 32874.0},
        {"money", 1234.56},
    })),
    [](const ::testing::TestParamInfo<number_case>& p) { return std::string(p.param.name); });

TEST(NumberText, PortablePathIsToCharsOnRandomBits) {
    // The state of a xorshift generator. It must not start at 0, which the three shifts below
    // would map to 0 for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    // A fixed count; NUMBER_TEXT_CASES has no effect on this test.
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double v;
        std::memcpy(&v, &x, sizeof v);
        if (!std::isfinite(v)) continue;
        expect_portable_text(v);
    }
}

// Numbers as sheets hold them: every power of two and of ten with its
// neighbours, integers around 2^53 and decimals of few digits.
TEST(NumberText, PortablePathIsToCharsOnSheetNumbers) {
    // From the smallest subnormal, 2^-1074, to the largest power of two a double holds.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        // Below a normal power of two the doubles lie twice as dense as above it, so the range of
        // texts that read back is lopsided there, a special case for shortest digits. The lower
        // neighbour of 2^-1074 is 0, which is checked as well.
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)}) expect_portable_text(v);
    }
    for (int e = -323; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        // At the top, 9.99 * 1e308 overflows to infinity; the helper then compares the texts and
        // skips reading back.
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 1.5 * p, 9.99 * p}) expect_portable_text(v);
    }
    // Above 2^53 doubles are 2 apart, so the odd sums round to an even neighbour in the conversion
    // and some values come up twice.
    for (std::int64_t i = -1000; i <= 1000; ++i) expect_portable_text(static_cast<double>((std::int64_t{1} << 53) + i));
    // Amounts from -2000.00 up to almost 2000.00. The step of 7 shares no factor with 100, so each
    // ending from .00 to .99 still occurs.
    for (int cents = -200000; cents <= 200000; cents += 7) expect_portable_text(cents / 100.0);
}


}  // namespace
