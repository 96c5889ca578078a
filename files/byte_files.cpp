#include "files/byte_files.hpp"

#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace files {

namespace {

std::size_t read_stream(formats::byte_source& s, byte* into, std::size_t size) {
    auto* f = static_cast<std::FILE*>(s.refill_context);
    const std::size_t got = std::fread(into, 1, size, f);
    if (got < size && std::ferror(f)) s.read_error = true;
    return got;
}

bool write_stream(std::FILE* f, const byte* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, f) == size;
}

bool patch_stream(std::FILE* f, std::uint64_t offset, const byte* bytes, std::size_t size) {
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && write_stream(f, bytes, size) &&
           std::fseek(f, 0, SEEK_END) == 0;
}

// ---- a source whose blocks a thread reads ahead ----

// Reads a block of the stream at carry_room in `block`: how many bytes,
// and whether the read failed.
std::size_t read_block(std::FILE* f, std::vector<byte>& block, bool& failed) {
    block.resize(formats::carry_room + formats::read_ahead_block_size);
    const std::size_t got = std::fread(block.data() + formats::carry_room, 1, formats::read_ahead_block_size, f);
    failed = got < formats::read_ahead_block_size && std::ferror(f);
    return got;
}

// The thread: the next block each time one is wanted, until it is told to
// stop.
void read_blocks(block_reader& r) {
    std::unique_lock hold(r.lock);
    for (;;) {
        r.changed.wait(hold, [&r] { return r.wanted || r.stopping; });
        if (r.stopping) return;
        r.wanted = false;
        hold.unlock();
        bool failed = false;
        const std::size_t got = read_block(r.file, r.block, failed);
        hold.lock();
        r.got = got;
        r.failed = failed;
        r.ready = true;
        r.changed.notify_all();
    }
}

// Puts the carried bytes just before the block's own.
void place_carried(std::vector<byte>& block, std::span<const byte> carried) {
    if (!carried.empty())
        std::memmove(block.data() + formats::carry_room - carried.size(), carried.data(), carried.size());
}

std::size_t reader_next(formats::byte_source& s, std::vector<byte>& block, std::span<const byte> carried) {
    auto& r = *static_cast<block_reader*>(s.refill_context);
    std::size_t got = 0;
    bool failed = false;
    if (!r.thread.joinable()) {
        // The first block, or every block when no thread could be had: read
        // here, into the block itself (the carried bytes lie in it).
        if (block.size() < formats::carry_room + formats::read_ahead_block_size) {
            std::vector<byte> fresh(formats::carry_room + formats::read_ahead_block_size);
            place_carried(fresh, carried);
            block.swap(fresh);
        } else {
            place_carried(block, carried);
        }
        got = read_block(r.file, block, failed);
        if (failed) s.read_error = true;
        if (got == formats::read_ahead_block_size && !r.synchronous) {
            try {
                r.block.resize(formats::carry_room + formats::read_ahead_block_size);
                r.wanted = true;
                r.thread = std::thread(read_blocks, std::ref(r));
            } catch (...) {  // no memory for the second block, or no thread
                r.wanted = false;
                r.synchronous = true;
            }
        }
        return got;
    }
    std::unique_lock hold(r.lock);
    r.changed.wait(hold, [&r] { return r.ready; });
    r.ready = false;
    got = r.got;
    failed = r.failed;
    place_carried(r.block, carried);
    block.swap(r.block);
    if (got == formats::read_ahead_block_size) {
        r.wanted = true;  // the next one, into the block just used up
        hold.unlock();
        r.changed.notify_all();
    }
    if (failed) s.read_error = true;
    return got;
}

// ---- a sink straight over the stream ----

bool file_write(void* context, const byte* bytes, std::size_t size) {
    return write_stream(static_cast<std::FILE*>(context), bytes, size);
}
bool file_hand_over(void* context, std::vector<byte>& block, std::size_t size) {
    return write_stream(static_cast<std::FILE*>(context), block.data(), size);
}
bool file_patch(void* context, std::uint64_t offset, const byte* bytes, std::size_t size) {
    return patch_stream(static_cast<std::FILE*>(context), offset, bytes, size);
}
bool file_finish(void* context) { return std::fflush(static_cast<std::FILE*>(context)) == 0; }

constexpr formats::sink_hooks stream_hooks{file_write, file_hand_over, file_patch, file_finish};

// ---- a sink whose full blocks a thread writes ----

// Has the system begin to put what the stream has written on the disk, and
// returns at once: the pages are on their way while the run goes on, not
// all left for the file's close or rename to send.
void start_writeback(std::FILE* f) {
#if defined(__linux__)
    ::sync_file_range(fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

// The thread: each block handed to it, written whole and in order, until it
// is told to stop with nothing in hand.
void write_blocks(block_writer& w) {
    std::unique_lock hold(w.lock);
    for (;;) {
        w.changed.wait(hold, [&w] { return w.count != 0 || w.stopping; });
        if (w.count == 0) return;
        const std::vector<byte>& block = w.blocks[w.first];  // the sink leaves it alone while counted
        const std::size_t n = w.sizes[w.first];
        hold.unlock();
        const bool written = !w.failed && write_stream(w.file, block.data(), n);
        if (written) start_writeback(w.file);
        hold.lock();
        if (!written) w.failed = true;
        w.first = (w.first + 1) % writer_depth;
        --w.count;
        w.changed.notify_all();
    }
}

// Waits until the thread holds no block; false when one of its writes failed.
bool wait_for_writer(block_writer& w) {
    if (!w.thread.joinable()) return true;
    std::unique_lock hold(w.lock);
    w.changed.wait(hold, [&w] { return w.count == 0; });
    return !w.failed;
}

bool writer_write(void* context, const byte* bytes, std::size_t size) {
    auto& w = *static_cast<block_writer*>(context);
    return wait_for_writer(w) && write_stream(w.file, bytes, size);
}

bool writer_hand_over(void* context, std::vector<byte>& block, std::size_t size) {
    auto& w = *static_cast<block_writer*>(context);
    if (!w.thread.joinable() && !w.synchronous) {
        try {
            w.thread = std::thread(write_blocks, std::ref(w));
        } catch (...) {  // no thread
            w.synchronous = true;
        }
    }
    if (w.synchronous) return write_stream(w.file, block.data(), size);
    std::unique_lock hold(w.lock);
    w.changed.wait(hold, [&w] { return w.count < writer_depth; });
    if (w.failed) return false;  // nothing more is written after a failure
    const std::size_t slot = (w.first + w.count) % writer_depth;
    std::vector<byte>& spare = w.blocks[slot];
    if (spare.size() != block.size()) {
        // A slot's first use: its block is made here, once.
        hold.unlock();
        try {
            spare.resize(block.size());
        } catch (...) {  // no memory for it: this block is written at once
            spare.clear();
            hold.lock();
            w.changed.wait(hold, [&w] { return w.count == 0; });
            if (w.failed) return false;
            hold.unlock();
            return write_stream(w.file, block.data(), size);
        }
        hold.lock();
    }
    block.swap(spare);
    w.sizes[slot] = size;
    ++w.count;
    hold.unlock();
    w.changed.notify_all();
    return true;
}

bool writer_patch(void* context, std::uint64_t offset, const byte* bytes, std::size_t size) {
    auto& w = *static_cast<block_writer*>(context);
    return wait_for_writer(w) && patch_stream(w.file, offset, bytes, size);
}

bool writer_finish(void* context) {
    auto& w = *static_cast<block_writer*>(context);
    return wait_for_writer(w) && std::fflush(w.file) == 0;
}

constexpr formats::sink_hooks writer_hooks{writer_write, writer_hand_over, writer_patch, writer_finish};

}  // namespace

formats::byte_source source_from_file(std::FILE* f) { return formats::source_from_hook(read_stream, f); }

formats::byte_sink sink_to_file(std::FILE* f, std::size_t block) { return formats::sink_to_hooks(stream_hooks, f, block); }

formats::byte_source source_from_block_reader(block_reader& r) {
    return formats::source_from_next_hook(reader_next, &r);
}

void end_block_reader(block_reader& r) {
    if (!r.thread.joinable()) return;
    {
        std::lock_guard hold(r.lock);
        r.stopping = true;
    }
    r.changed.notify_all();
    r.thread.join();
}

block_reader::~block_reader() { end_block_reader(*this); }

block_writer::~block_writer() {
    if (!thread.joinable()) return;
    {
        std::lock_guard hold(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

formats::byte_sink sink_to_block_writer(block_writer& w, std::size_t block) {
    return formats::sink_to_hooks(writer_hooks, &w, block);
}

}  // namespace files
