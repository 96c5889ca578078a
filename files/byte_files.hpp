// The file side of the byte source and sink: their reads and writes on a
// stdio stream, and the thread that writes the full blocks of a sink over an
// output while the run fills the next one.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/bytes.hpp"

namespace files {

using formats::byte;

// A source over a stream open for reading: blocks of formats::io_block_size,
// a failed read kept apart from the end of the input (read_error).
formats::byte_source source_from_file(std::FILE* f);

// The thread that reads the next block of a stream while the run takes the
// bytes of the current one, so that the copy out of the operating system is
// out of the run's way. The first block is read by the run itself; the
// thread starts only when the input goes on past it. One block is in the
// thread's hands at a time: the source swaps the block it has used up for
// the one read ahead. A read the system fails is kept apart from the end of
// the input, as source_from_file keeps it. No other use of the stream may
// come before end_block_reader (or the destructor) has ended the thread.
struct block_reader {
    std::FILE* file = nullptr;
    std::vector<byte> block;   // the block in the thread's hands, or the one read ahead
    std::size_t got = 0;       // bytes of the input `block` holds, once `ready`
    bool wanted = false;       // the thread is to read the next block into `block`
    bool ready = false;        // `block` holds the next block
    bool failed = false;       // the read of `block` failed
    bool stopping = false;
    bool synchronous = false;  // no thread could be had: every block is read at once
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;        // started after the first full block

    explicit block_reader(std::FILE* f) : file(f) {}
    block_reader(const block_reader&) = delete;
    block_reader& operator=(const block_reader&) = delete;
    ~block_reader();
};

// A source over r.file whose blocks after the first the thread of `r`
// reads ahead; `r` outlives the source's use.
formats::byte_source source_from_block_reader(block_reader& r);

// Ends the thread of `r` (a read in its hands is finished first); the
// stream is the caller's again.
void end_block_reader(block_reader& r);

// A sink over a stream open for writing, in blocks of `block` bytes; the
// patch seeks back on the stream and returns to its end.
formats::byte_sink sink_to_file(std::FILE* f, std::size_t block = formats::io_block_size);

// The thread that writes the full blocks of a sink over a stream while the
// run fills the next ones, so that the operating system's share of the
// writing is out of the run's way. The sink hands it each full block and
// takes an empty one back; up to writer_depth blocks wait in its hands, in
// order, so that a run that makes a burst of output (a batch of cells
// converted at once) goes on while they are written. Before any other use
// of the stream the sink waits until the thread has written what it holds.
// A failed write of the thread is the sink's failure from then on.
inline constexpr std::size_t writer_depth = 8;

struct block_writer {
    std::FILE* file = nullptr;
    // The blocks handed over, the oldest at `first`, `count` of them, then
    // the spare ones (empty until first used).
    std::array<std::vector<byte>, writer_depth> blocks;
    std::array<std::size_t, writer_depth> sizes{};  // bytes of each block to write
    std::size_t first = 0;
    std::size_t count = 0;
    bool failed = false;       // a write of the thread failed
    bool stopping = false;
    bool synchronous = false;  // no thread could be had: the blocks are written at once
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;        // started with the first full block

    block_writer() = default;
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;
    // Waits for the blocks in the thread's hands and ends the thread.
    ~block_writer();
};

// A sink over w.file whose full blocks, of `block` bytes, the thread of `w`
// writes; `w` outlives the sink's use.
formats::byte_sink sink_to_block_writer(block_writer& w, std::size_t block);

}  // namespace files
