#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"

#include <gtest/gtest.h>

namespace {

using namespace formats;

TEST(ByteOrder, LittleAndBigEndianWordsAndDoubles) {
    std::array<byte, 8> b{};
    store_le16(b.data(), 0x1234);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(load_le16(b.data()), 0x1234);
    store_be16(b.data(), 0x1234);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(load_be16(b.data()), 0x1234);
    store_le_double(b.data(), 1.0);
    EXPECT_EQ(b[7], 0x3F);
    EXPECT_EQ(b[6], 0xF0);
    EXPECT_EQ(load_le_double(b.data()), 1.0);
}

TEST(BoundedReader, FailsInsteadOfReadingPastTheEnd) {
    std::array<byte, 3> b{1, 2, 3};
    bounded_reader r{b};
    EXPECT_EQ(read_le16(r), 0x0201);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(read_le16(r), 0);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(remaining(r), 0u);
    std::uint16_t w = 7;
    EXPECT_FALSE(get_le16(b, 2, w));
    EXPECT_EQ(w, 7);
    EXPECT_FALSE(get_be16(b, SIZE_MAX, w));
}

TEST(ByteSink, PatchRewritesEarlierBytesInMemory) {
    std::vector<byte> out;
    auto s = sink_to_memory(out);
    sink_put_le16(s, 0xAAAA);
    sink_put(s, 0x01);
    std::array<byte, 2> p{0x10, 0x20};
    sink_patch(s, 0, p);
    EXPECT_TRUE(sink_finish(s));
    EXPECT_EQ(out, (std::vector<byte>{0x10, 0x20, 0x01}));
    sink_patch(s, 2, p);  // past what was written
    EXPECT_TRUE(s.failed);
}

TEST(ByteSource, ReadsAndSkipsFromMemory) {
    std::array<byte, 4> b{1, 2, 3, 4};
    auto s = source_from_memory(b);
    byte x = 0;
    ASSERT_TRUE(source_get(s, x));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(source_skip(s, 2), 2u);
    std::array<byte, 4> out{};
    EXPECT_EQ(source_read(s, out), 1u);
    EXPECT_EQ(out[0], 4);
    EXPECT_FALSE(source_get(s, x));
    EXPECT_EQ(s.consumed, 4u);
}

TEST(CellNames, ColumnLettersAndRows) {
    struct case_ {
        unsigned column;
        unsigned long row;
        const char* name;
    } cases[] = {{0, 1, "A1"}, {25, 10, "Z10"}, {26, 1, "AA1"}, {253, 8192, "IT8192"}, {255, 65535, "IV65535"}};
    for (auto& c : cases) EXPECT_EQ(cell_name(c.column, c.row), c.name);
}

}  // namespace
