#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

using namespace formats;
using namespace formats::vemra;

template <typename Bytes>
std::string test_hex(const Bytes& b, std::size_t from, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = from; i < from + n; ++i) {
        if (i != from) s.push_back(' ');
        s.push_back(digits[b[i] >> 4]);
        s.push_back(digits[b[i] & 15]);
    }
    return s;
}

TEST(VemraFixedArea, DefaultsSitAtTheirOffsets) {
    const auto& a = default_fixed_area;
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), a.begin()));
    EXPECT_EQ(load_le16(&a[74]), 0x4002);
    EXPECT_EQ(load_le16(&a[81]), 1);
    EXPECT_EQ(a[84], 1);
    EXPECT_EQ(a[91], 10);
    EXPECT_EQ(a[92], 0xFF);
    EXPECT_EQ(a[345], 0xFF);
    // print block: address row 1 column 1, the unnamed 00 00 01 00 01 00 00 00, margins
    EXPECT_EQ(test_hex(a, 348, 4), "01 00 01 00");
    EXPECT_EQ(test_hex(a, 352, 8), "00 00 01 00 01 00 00 00");
    EXPECT_EQ(test_hex(a, 360, 6), "48 42 03 03 08 01");
    EXPECT_EQ(a[378], 1);
    EXPECT_EQ(a[505], 0x90);
    EXPECT_EQ(test_hex(a, 510, 4), "00 01 00 01");
    EXPECT_EQ(test_hex(a, 551, 6), "00 00 01 00 01 00");
    EXPECT_EQ(a[557], 1);
    EXPECT_EQ(load_le16(&a[558]), 1);
    EXPECT_EQ(load_le_double(&a[569]), 1.0);
    EXPECT_EQ(load_le_double(&a[578]), 1.0);
    EXPECT_EQ(a[587], 1);
    EXPECT_EQ(load_le16(&a[686]), 0);
}

// A file is told by the first six characters of its signature; the rest
// of the 32 bytes may differ.
TEST(VemraFile, TellsAFileByItsSignature) {
    struct row {
        const char* what;
        std::size_t size;  // bytes of the signature kept
        int changed;       // the byte changed, -1 for none
        bool is_vemra, whole;
    };
    const row rows[] = {
        {"the whole signature", 32, -1, true, true},
        {"six characters and nothing else", 6, -1, true, false},
        {"five characters", 5, -1, false, false},
        {"the sixth character differs", 32, 5, false, false},
        {"the first character differs", 32, 0, false, false},
        {"a byte after the six differs", 32, 6, true, false},
        {"the last byte differs", 32, 31, true, false},
        {"nothing", 0, -1, false, false},
    };
    for (const row& r : rows) {
        std::vector<byte> file(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(r.size));
        if (r.changed >= 0) file[static_cast<std::size_t>(r.changed)] ^= 0x20;
        EXPECT_EQ(has_signature(file), r.is_vemra) << r.what;
        EXPECT_EQ(has_full_signature(file), r.whole) << r.what;
    }
}

TEST(VemraLayout, RecordLengthsAndPointers) {
    EXPECT_EQ(label_record_length(1), 10u);    // "A" NUL + 8
    EXPECT_EQ(number_record_length(2), 13u);   // "12" + 11
    EXPECT_EQ(formula_record_length(11), 29u);
    EXPECT_EQ(text_section_pointer(1), 19u);
    EXPECT_EQ(text_section_pointer(9), std::size_t{p_footer_text});
    EXPECT_EQ(text_section_pointer(10), std::size_t{p_header_text});
    EXPECT_EQ(range_table_pointer(1), std::size_t{p_range_table_1});
    EXPECT_EQ(range_table_pointer(4), std::size_t{p_range_table_4});
    EXPECT_EQ(first_section_position, 656);
    EXPECT_EQ(test_hex(closing_range_entry(0xFF0F), 0, 8), "00 00 00 ff ff ff 0f ff");
}

TEST(VemraFormula, TagsAndFunctionShapes) {
    EXPECT_EQ(make_tag(kind_number, op_multiply), 0x93);
    EXPECT_EQ(make_tag(kind_function, 0, true), 0xE0);
    EXPECT_EQ(tag_kind(0xB5), kind_range);
    EXPECT_EQ(tag_operator(0xB5), op_power);
    EXPECT_FALSE(function_has_arguments(fn_pi));
    EXPECT_FALSE(function_has_arguments(fn_now));
    EXPECT_FALSE(function_has_arguments(58));
    EXPECT_FALSE(function_has_arguments(fn_version));
    EXPECT_TRUE(function_has_arguments(fn_parentheses));
    EXPECT_TRUE(function_has_arguments(fn_index));
    EXPECT_TRUE(function_has_arguments(fn_user));
    EXPECT_EQ(bare_range_layout_of(fn_npv), layout_first_then_range);
    EXPECT_EQ(bare_range_layout_of(fn_index), layout_range_first);
    EXPECT_EQ(bare_range_layout_of(fn_sum), layout_none);
    EXPECT_EQ(function_names[fn_term], "TERM");
    EXPECT_EQ(function_names[fn_userp9], "USERP9");
    EXPECT_EQ(operators[op_greater_equal].text, ">=");
}

// Each function with a bare range: the bytes of its layout as the format's
// table lists them, written out with one character a step (a argument,
// o operand, "," comma, s any byte, R bare range, ? optional comma, ")"
// close), and the argument the range is.
TEST(VemraFormula, BareRangeLayoutsAsTheFormatListsThem) {
    struct row {
        byte code;
        const char* steps;
        unsigned range_argument;
    };
    const row rows[] = {
        {fn_npv, "a,R)", 2},    {fn_irr, "a,R)", 2},     {fn_hlookup, "a,R?o)", 2}, {fn_vlookup, "a,R?o)", 2},
        {fn_index, "R,a,a)", 1}, {fn_mirr, "a,a,R)", 3}, {fn_tbl, "oso,R)", 3},   {fn_sum, ")", 0},
    };
    for (const row& r : rows) {
        std::string written;
        for (layout_step step : layout_table_steps[bare_range_layout_of(r.code)]) {
            constexpr const char* letters = "ao,sR?)";
            written += letters[static_cast<unsigned>(step)];
            if (step == layout_step::close) break;
        }
        EXPECT_EQ(written, r.steps) << function_names[r.code];
        EXPECT_EQ(bare_range_argument(bare_range_layout_of(r.code)), r.range_argument) << function_names[r.code];
    }
}

TEST(VemraFile, AttachedTextHeaderCountsItselfAndTheText) {
    // "note" and its NUL: the word after the first byte is 14 + 5.
    const auto h = attached_text_header(5);
    EXPECT_EQ(test_support::to_hex(test_support::bytes(h.begin(), h.end())),
              test_support::to_hex(test_support::from_hex("01 13 00 0C 00 00 00 00 06 20 01 00 00 00")));
    EXPECT_EQ(load_le16(attached_text_header(192).data() + attached_text_size_offset), 14 + 192);
}

// One item at a time: its kind and size from its first byte; a literal runs
// up to the next 00, ",", ")" or tag, or up to the limit.
struct item_case {
    const char* what;
    const char* stream;
    std::size_t limit;  // 0: the whole stream
    item_kind kind;
    std::size_t size;
};
void PrintTo(const item_case& c, std::ostream* os) { *os << c.what; }

class VemraItems : public ::testing::TestWithParam<item_case> {};

TEST_P(VemraItems, KindAndSize) {
    const item_case& c = GetParam();
    const auto b = test_support::from_hex(c.stream);
    const item_head h = read_item(b, 0, c.limit ? c.limit : b.size());
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Items, VemraItems,
    ::testing::Values(
        item_case{"end", "00", 0, item_kind::end, 1},
        item_case{"separator", "2C 80", 0, item_kind::separator, 1},
        item_case{"close", "29", 0, item_kind::close, 1},
        item_case{"a byte without tag bit", "41 42", 0, item_kind::stray, 1},
        item_case{"reference", "80 01 00 01 00 00", 0, item_kind::reference, 5},
        item_case{"negated reference with an operator", "C5 01 00 01 00", 0, item_kind::reference, 5},
        item_case{"range", "B0 01 00 01 00 05 00 01 00 00", 0, item_kind::range, 9},
        item_case{"function and its code", "A0 21 B0", 0, item_kind::function, 2},
        item_case{"literal ended by a tag", "90 31 32 81", 0, item_kind::literal, 3},
        item_case{"literal ended by a separator", "90 31 2C", 0, item_kind::literal, 2},
        item_case{"literal ended by a close", "90 31 29", 0, item_kind::literal, 2},
        item_case{"literal ended by the end", "90 31 00", 0, item_kind::literal, 2},
        item_case{"literal of other characters", "90 31 78 20 79 00", 0, item_kind::literal, 5},
        item_case{"literal up to the limit", "90 31 32 33 00", 3, item_kind::literal, 3},
        item_case{"empty literal", "90", 0, item_kind::literal, 1}));

// Where a literal's characters end, by each rule: the Vemra stream's ends
// at the first byte outside the number characters, the items' at the next
// 00, ",", ")" or tag; on what the writers write both end alike.
struct literal_case {
    const char* what;
    const char* characters;  // after the tag
    std::size_t limit;       // 0: all of them
    std::size_t number_characters, item;
};
void PrintTo(const literal_case& c, std::ostream* os) { *os << c.what; }

class VemraLiteralEnd : public ::testing::TestWithParam<literal_case> {};

TEST_P(VemraLiteralEnd, ByEachRule) {
    const literal_case& c = GetParam();
    const auto b = test_support::from_hex(c.characters);
    const std::size_t limit = c.limit ? c.limit : b.size();
    EXPECT_EQ(literal_end(b, 0, limit, literal_rule::number_characters), c.number_characters);
    EXPECT_EQ(literal_end(b, 0, limit, literal_rule::item), c.item);
}

INSTANTIATE_TEST_SUITE_P(
    Literals, VemraLiteralEnd,
    ::testing::Values(
        literal_case{"a number and the end", "31 32 2E 35 00", 0, 4, 4},
        literal_case{"every number character, then a tag", "30 39 2E 2B 2D 45 65 93", 0, 7, 7},
        literal_case{"a number and a separator", "31 2C 32", 0, 1, 1},
        literal_case{"a number and a close", "31 29", 0, 1, 1},
        literal_case{"a letter after the digits", "31 32 61 00", 0, 2, 3},
        literal_case{"a space among the digits", "31 20 32 29", 0, 1, 3},
        literal_case{"an opening parenthesis", "31 28 32 00", 0, 1, 3},
        literal_case{"nothing before the end", "00", 0, 0, 0},
        literal_case{"a letter first", "78 31 00", 0, 0, 2},
        literal_case{"up to the limit", "31 32 33 00", 2, 2, 2}),
    [](const auto& p) { return test_support::case_name{}(p); });

// References as formula text: bit 0 marks the column absolute, bit 1 the row.
struct reference_case {
    std::uint16_t row;
    std::uint8_t column, flags;
    const char* text;
};
void PrintTo(const reference_case& c, std::ostream* os) { *os << c.text; }

class VemraReferenceText : public ::testing::TestWithParam<reference_case> {};

TEST_P(VemraReferenceText, Renders) {
    const reference_case& c = GetParam();
    EXPECT_EQ(render_reference(c.row, c.column, c.flags).view(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    References, VemraReferenceText,
    ::testing::Values(reference_case{1, 1, 0x00, "A1"}, reference_case{12, 26, 0x00, "Z12"},
                      reference_case{7, 27, 0x00, "AA7"}, reference_case{1, 254, 0x00, "IT1"},
                      reference_case{0, 0, 0x00, "@0"}, reference_case{5, 2, 0x01, "$B5"},
                      reference_case{5, 2, 0x02, "B$5"}, reference_case{5, 2, 0x03, "$B$5"},
                      reference_case{5, 2, 0xFC, "B5"}, reference_case{65535, 255, 0x03, "$IU$65535"}));

}  // namespace
