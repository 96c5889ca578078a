// Byte-order loads and stores, a bounded reader over bytes in memory, and the
// buffered byte source and sink the streaming converters read and write with.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

using byte = std::uint8_t;
using bytes_view = std::span<const byte>;
using bytes_span = std::span<byte>;

// ---- fixed-order loads and stores (callers check bounds first) ----

constexpr std::uint16_t load_le16(const byte* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint16_t load_be16(const byte* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
constexpr std::uint32_t load_le32(const byte* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint64_t load_le64(const byte* p) {
    return static_cast<std::uint64_t>(load_le32(p)) | (static_cast<std::uint64_t>(load_le32(p + 4)) << 32);
}
constexpr void store_le16(byte* p, std::uint16_t v) {
    p[0] = static_cast<byte>(v);
    p[1] = static_cast<byte>(v >> 8);
}
constexpr void store_be16(byte* p, std::uint16_t v) {
    p[0] = static_cast<byte>(v >> 8);
    p[1] = static_cast<byte>(v);
}
constexpr void store_le32(byte* p, std::uint32_t v) {
    store_le16(p, static_cast<std::uint16_t>(v));
    store_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
constexpr void store_le64(byte* p, std::uint64_t v) {
    store_le32(p, static_cast<std::uint32_t>(v));
    store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// IEEE binary64 in little-endian byte order, the number of Lotus and Vemra files.
inline double load_le_double(const byte* p) {
    std::uint64_t bits = load_le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void store_le_double(byte* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    store_le64(p, bits);
}

// Span forms that refuse to touch bytes outside the span: they return false
// (and leave the output alone) when [offset, offset + width) is not inside.
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t width) {
    return offset <= size && width <= size - offset;
}
inline bool get_le16(bytes_view b, std::size_t offset, std::uint16_t& out) {
    if (!fits(b.size(), offset, 2)) return false;
    out = load_le16(b.data() + offset);
    return true;
}
inline bool get_be16(bytes_view b, std::size_t offset, std::uint16_t& out) {
    if (!fits(b.size(), offset, 2)) return false;
    out = load_be16(b.data() + offset);
    return true;
}
inline bool put_le16(bytes_span b, std::size_t offset, std::uint16_t v) {
    if (!fits(b.size(), offset, 2)) return false;
    store_le16(b.data() + offset, v);
    return true;
}
inline bool put_be16(bytes_span b, std::size_t offset, std::uint16_t v) {
    if (!fits(b.size(), offset, 2)) return false;
    store_be16(b.data() + offset, v);
    return true;
}

// ---- bounded reader over bytes in memory ----
// Every read is checked; a read past the end sets `failed`, returns zeros and
// leaves the position at the end, so a parser can test once after a group.
struct bounded_reader {
    bytes_view data;
    std::size_t pos = 0;
    bool failed = false;
};

inline std::size_t remaining(const bounded_reader& r) { return r.data.size() - r.pos; }

inline byte read_u8(bounded_reader& r) {
    if (r.pos >= r.data.size()) {
        r.failed = true;
        return 0;
    }
    return r.data[r.pos++];
}
inline std::uint16_t read_le16(bounded_reader& r) {
    if (!fits(r.data.size(), r.pos, 2)) {
        r.failed = true;
        r.pos = r.data.size();
        return 0;
    }
    std::uint16_t v = load_le16(r.data.data() + r.pos);
    r.pos += 2;
    return v;
}
inline std::uint16_t read_be16(bounded_reader& r) {
    if (!fits(r.data.size(), r.pos, 2)) {
        r.failed = true;
        r.pos = r.data.size();
        return 0;
    }
    std::uint16_t v = load_be16(r.data.data() + r.pos);
    r.pos += 2;
    return v;
}
inline double read_le_double(bounded_reader& r) {
    if (!fits(r.data.size(), r.pos, 8)) {
        r.failed = true;
        r.pos = r.data.size();
        return 0.0;
    }
    double v = load_le_double(r.data.data() + r.pos);
    r.pos += 8;
    return v;
}
// Copies n bytes out; on a short input copies nothing and fails.
inline bool read_bytes(bounded_reader& r, bytes_span out) {
    if (!fits(r.data.size(), r.pos, out.size())) {
        r.failed = true;
        r.pos = r.data.size();
        return false;
    }
    if (!out.empty()) std::memcpy(out.data(), r.data.data() + r.pos, out.size());
    r.pos += out.size();
    return true;
}
inline bool skip_bytes(bounded_reader& r, std::size_t n) {
    if (!fits(r.data.size(), r.pos, n)) {
        r.failed = true;
        r.pos = r.data.size();
        return false;
    }
    r.pos += n;
    return true;
}

// ---- buffered byte source: a file or bytes in memory, one forward pass ----
// Bytes in memory are handed out whole, or (for tests and the fuzz targets)
// in blocks of a chosen size, so that every read crosses the block edges a
// file read would: the refill, the words and records that straddle two
// blocks. A file is read through a hook its side supplies (files/byte_files),
// so that nothing here knows of the operating system.

struct byte_source;
// Reads up to `size` bytes of the input into `into` and returns how many:
// fewer only at the end of the input or when the read failed, which it then
// reports in s.read_error. s.refill_context is what it reads from.
using source_read_hook = std::size_t (*)(byte_source& s, byte* into, std::size_t size);

// Bytes kept free in front of each block a source_next_hook hands over, for
// the unread bytes of the block before it.
inline constexpr std::size_t carry_room = 1 << 16;

// The bytes of a block read ahead: four times the carry room (as large as
// the blocks the output is written in), so that a block changes hands
// seldom. Larger blocks were measured slower: the first is read before any
// cell is converted, and a batch of the converters' threads is at most one.
inline constexpr std::size_t read_ahead_block_size = 4 * carry_room;

// Swaps `block` for the next block of the input, read ahead: its bytes lie
// at [carry_room, carry_room + the count returned), the count fewer than
// read_ahead_block_size only at the end of the input or when the read failed (then
// reported in s.read_error). The `carried` bytes (at most carry_room, unread
// bytes of the old block) are placed just before them, at
// [carry_room - carried.size(), carry_room). s.refill_context is what it
// reads from.
using source_next_hook = std::size_t (*)(byte_source& s, std::vector<byte>& block, std::span<const byte> carried);

struct byte_source {
    source_read_hook refill = nullptr;  // reads the blocks when set ...
    source_next_hook next = nullptr;    // ... or swaps in blocks read ahead ...
    void* refill_context = nullptr;     // (what either reads from)
    bytes_view memory;               // ... else the bytes are these
    std::size_t memory_block = 0;    // bytes of memory per block; 0: all at once
    std::size_t memory_at = 0;       // where in memory the current block begins
    std::vector<byte> buffer;        // block buffer for the reads of the hook
    std::size_t pos = 0;             // next byte in the current block
    std::size_t len = 0;             // bytes in the current block
    bool at_end = false;             // no more blocks to read
    bool read_error = false;         // a read of the hook failed
    std::uint64_t consumed = 0;      // bytes handed out so far
};

constexpr std::size_t io_block_size = 1 << 16;

// A source whose blocks `refill` reads from `context`.
inline byte_source source_from_hook(source_read_hook refill, void* context) {
    byte_source s;
    s.refill = refill;
    s.refill_context = context;
    s.buffer.resize(io_block_size);
    return s;
}
// `block`: how many bytes each block holds (0 for the whole input at once).
inline byte_source source_from_memory(bytes_view bytes, std::size_t block = 0) {
    byte_source s;
    s.memory = bytes;
    s.memory_block = block;
    s.len = block == 0 ? bytes.size() : std::min(block, bytes.size());
    s.at_end = s.len == bytes.size();
    return s;
}

// A source whose blocks `next` swaps in, read ahead from `context`.
inline byte_source source_from_next_hook(source_next_hook next, void* context) {
    byte_source s;
    s.next = next;
    s.refill_context = context;
    return s;
}

// Whether the bytes are those of `memory` (else blocks of `buffer`).
inline bool source_in_memory(const byte_source& s) { return !s.refill && !s.next; }

inline const byte* source_block(const byte_source& s) {
    return source_in_memory(s) ? s.memory.data() + s.memory_at : s.buffer.data();
}

// The next block read ahead in place of the current one, whose unread bytes
// (fewer than carry_room) come first.
inline void source_swap_in(byte_source& s) {
    const std::size_t keep = s.len - s.pos;
    const std::size_t got = s.next(s, s.buffer, std::span<const byte>(s.buffer.data() + s.pos, keep));
    s.pos = carry_room - keep;
    s.len = carry_room + got;
    if (got < read_ahead_block_size) s.at_end = true;
}

// Refills the block when empty; false when the input is exhausted.
inline bool source_refill(byte_source& s) {
    if (s.pos < s.len) return true;
    if (s.at_end) return false;
    if (s.next) {
        s.pos = s.len;  // nothing is carried
        source_swap_in(s);
        return s.len > s.pos;
    }
    if (!s.refill) {
        s.memory_at += s.len;
        s.pos = 0;
        s.len = std::min(s.memory_block, s.memory.size() - s.memory_at);
        s.at_end = s.memory_at + s.len == s.memory.size();
        return s.len > 0;
    }
    s.len = s.refill(s, s.buffer.data(), s.buffer.size());
    s.pos = 0;
    if (s.len < s.buffer.size()) s.at_end = true;
    return s.len > 0;
}

// One byte; false at the end of the input.
inline bool source_get(byte_source& s, byte& out) {
    if (s.pos >= s.len && !source_refill(s)) return false;
    out = source_block(s)[s.pos++];
    ++s.consumed;
    return true;
}

// Up to out.size() bytes; returns how many were read (fewer only at the end).
inline std::size_t source_read(byte_source& s, bytes_span out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (s.pos >= s.len && !source_refill(s)) break;
        std::size_t n = std::min(out.size() - done, s.len - s.pos);
        std::memcpy(out.data() + done, source_block(s) + s.pos, n);
        s.pos += n;
        done += n;
    }
    s.consumed += done;
    return done;
}

// The unread bytes of the current block, refilled when it is empty; empty
// only at the end of the input. Nothing is consumed: source_advance does it.
inline bytes_view source_available(byte_source& s) {
    if (s.pos >= s.len && !source_refill(s)) return {};
    return bytes_view(source_block(s) + s.pos, s.len - s.pos);
}
inline void source_advance(byte_source& s, std::size_t n) {
    s.pos += n;
    s.consumed += n;
}

// The next n bytes (n at most io_block_size) where they lie in the block,
// consumed; the pointer holds until the next call on the source. Bytes that
// straddle two blocks are moved together first, so records are read in
// place without copying them out. nullptr when the input ends before n bytes
// (what there was is consumed).
inline const byte* source_take_slow(byte_source& s, std::size_t n);
inline const byte* source_take(byte_source& s, std::size_t n) {
    if (s.len - s.pos >= n) {  // the common case, kept small enough to be inlined
        const byte* p = source_block(s) + s.pos;
        s.pos += n;
        s.consumed += n;
        return p;
    }
    return source_take_slow(s, n);
}
// source_take when the block holds fewer than n bytes.
inline const byte* source_take_slow(byte_source& s, std::size_t n) {
    if (s.len - s.pos < n && source_in_memory(s)) {
        // Memory in blocks: the block grows to hold the n bytes, which lie
        // together in memory anyway.
        const std::size_t left = s.memory.size() - s.memory_at - s.pos;
        if (left < n) {
            s.consumed += left;
            s.memory_at = s.memory.size();
            s.pos = s.len = 0;
            s.at_end = true;
            return nullptr;
        }
        s.len = s.pos + n;
        s.at_end = s.memory_at + s.len == s.memory.size();
    }
    if (s.len - s.pos < n) {
        if (s.at_end || n > (s.next ? carry_room : s.buffer.size())) {
            s.consumed += s.len - s.pos;
            s.pos = s.len;
            return nullptr;
        }
        if (s.next) {
            while (s.len - s.pos < n && !s.at_end) source_swap_in(s);
            if (s.len - s.pos < n) {
                s.consumed += s.len - s.pos;
                s.pos = s.len;
                return nullptr;
            }
            const byte* p = s.buffer.data() + s.pos;
            s.pos += n;
            s.consumed += n;
            return p;
        }
        const std::size_t have = s.len - s.pos;
        if (have != 0) std::memmove(s.buffer.data(), s.buffer.data() + s.pos, have);
        s.pos = 0;
        s.len = have;
        while (s.len < n && !s.at_end) {
            const std::size_t want = s.buffer.size() - s.len;
            const std::size_t got = s.refill(s, s.buffer.data() + s.len, want);
            if (got < want) s.at_end = true;
            s.len += got;
        }
        if (s.len < n) {
            s.consumed += s.len;
            s.pos = s.len;
            return nullptr;
        }
    }
    const byte* p = source_block(s) + s.pos;
    s.pos += n;
    s.consumed += n;
    return p;
}

// Skips up to n bytes; returns how many were skipped.
inline std::uint64_t source_skip(byte_source& s, std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
        if (s.pos >= s.len && !source_refill(s)) break;
        std::uint64_t k = std::min<std::uint64_t>(n - done, s.len - s.pos);
        s.pos += static_cast<std::size_t>(k);
        done += k;
    }
    s.consumed += done;
    return done;
}

// ---- buffered byte sink: a file or a growing vector in memory ----

// What a sink over a file asks of the file's side (files/byte_files), each
// with the context the sink was made with; every one returns false when the
// system failed it. After a failure the sink calls none of them again: the
// failure is the sink's from then on, and what the file holds is not kept.
struct sink_hooks {
    // Writes `size` bytes at the end of the file, after every block handed
    // over before them (size 0: only waits for those).
    bool (*write)(void* context, const byte* bytes, std::size_t size);
    // Takes the full block, the first `size` bytes of `block`, to be
    // written after those before it, now or while the run fills the next;
    // it may swap `block` for an empty one of the same size to do so.
    bool (*hand_over)(void* context, std::vector<byte>& block, std::size_t size);
    // Rewrites `size` bytes at `offset` (written already, every block
    // before them written), then goes on at the end.
    bool (*patch)(void* context, std::uint64_t offset, const byte* bytes, std::size_t size);
    // Puts what was written in the hands of the system.
    bool (*finish)(void* context);
};

// Written in large blocks; `sink_patch` rewrites bytes already written at a
// fixed offset, the one seek back a streaming writer makes at its end.
struct byte_sink {
    const sink_hooks* file = nullptr;     // write through these when set ...
    void* file_context = nullptr;         // (what they write to)
    std::vector<byte>* memory = nullptr;  // ... else append here
    std::vector<byte> buffer;           // one block of pending bytes for the file
    std::size_t fill = 0;               // bytes of the block in use
    std::size_t memory_base = 0;        // bytes `memory` held before this sink began
    std::uint64_t written = 0;          // bytes accepted so far (the position)
    std::size_t room = 0;               // bytes of the last sink_room not yet committed
    bool failed = false;                // a write, seek or flush failed
};

// A sink over a file whose side the hooks are; its blocks hold `block` bytes.
inline byte_sink sink_to_hooks(const sink_hooks& hooks, void* context, std::size_t block = io_block_size) {
    byte_sink s;
    s.file = &hooks;
    s.file_context = context;
    s.buffer.resize(block);
    return s;
}
// Appends to `out` after the bytes it holds already; offsets of the sink
// (its position, sink_patch) count from where it began.
inline byte_sink sink_to_memory(std::vector<byte>& out) {
    byte_sink s;
    s.memory = &out;
    s.memory_base = out.size();
    return s;
}

inline void sink_write_file(byte_sink& s, const byte* p, std::size_t n) {
    if (!s.failed && !s.file->write(s.file_context, p, n)) s.failed = true;
}

inline void sink_flush(byte_sink& s) {
    if (!s.file || s.fill == 0) return;
    if (!s.failed && !s.file->hand_over(s.file_context, s.buffer, s.fill)) s.failed = true;
    s.fill = 0;
}

// Writes the pending bytes of a file sink here and now, after what was
// handed over: the last block of a run, and before a seek.
inline void sink_flush_here(byte_sink& s) {
    if (!s.file) return;
    sink_write_file(s, s.buffer.data(), s.fill);
    s.fill = 0;
}

// The rare paths of sink_write: bytes for memory, a block that is full.
inline void sink_write_slow(byte_sink& s, bytes_view bytes) {
    if (s.memory) {
        s.memory->insert(s.memory->end(), bytes.begin(), bytes.end());
        return;
    }
    if (!s.file) return;
    sink_flush(s);
    if (bytes.size() >= s.buffer.size()) return sink_write_file(s, bytes.data(), bytes.size());
    std::memcpy(s.buffer.data(), bytes.data(), bytes.size());
    s.fill = bytes.size();
}

inline void sink_write(byte_sink& s, bytes_view bytes) {
    s.written += bytes.size();
    if (s.file && bytes.size() <= s.buffer.size() - s.fill) {
        // Zero bytes from a null pointer are a valid piece; memcpy is not told of them.
        if (!bytes.empty()) std::memcpy(s.buffer.data() + s.fill, bytes.data(), bytes.size());
        s.fill += bytes.size();
        return;
    }
    sink_write_slow(s, bytes);
}

// Room for the next n bytes of the output, to be filled in place by the
// caller before anything else is written; counted as written. nullptr when
// the sink cannot give them in one piece (a piece larger than a block, or
// a sink that only counts): sink_write them then.
inline byte* sink_claim(byte_sink& s, std::size_t n) {
    if (s.file) {
        if (n > s.buffer.size()) return nullptr;
        if (n > s.buffer.size() - s.fill) sink_flush(s);
        byte* p = s.buffer.data() + s.fill;
        s.fill += n;
        s.written += n;
        return p;
    }
    if (!s.memory) return nullptr;
    const std::size_t old = s.memory->size();
    s.memory->resize(old + n);
    s.written += n;
    return s.memory->data() + old;
}

// Room for up to n bytes of the output, to be filled in place when their
// count is known only as they are made; sink_commit then says how many of
// them (at most n) are written, before anything else is written. nullptr
// as sink_claim gives it.
inline byte* sink_room(byte_sink& s, std::size_t n) {
    if (s.file) {
        if (n > s.buffer.size()) return nullptr;
        if (n > s.buffer.size() - s.fill) sink_flush(s);
        s.room = n;
        return s.buffer.data() + s.fill;
    }
    if (!s.memory) return nullptr;
    const std::size_t old = s.memory->size();
    s.memory->resize(old + n);
    s.room = n;
    return s.memory->data() + old;
}
inline void sink_commit(byte_sink& s, std::size_t k) {
    if (s.file)
        s.fill += k;
    else
        s.memory->resize(s.memory->size() - s.room + k);
    s.room = 0;
    s.written += k;
}

inline void sink_put(byte_sink& s, byte b) { sink_write(s, bytes_view(&b, 1)); }

inline void sink_put_le16(byte_sink& s, std::uint16_t v) {
    std::array<byte, 2> b{};
    store_le16(b.data(), v);
    sink_write(s, b);
}

inline void sink_put_le_double(byte_sink& s, double d) {
    std::array<byte, 8> b{};
    store_le_double(b.data(), d);
    sink_write(s, b);
}

// Rewrites bytes at `offset` (already written); the sink's position is kept.
inline void sink_patch(byte_sink& s, std::uint64_t offset, bytes_view bytes) {
    if (offset + bytes.size() > s.written) {
        s.failed = true;
        return;
    }
    if (s.memory) {
        std::memcpy(s.memory->data() + s.memory_base + offset, bytes.data(), bytes.size());
        return;
    }
    if (!s.file) return;
    sink_flush_here(s);
    if (s.failed) return;
    if (!s.file->patch(s.file_context, offset, bytes.data(), bytes.size())) s.failed = true;
}

// Hands everything to the operating system; false when any write failed.
inline bool sink_finish(byte_sink& s) {
    sink_flush_here(s);
    if (s.file && !s.failed && !s.file->finish(s.file_context)) s.failed = true;
    return !s.failed;
}

}  // namespace formats
