#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A memory sink that begins after bytes its vector held already writes and
// patches after them.
TEST(ByteSink, PatchCountsFromWhereTheSinkBegan) {
    std::vector<byte> out{0xEE, 0xEE};
    auto s = sink_to_memory(out);
    sink_put_le16(s, 0xAAAA);
    sink_put(s, 0x01);
    std::array<byte, 2> p{0x10, 0x20};
    sink_patch(s, 0, p);
    EXPECT_TRUE(sink_finish(s));
    EXPECT_EQ(out, (std::vector<byte>{0xEE, 0xEE, 0x10, 0x20, 0x01}));
    sink_patch(s, 2, p);  // past what this sink wrote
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

// ---- blocks of a file: pieces that straddle the block boundary ----

// Bytes whose value tells their offset apart from their neighbours'.
std::vector<byte> pattern(std::size_t n) {
    std::vector<byte> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<byte>((i * 7 + i / 251) & 0xFF);
    return b;
}

std::FILE* file_holding(const std::vector<byte>& bytes) {
    std::FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

struct take_case {
    const char* what;
    std::size_t file_size;
    std::vector<std::size_t> takes;  // sizes taken in turn; the last may run past the end
};

class ByteSourceTake : public ::testing::TestWithParam<take_case> {};

// Takes the sizes in turn from `s`, which holds `bytes`: each piece whole and
// in place, and a piece past the end nothing, with what there was consumed.
void expect_takes(byte_source& s, const std::vector<byte>& bytes, const std::vector<std::size_t>& takes) {
    std::size_t at = 0;
    for (std::size_t n : takes) {
        const byte* p = source_take(s, n);
        if (at + n > bytes.size()) {
            EXPECT_EQ(p, nullptr) << "take of " << n << " at " << at;
            EXPECT_EQ(s.consumed, bytes.size());  // what there was is consumed
            EXPECT_EQ(source_take(s, 1), nullptr);
            return;
        }
        ASSERT_NE(p, nullptr) << "take of " << n << " at " << at;
        EXPECT_EQ(0, std::memcmp(p, bytes.data() + at, n)) << "take of " << n << " at " << at;
        at += n;
        EXPECT_EQ(s.consumed, at);
    }
}

TEST_P(ByteSourceTake, HandsOutTheNextBytesWhereverTheyLie) {
    const take_case& c = GetParam();
    const std::vector<byte> bytes = pattern(c.file_size);
    std::FILE* f = file_holding(bytes);
    ASSERT_NE(f, nullptr);
    byte_source s = source_from_file(f);
    expect_takes(s, bytes, c.takes);
    EXPECT_FALSE(s.read_error);
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ByteSourceTake,
    ::testing::Values(
        take_case{"within one block", 1000, {4, 13, 500, 483}},
        take_case{"a piece across the boundary", 200000, {65530, 4, 13, 4, 65535, 4, 60000}},
        take_case{"a whole block after a few bytes", 200000, {3, 65536, 1, 65536}},
        take_case{"the last piece runs past the end", 70000, {65000, 4000, 2000}},
        take_case{"a piece after the end", 10, {10, 1}},
        take_case{"the longest record after an odd start", 200000, {1, 65535, 3, 65535, 65536}}),
    test_support::case_name{});

// The same pieces from memory handed out in blocks of 1, 7 and 4,096 bytes:
// every piece that straddles a block comes out whole and in place.
TEST_P(ByteSourceTake, HandsOutTheSameFromMemoryInBlocks) {
    const take_case& c = GetParam();
    const std::vector<byte> bytes = pattern(c.file_size);
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        byte_source s = source_from_memory(bytes, block);
        expect_takes(s, bytes, c.takes);
    }
}

// Bytes, words, reads, skips and takes mixed, over memory in blocks of every
// size from 1 to 9 and 4,096: what comes out is the input, in order.
TEST(ByteSource, MemoryInBlocksReadsAsAWhole) {
    const std::vector<byte> bytes = pattern(5000);
    for (std::size_t block : {1, 2, 3, 4, 5, 6, 7, 8, 9, 4096}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        byte_source s = source_from_memory(bytes, block);
        std::vector<byte> seen;
        for (std::size_t step = 0; seen.size() < bytes.size(); ++step) {
            const std::size_t before = seen.size();
            switch (step % 4) {
                case 0: {
                    byte x = 0;
                    if (source_get(s, x)) seen.push_back(x);
                    break;
                }
                case 1: {
                    std::array<byte, 11> out{};
                    seen.insert(seen.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(source_read(s, out)));
                    break;
                }
                case 2: {
                    const std::size_t n = std::min<std::size_t>(13, bytes.size() - seen.size());
                    const byte* p = source_take(s, n);
                    ASSERT_NE(p, nullptr);
                    seen.insert(seen.end(), p, p + n);
                    break;
                }
                default: {
                    const std::uint64_t n = source_skip(s, 3);
                    seen.insert(seen.end(), bytes.begin() + static_cast<std::ptrdiff_t>(seen.size()),
                                bytes.begin() + static_cast<std::ptrdiff_t>(seen.size() + n));
                }
            }
            ASSERT_EQ(s.consumed, seen.size());
            if (seen.size() == before && step % 4 != 3) break;
        }
        EXPECT_EQ(seen, bytes);
        byte x = 0;
        EXPECT_FALSE(source_get(s, x));
        EXPECT_TRUE(source_available(s).empty());
    }
}

TEST(ByteSource, AvailableAndAdvanceWalkTheBlocks) {
    const std::vector<byte> bytes = pattern(150000);
    std::FILE* f = file_holding(bytes);
    ASSERT_NE(f, nullptr);
    byte_source s = source_from_file(f);
    std::vector<byte> seen;
    for (bytes_view block = source_available(s); !block.empty(); block = source_available(s)) {
        const std::size_t n = std::min<std::size_t>(block.size(), 1000);  // a part of each block at a time
        seen.insert(seen.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        source_advance(s, n);
    }
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(s.consumed, bytes.size());
    std::fclose(f);
}

struct sink_step {
    std::size_t size;
    bool claim;  // laid down through sink_claim, else sink_write
};

class ByteSinkBlocks : public ::testing::TestWithParam<std::vector<sink_step>> {};

TEST_P(ByteSinkBlocks, FileGetsEveryPieceInOrderAndThePatch) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::vector<byte> expected;
    std::vector<byte> in_memory;
    byte_sink s = sink_to_file(f);
    byte_sink m = sink_to_memory(in_memory);
    byte next = 1;
    for (const sink_step& step : GetParam()) {
        std::vector<byte> piece(step.size);
        for (byte& b : piece) b = next++;
        expected.insert(expected.end(), piece.begin(), piece.end());
        for (byte_sink* sink : {&s, &m}) {
            byte* at = step.claim ? sink_claim(*sink, piece.size()) : nullptr;
            if (at) {
                if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
            } else
                sink_write(*sink, piece);
        }
    }
    const std::array<byte, 3> patch{0xEE, 0xEF, 0xF0};
    if (expected.size() >= 4) {
        std::copy(patch.begin(), patch.end(), expected.begin() + 1);
        sink_patch(s, 1, patch);
        sink_patch(m, 1, patch);
    }
    sink_put(s, 0x55);  // the position is kept after the patch
    sink_put(m, 0x55);
    expected.push_back(0x55);
    ASSERT_TRUE(sink_finish(s));
    ASSERT_TRUE(sink_finish(m));
    EXPECT_EQ(s.written, expected.size());
    EXPECT_EQ(in_memory, expected);
    std::vector<byte> back(expected.size() + 1);
    std::rewind(f);
    back.resize(std::fread(back.data(), 1, back.size(), f));
    EXPECT_EQ(back, expected);
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ByteSinkBlocks,
    ::testing::Values(std::vector<sink_step>{{5, false}, {7, true}, {0, false}, {0, true}},
                      std::vector<sink_step>{{65530, false}, {10, false}, {10, true}, {65536, true}, {3, false}},
                      std::vector<sink_step>{{1, false}, {65536, false}, {1, true}, {200000, false}, {65535, true}},
                      std::vector<sink_step>{{65536, true}, {65536, true}, {70000, true}}));

TEST(ByteSink, AFullDeviceFailsTheFinish) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full here";
    byte_sink s = sink_to_file(f);
    const std::vector<byte> piece = pattern(100000);
    sink_write(s, piece);
    if (byte* at = sink_claim(s, 10)) std::memset(at, 1, 10);
    EXPECT_FALSE(sink_finish(s));
    std::fclose(f);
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
