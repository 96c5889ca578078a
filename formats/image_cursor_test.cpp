// The checked access of the in-memory converters: reads inside the bytes read
// and a nearer limit, the first failure kept, writes kept to the image.
#include "formats/image_cursor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace {

using namespace formats;

// Six bytes read; a text "ab" and its NUL at 1..3, no NUL after 3.
constexpr std::array<byte, 6> input = {0x12, 'a', 'b', 0x00, 0x34, 0x56};

enum class read_kind { byte_at, le16_at, be16_at };

struct read_case {
    const char* what;
    read_kind kind;
    std::size_t at;
    std::size_t limit;
    unsigned value;  // what the read gives
    int status;      // the cursor's status after it
};
void PrintTo(const read_case& c, std::ostream* os) { *os << c.what; }

class ImageCursorReads : public ::testing::TestWithParam<read_case> {};

TEST_P(ImageCursorReads, GiveTheBytesOrFailAsDamaged) {
    const read_case& r = GetParam();
    image_cursor c;
    c.input = input;
    unsigned got = 0;
    switch (r.kind) {
        case read_kind::byte_at: got = input_byte(c, r.at, r.limit); break;
        case read_kind::le16_at: got = input_le16(c, r.at, r.limit); break;
        case read_kind::be16_at: got = input_be16(c, r.at, r.limit); break;
    }
    EXPECT_EQ(got, r.value);
    EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ImageCursorReads,
    ::testing::Values(
        read_case{"first byte", read_kind::byte_at, 0, no_limit, 0x12, image_ok},
        read_case{"last byte", read_kind::byte_at, 5, no_limit, 0x56, image_ok},
        read_case{"byte past the input", read_kind::byte_at, 6, no_limit, 0, image_damaged_input},
        read_case{"byte at a limit", read_kind::byte_at, 2, 2, 0, image_damaged_input},
        read_case{"limit past the input bounds nothing more", read_kind::byte_at, 6, 100, 0, image_damaged_input},
        read_case{"low byte first", read_kind::le16_at, 4, no_limit, 0x5634, image_ok},
        read_case{"high byte first", read_kind::be16_at, 4, no_limit, 0x3456, image_ok},
        read_case{"word whose second byte is past the input", read_kind::le16_at, 5, no_limit, 0, image_damaged_input},
        read_case{"word whose second byte is at the limit", read_kind::be16_at, 3, 4, 0, image_damaged_input},
        read_case{"word ending at the limit", read_kind::le16_at, 2, 4, 0x0062, image_ok},
        read_case{"offset near the largest size", read_kind::le16_at, no_limit, no_limit, 0, image_damaged_input}));

TEST(ImageCursor, TextEndsBeforeTheLimitOrTheInputIsDamaged) {
    struct text_case {
        std::size_t at, limit;
        bool found;
        std::size_t nul;
    };
    const text_case cases[] = {
        {1, no_limit, true, 3},   // "ab"
        {3, no_limit, true, 3},   // the empty text
        {1, 4, true, 3},          // the NUL just before the limit
        {1, 3, false, 0},         // the NUL at the limit is not the text's
        {4, no_limit, false, 0},  // no NUL up to the end of the input
        {6, no_limit, false, 0},  // a text that starts past the input
    };
    for (const auto& t : cases) {
        image_cursor c;
        c.input = input;
        std::size_t nul = 0;
        EXPECT_EQ(input_text_end(c, t.at, t.limit, nul), t.found) << t.at << " " << t.limit;
        EXPECT_EQ(c.status, t.found ? image_ok : image_damaged_input) << t.at << " " << t.limit;
        if (t.found) {
            EXPECT_EQ(nul, t.nul);
        }
    }
}

TEST(ImageCursor, TheFirstFailureIsKeptAndStopsReadsAndWrites) {
    std::array<byte, 2> image{};
    image_cursor c;
    c.input = input;
    c.output = image;
    output_byte(c, 1, 0xAA);
    EXPECT_EQ(image[1], 0xAA);
    output_byte(c, 2, 0xBB);  // past the image
    EXPECT_EQ(c.status, image_output_too_large);
    // A later failure does not replace the first, and nothing is read or written after it.
    input_byte(c, 100);
    EXPECT_EQ(c.status, image_output_too_large);
    EXPECT_EQ(fail(c, image_damaged_input), false);
    EXPECT_EQ(c.status, image_output_too_large);
    EXPECT_EQ(input_byte(c, 0), 0);
    std::size_t nul = 0;
    EXPECT_FALSE(input_text_end(c, 1, no_limit, nul));
    output_byte(c, 0, 0xCC);
    EXPECT_EQ(image[0], 0x00);
}

}  // namespace
