#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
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

// A file as its side serves the hooks of a source and a sink, held in
// memory: reads of the sizes asked for, writes at the end, the patch, and
// the system's failure from a chosen byte on. The hand-over swaps the
// sink's block for a spare one, as the block writer does.
struct memory_file {
    std::vector<byte> bytes;
    std::size_t read_at = 0;
    std::size_t fail_from = std::numeric_limits<std::size_t>::max();  // no read or write reaches it
    std::vector<byte> spare{};
    std::size_t calls_after_failure = 0;
    bool failed = false;
};

std::size_t read_memory_file(byte_source& s, byte* into, std::size_t size) {
    auto& f = *static_cast<memory_file*>(s.refill_context);
    const std::size_t end = std::min(f.bytes.size(), f.fail_from);
    const std::size_t n = std::min(size, end - std::min(end, f.read_at));
    if (n != 0) std::memcpy(into, f.bytes.data() + f.read_at, n);
    f.read_at += n;
    if (n < size && f.read_at == f.fail_from) s.read_error = true;
    return n;
}

bool write_memory_file(void* context, const byte* bytes, std::size_t size) {
    auto& f = *static_cast<memory_file*>(context);
    if (f.failed) ++f.calls_after_failure;
    if (f.bytes.size() + size > f.fail_from) {
        f.failed = true;
        return false;
    }
    f.bytes.insert(f.bytes.end(), bytes, bytes + size);
    return true;
}
bool hand_over_memory_file(void* context, std::vector<byte>& block, std::size_t size) {
    auto& f = *static_cast<memory_file*>(context);
    const bool written = write_memory_file(context, block.data(), size);
    f.spare.resize(block.size());
    std::fill(f.spare.begin(), f.spare.end(), byte{0xCC});  // what was in the block is gone
    block.swap(f.spare);
    return written;
}
bool patch_memory_file(void* context, std::uint64_t offset, const byte* bytes, std::size_t size) {
    auto& f = *static_cast<memory_file*>(context);
    if (f.failed) ++f.calls_after_failure;
    if (offset + size > f.bytes.size()) return false;
    std::memcpy(f.bytes.data() + offset, bytes, size);
    return true;
}
bool finish_memory_file(void* context) {
    auto& f = *static_cast<memory_file*>(context);
    if (f.failed) ++f.calls_after_failure;
    return true;
}

constexpr sink_hooks memory_file_hooks{write_memory_file, hand_over_memory_file, patch_memory_file,
                                       finish_memory_file};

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
    memory_file f{bytes};
    byte_source s = source_from_hook(read_memory_file, &f);
    expect_takes(s, bytes, c.takes);
    EXPECT_FALSE(s.read_error);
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
    memory_file f{bytes};
    byte_source s = source_from_hook(read_memory_file, &f);
    std::vector<byte> seen;
    for (bytes_view block = source_available(s); !block.empty(); block = source_available(s)) {
        const std::size_t n = std::min<std::size_t>(block.size(), 1000);  // a part of each block at a time
        seen.insert(seen.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        source_advance(s, n);
    }
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(s.consumed, bytes.size());
}

// A read the system fails ends the input there, and the source tells the
// failure apart from the end: the bytes before it are handed out, a take
// that needs bytes past it gets nothing.
TEST(ByteSource, AFailedReadIsNotTheEnd) {
    const std::vector<byte> bytes = pattern(200000);
    struct case_ {
        std::size_t fail_from;
        std::size_t take;  // a piece taken after a first byte, across the failure
    } cases[] = {{0, 4}, {10, 20}, {io_block_size, 100}, {io_block_size + 7, 10}, {3 * io_block_size - 1, 4}};
    for (const case_& c : cases) {
        SCOPED_TRACE(c.fail_from);
        memory_file f{bytes};
        f.fail_from = c.fail_from;
        byte_source s = source_from_hook(read_memory_file, &f);
        const std::uint64_t skipped = source_skip(s, c.fail_from > 0 ? c.fail_from - 1 : 0);
        EXPECT_EQ(skipped, c.fail_from > 0 ? c.fail_from - 1 : 0);
        EXPECT_EQ(source_take(s, c.take), nullptr);
        EXPECT_TRUE(s.read_error);
        EXPECT_EQ(s.consumed, c.fail_from);
        byte x = 0;
        EXPECT_FALSE(source_get(s, x));
    }
    memory_file whole{bytes};
    byte_source s = source_from_hook(read_memory_file, &whole);
    EXPECT_EQ(source_skip(s, bytes.size() + 5), bytes.size());
    EXPECT_FALSE(s.read_error);  // the end of the input is no failure
}

struct sink_step {
    std::size_t size;
    bool claim;  // laid down through sink_claim, else sink_write
};

class ByteSinkBlocks : public ::testing::TestWithParam<std::vector<sink_step>> {};

TEST_P(ByteSinkBlocks, FileGetsEveryPieceInOrderAndThePatch) {
    memory_file f;
    std::vector<byte> expected;
    std::vector<byte> in_memory;
    byte_sink s = sink_to_hooks(memory_file_hooks, &f);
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
    EXPECT_EQ(f.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ByteSinkBlocks,
    ::testing::Values(std::vector<sink_step>{{5, false}, {7, true}, {0, false}, {0, true}},
                      std::vector<sink_step>{{65530, false}, {10, false}, {10, true}, {65536, true}, {3, false}},
                      std::vector<sink_step>{{1, false}, {65536, false}, {1, true}, {200000, false}, {65535, true}},
                      std::vector<sink_step>{{65536, true}, {65536, true}, {70000, true}}));

// A write the system fails is the sink's failure from then on: nothing
// more reaches the file, whichever path the bytes take, and the finish
// says so.
TEST(ByteSink, AFailedWriteIsLatched) {
    const std::vector<byte> piece = pattern(100000);
    for (std::size_t fail_from : {std::size_t{0}, std::size_t{10}, io_block_size, io_block_size + 1}) {
        SCOPED_TRACE(fail_from);
        memory_file f;
        f.fail_from = fail_from;
        byte_sink s = sink_to_hooks(memory_file_hooks, &f);
        sink_write(s, bytes_view(piece).first(20));
        sink_write(s, piece);  // more than a block: written past the block
        if (byte* at = sink_claim(s, 10)) std::memset(at, 1, 10);
        sink_put_le16(s, 7);
        sink_patch(s, 2, bytes_view(piece).first(2));
        EXPECT_FALSE(sink_finish(s));
        EXPECT_TRUE(s.failed);
        EXPECT_TRUE(f.failed);
        EXPECT_EQ(f.calls_after_failure, 0u);
        EXPECT_LE(f.bytes.size(), fail_from);
    }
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
