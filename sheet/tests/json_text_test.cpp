// JSON strings of UTF-8 text: escapes, well-formed sequences passing as they
// are, and every other byte as the character of its value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/json_text.hpp"
#include "tests/test_support.hpp"

namespace {

std::string text_of_hex(const char* hex) {
    const auto b = test_support::from_hex(hex);
    return std::string(b.begin(), b.end());
}

struct escape_case {
    const char* name;
    const char* input;  // hex
    const char* json;   // the string as written, quotes included
};

void PrintTo(const escape_case& c, std::ostream* os) { *os << c.name; }

class JsonString : public ::testing::TestWithParam<escape_case> {};

TEST_P(JsonString, IsWrittenAsTheTableSays) {
    const escape_case& c = GetParam();
    const std::string input = text_of_hex(c.input);
    std::string out = "x:";
    sheet::append_json_string(out, input);
    EXPECT_EQ(out, std::string("x:") + c.json);
    // The pointer form writes the same bytes and stays inside its bound.
    std::vector<char> buffer(sheet::json_string_bound(input.size()) + 1, '#');
    char* end = sheet::put_json_string(buffer.data(), input);
    EXPECT_EQ(std::string(buffer.data(), end), c.json);
    EXPECT_EQ(buffer.back(), '#');
}

const escape_case escape_cases[] = {
    {"empty", "", "\"\""},
    {"ascii", "41 62 20 2F 7E", "\"Ab /~\""},
    {"quote_and_backslash", "61 22 62 5C 63", "\"a\\\"b\\\\c\""},
    {"named_controls", "0A 0D 09", "\"\\n\\r\\t\""},
    {"other_controls_and_del", "00 01 08 0C 1B 1F 7F", "\"\\u0000\\u0001\\u0008\\u000c\\u001b\\u001f\\u007f\""},
    // Well-formed sequences pass, from the first to the last of each length.
    {"two_bytes", "C3 A9 C2 80 DF BF", "\"\xC3\xA9\xC2\x80\xDF\xBF\""},
    {"three_bytes", "E2 82 AC E0 A0 80 ED 9F BF EE 80 80 EF BF BF", "\"\xE2\x82\xAC\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\""},
    {"line_separator", "E2 80 A8", "\"\xE2\x80\xA8\""},
    {"four_bytes", "F0 9F 98 80 F0 90 80 80 F4 8F BF BF", "\"\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""},
    // Any other byte: the character ISO 8859-1 gives it; what follows is
    // read afresh.
    {"latin1_byte", "63 61 66 E9", "\"caf\\u00e9\""},
    {"lone_continuations", "80 BF", "\"\\u0080\\u00bf\""},
    {"continuation_then_sequence", "80 C3 A9", "\"\\u0080\xC3\xA9\""},
    {"lead_at_the_end", "41 C3", "\"A\\u00c3\""},
    {"lead_before_ascii", "C3 41", "\"\\u00c3A\""},
    {"truncated_three", "E2 82", "\"\\u00e2\\u0082\""},
    {"truncated_three_before_ascii", "E2 82 78", "\"\\u00e2\\u0082x\""},
    {"truncated_four", "F0 9F 98", "\"\\u00f0\\u009f\\u0098\""},
    {"lead_before_lead", "E2 C3 A9", "\"\\u00e2\xC3\xA9\""},
    {"overlong_two", "C0 80 C1 BF", "\"\\u00c0\\u0080\\u00c1\\u00bf\""},
    {"overlong_three", "E0 80 80 E0 9F BF", "\"\\u00e0\\u0080\\u0080\\u00e0\\u009f\\u00bf\""},
    {"overlong_four", "F0 8F BF BF", "\"\\u00f0\\u008f\\u00bf\\u00bf\""},
    {"surrogates", "ED A0 80 ED BF BF", "\"\\u00ed\\u00a0\\u0080\\u00ed\\u00bf\\u00bf\""},
    {"past_10FFFF", "F4 90 80 80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    {"never_leads", "F5 80 80 80 FE FF", "\"\\u00f5\\u0080\\u0080\\u0080\\u00fe\\u00ff\""},
};

std::string case_name(const ::testing::TestParamInfo<escape_case>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, JsonString, ::testing::ValuesIn(escape_cases), case_name);

// UTF-8 by its bit patterns, apart from the table the escaper reads.
std::string encode(std::uint32_t cp) {
    std::string s;
    auto put = [&](std::uint32_t v) { s.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | cp >> 6);
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | cp >> 12);
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | cp >> 18);
        put(0x80 | (cp >> 12 & 0x3F));
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return s;
}

// The length of the sequence at the start of `b` by decoding it: the lead's
// high bits give the length, the value must need that length and be a
// scalar value (no surrogate, nothing past U+10FFFF).
std::size_t decoded_length(const std::string& b) {
    const auto c = static_cast<unsigned char>(b[0]);
    std::size_t n = c >> 5 == 0x6 ? 2 : c >> 4 == 0xE ? 3 : c >> 3 == 0x1E ? 4 : 0;
    if (n == 0 || b.size() < n) return 0;
    std::uint32_t cp = c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(b[k]);
        if (t >> 6 != 2) return 0;
        cp = cp << 6 | (t & 0x3F);
    }
    const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

TEST(JsonStringUtf8, EveryScalarValuePassesAsItIs) {
    std::string out;
    for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) cp = 0xE000;
        const std::string u = encode(cp);
        out.clear();
        sheet::append_json_string(out, u);
        ASSERT_EQ(out, "\"" + u + "\"") << std::hex << cp;
    }
}

// Every lead byte past ASCII with every second byte and each kind of later
// byte: the sequence length the escaper takes agrees with the decoding.
TEST(JsonStringUtf8, SequenceLengthsAgreeWithTheDecoding) {
    const unsigned later[] = {0x80, 0xBF, 0x41, 0xC3};
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned second = 0; second <= 0xFF; ++second)
            for (unsigned third : later)
                for (unsigned fourth : later) {
                    const std::string b{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                        static_cast<char>(fourth)};
                    for (std::size_t size = 1; size <= b.size(); ++size) {
                        const std::string part = b.substr(0, size);
                        ASSERT_EQ(sheet::utf8_sequence_length(part), decoded_length(part))
                            << std::hex << lead << " " << second << " " << third << " " << fourth << " of " << size;
                    }
                }
}

// Controls and bytes that begin no sequence take six bytes each: the bound.
TEST(JsonStringUtf8, TheWorstTextFillsTheBoundExactly) {
    for (const char worst : {'\x01', '\xFF', '\x80'}) {
        const std::string text(100, worst);
        std::vector<char> buffer(sheet::json_string_bound(text.size()));
        EXPECT_EQ(sheet::put_json_string(buffer.data(), text), buffer.data() + buffer.size());
    }
}

}  // namespace
