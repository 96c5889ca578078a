#include "sheetdump/zip_container.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <bit>
#include <thread>

#include "formats/bytes.hpp"

#if SHEETDUMP_DEFLATE
#include <zlib.h>
#endif

namespace sheetdump {

using formats::byte;
using formats::store_le16;
using formats::store_le32;

unsigned zip_pieces_in_hand() {
    // Asked of the system once: each asking reads a file of it.
    static const unsigned pieces = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    return pieces;
}

#if SHEETDUMP_DEFLATE

bool zip_deflate_available() { return true; }

std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data) {
    // zlib takes at most a uInt at a time.
    while (!data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
        data.remove_prefix(n);
    }
    return crc;
}

// What a piece takes of the data before it: deflate's window.
constexpr std::size_t window_size = 32 * 1024;

struct zip_piece {
    std::string data, dictionary, packed;
    bool last = false;
    int level = 1;
    std::uint32_t crc = 0;
    std::thread thread;
};

namespace {

// Raw deflate (a zip has no zlib header): a window of 32 KiB, or, for an
// entry that is one small piece (every part of a small workbook), a window
// and hash as small as the piece: deflate's set-up clears its whole hash
// table, which would cost more than the piece itself.
constexpr int least_window_bits = 9;
int window_bits_of(std::size_t size, bool whole_entry) {
    return whole_entry ? std::clamp(static_cast<int>(std::bit_width(size)), least_window_bits, MAX_WBITS) : MAX_WBITS;
}
int memory_level_of(int window_bits) { return std::clamp(window_bits - 7, 1, 8); }

bool start_stream(z_stream& z, int level, int window_bits) {
    z = z_stream{};
    return deflateInit2(&z, level, Z_DEFLATED, -window_bits, memory_level_of(window_bits), Z_DEFAULT_STRATEGY) == Z_OK;
}

// Deflates `data` (at most zip_piece_size bytes) into `packed` with a
// stream just begun: with the bytes before it as its dictionary, ended on a
// byte boundary, or with the final block.
void deflate_into(z_stream& z, std::string_view data, std::string_view dictionary, bool last, std::string& packed) {
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // Room for what most pieces take, made larger when a piece needs it.
    packed.resize(data.size() / 2 + 64);
    std::size_t made = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(packed.data() + made);
        z.avail_out = static_cast<uInt>(packed.size() - made);
        const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        made = packed.size() - z.avail_out;
        const bool done = last ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0;
        if (done || (status != Z_OK && status != Z_BUF_ERROR)) break;
        packed.resize(packed.size() * 2);
    }
    packed.resize(made);
}

// Deflates a piece on a stream of its own (a piece deflated on a thread).
void deflate_piece(zip_piece& p) {
    p.crc = zip_crc32(0, p.data);
    z_stream z;
    if (!start_stream(z, p.level, window_bits_of(p.data.size(), p.dictionary.empty() && p.last))) return;
    deflate_into(z, p.data, p.dictionary, p.last, p.packed);
    deflateEnd(&z);
}

}  // namespace

// The deflate states of a scratch, one for each size of window, begun when
// first needed and reset between entries: a reset clears only the hash
// table, which is as small as the window. Held through a pointer, never
// moved: zlib's state points back at its stream.
struct zip_streams {
    static constexpr int kinds = MAX_WBITS - least_window_bits + 1;
    std::array<z_stream, kinds> streams{};
    std::array<int, kinds> levels{};  // 0: not begun
    zip_streams() = default;
    zip_streams(const zip_streams&) = delete;
    zip_streams& operator=(const zip_streams&) = delete;
    ~zip_streams() {
        for (int k = 0; k < kinds; ++k)
            if (levels[k]) deflateEnd(&streams[k]);
    }
};

namespace {

// A stream of the scratch for a window of `window_bits` at `level`, ready
// for an entry's data; null when zlib has no memory for it.
z_stream* ready_stream(zip_scratch& s, int level, int window_bits) {
    if (!s.streams) s.streams = std::make_unique<zip_streams>();
    zip_streams& all = *s.streams;
    const int k = window_bits - least_window_bits;
    z_stream& z = all.streams[k];
    if (all.levels[k] == level) {
        deflateReset(&z);
        return &z;
    }
    if (all.levels[k]) deflateEnd(&z);
    all.levels[k] = 0;
    if (!start_stream(z, level, window_bits)) return nullptr;
    all.levels[k] = level;
    return &z;
}

// Deflates the data of a piece here and now, on a stream of the scratch:
// the same bytes deflate_piece makes.
void deflate_here(zip_scratch& s, int level, std::string_view data, std::string_view dictionary, bool last,
                  std::string& packed, std::uint32_t& crc) {
    crc = zip_crc32(0, data);
    packed.clear();
    if (z_stream* z = ready_stream(s, level, window_bits_of(data.size(), dictionary.empty() && last)))
        deflate_into(*z, data, dictionary, last, packed);
}

}  // namespace

#else

bool zip_deflate_available() { return false; }

namespace {

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}();

}  // namespace

std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data) {
    crc = ~crc;
    for (const char ch : data) crc = crc_table[(crc ^ static_cast<byte>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

struct zip_piece {};
struct zip_streams {};

#endif

zip_scratch::zip_scratch() = default;
zip_scratch::~zip_scratch() = default;
zip_scratch::zip_scratch(zip_scratch&&) noexcept = default;
zip_scratch& zip_scratch::operator=(zip_scratch&&) noexcept = default;

zip_writer::zip_writer(const chunk_sink& to, zip_packing p)
    : sink(to), packing(p), own_scratch(std::make_unique<zip_scratch>()), scratch(*own_scratch), out(scratch.out),
      piece(scratch.piece), window(scratch.window) {
    out = output_block();
}

zip_writer::zip_writer(const chunk_sink& to, zip_packing p, zip_scratch& kept)
    : sink(to), packing(p), scratch(kept), out(scratch.out), piece(scratch.piece), window(scratch.window) {
    if (out.capacity() < block_size) out = output_block();
    out.clear();
    piece.clear();
    window.clear();
}

zip_writer::~zip_writer() {
#if SHEETDUMP_DEFLATE
    for (auto& p : pieces)
        if (p->thread.joinable()) p->thread.join();
#endif
}

namespace {

// Appends a record of `n` bytes, filled in place by `fill`.
template <class Fill>
void put_record(zip_writer& z, std::size_t n, Fill&& fill) {
    const std::size_t at = z.out.size();
    z.out.resize(at + n);
    fill(reinterpret_cast<byte*>(z.out.data() + at));
    z.offset += n;
}

void put_bytes(zip_writer& z, std::string_view data) {
    z.out.append(data);
    z.offset += data.size();
    pass_on_full(z.out, z.sink);
}

std::uint16_t method_of(const zip_writer& z) {
    return z.packing == zip_packing::deflated && zip_deflate_available() ? zip::method_deflated : zip::method_stored;
}

// The entry's descriptor, once its data is handed on.
void close_entry(zip_writer& z) {
    zip_entry_record& e = z.entries.back();
    if (z.size > zip::most_bytes || z.packed > zip::most_bytes) z.too_large = true;
    e.crc = z.crc;
    e.packed = static_cast<std::uint32_t>(z.packed);
    e.size = static_cast<std::uint32_t>(z.size);
    put_record(z, zip::descriptor_size, [&](byte* p) {
        store_le32(p, zip::descriptor_signature);
        store_le32(p + 4, e.crc);
        store_le32(p + 8, e.packed);
        store_le32(p + 12, e.size);
    });
    z.open = false;
    pass_on_full(z.out, z.sink);
}

#if SHEETDUMP_DEFLATE
// Hands on the oldest piece in hand, once it is deflated.
void hand_on_oldest(zip_writer& z) {
    zip_piece& p = *z.pieces.front();
    if (p.thread.joinable()) p.thread.join();
    z.crc = static_cast<std::uint32_t>(crc32_combine(z.crc, p.crc, static_cast<z_off_t>(p.data.size())));
    z.packed += p.packed.size();
    put_bytes(z, p.packed);
    z.pieces.erase(z.pieces.begin());
}

// Puts the data gathered in a piece of its own, deflated on a thread.
void start_piece(zip_writer& z, bool last) {
    if (last && z.pieces.empty()) {
        // An entry of one piece (every part of a small workbook): nothing
        // would be deflated meanwhile, so a thread would only cost its
        // start; it is deflated here, on the scratch's stream.
        deflate_here(z.scratch, z.level, z.piece, z.window, true, z.scratch.packed, z.crc);
        z.packed += z.scratch.packed.size();
        put_bytes(z, z.scratch.packed);
        z.piece.clear();
        return;
    }
    auto p = std::make_unique<zip_piece>();
    p->data = std::move(z.piece);
    p->dictionary = z.window;
    p->last = last;
    p->level = z.level;
    if (p->data.size() >= window_size) {
        z.window.assign(p->data, p->data.size() - window_size);
    } else {
        z.window += p->data;
        if (z.window.size() > window_size) z.window.erase(0, z.window.size() - window_size);
    }
    z.piece = std::string();
    try {
        p->thread = std::thread(deflate_piece, std::ref(*p));
    } catch (const std::system_error&) {
        deflate_piece(*p);  // no thread to be had: here and now
    }
    z.pieces.push_back(std::move(p));
    while (z.pieces.size() >= zip_pieces_in_hand()) hand_on_oldest(z);
}

// How many entries a scratch keeps packed for zip_repeated_entry: the
// fixed parts of a workbook and a few of its styles and workbook parts.
constexpr std::size_t repeated_kept = 16;

// The packed bytes of `data` as zip_entry makes them, from the scratch or
// deflated now and kept there in place of the entry used longest ago; null
// when deflate has no memory.
const zip_packed* packed_once(zip_writer& z, std::string_view data) {
    zip_scratch& s = z.scratch;
    ++s.uses;
    for (zip_packed& p : s.repeated)
        if (p.level == z.level && p.data == data) {
            p.last_used = s.uses;
            return &p;
        }
    zip_packed made{std::string(data), {}, 0, z.level, s.uses};
    deflate_here(s, z.level, data, {}, true, made.packed, made.crc);
    if (made.packed.empty()) return nullptr;
    if (s.repeated.size() < repeated_kept) return &s.repeated.emplace_back(std::move(made));
    zip_packed& oldest = *std::min_element(s.repeated.begin(), s.repeated.end(),
                                           [](const zip_packed& a, const zip_packed& b) { return a.last_used < b.last_used; });
    oldest = std::move(made);
    return &oldest;
}
#endif

}  // namespace

void zip_begin(zip_writer& z, std::string_view name) {
    zip_entry_record e;
    e.name = name;
    e.method = method_of(z);
    e.offset = static_cast<std::uint32_t>(z.offset);
    if (z.offset > zip::most_bytes) z.too_large = true;
    put_record(z, zip::local_size, [&](byte* p) {
        store_le32(p, zip::local_signature);
        store_le16(p + 4, zip::version_needed);
        store_le16(p + 6, zip::flag_data_descriptor);
        store_le16(p + 8, e.method);
        store_le16(p + 10, zip::dos_time);
        store_le16(p + 12, zip::dos_date);
        store_le32(p + 14, 0);  // CRC-32, packed and unpacked sizes: in the descriptor
        store_le32(p + 18, 0);
        store_le32(p + 22, 0);
        store_le16(p + 26, static_cast<std::uint16_t>(name.size()));
        store_le16(p + 28, 0);  // no extra field
    });
    put_bytes(z, name);
    z.entries.push_back(std::move(e));
    z.crc = 0;
    z.packed = z.size = 0;
    z.open = true;
    z.piece.clear();
    z.window.clear();
}

void zip_put(zip_writer& z, std::string_view data) {
    if (data.empty()) return;
    z.size += data.size();
#if SHEETDUMP_DEFLATE
    if (z.entries.back().method == zip::method_deflated) {
        while (!data.empty()) {
            // A part grows its piece as it needs; a large one takes a whole piece at once.
            if (z.piece.empty() && data.size() >= zip_piece_size) z.piece.reserve(zip_piece_size);
            const std::size_t n = std::min(data.size(), zip_piece_size - z.piece.size());
            z.piece.append(data.substr(0, n));
            data.remove_prefix(n);
            if (z.piece.size() == zip_piece_size) start_piece(z, false);
        }
        return;
    }
#endif
    z.crc = zip_crc32(z.crc, data);
    z.packed += data.size();
    put_bytes(z, data);
}

void zip_end(zip_writer& z) {
#if SHEETDUMP_DEFLATE
    if (z.entries.back().method == zip::method_deflated) {
        start_piece(z, true);
        while (!z.pieces.empty()) hand_on_oldest(z);
    }
#endif
    close_entry(z);
}

void zip_entry(zip_writer& z, std::string_view name, std::string_view data) {
    zip_begin(z, name);
    zip_put(z, data);
    zip_end(z);
}

void zip_repeated_entry(zip_writer& z, std::string_view name, std::string_view data) {
#if SHEETDUMP_DEFLATE
    // One piece, as zip_entry deflates it.
    static_assert(zip_repeated_most < zip_piece_size);
    if (method_of(z) == zip::method_deflated && data.size() <= zip_repeated_most) {
        if (const zip_packed* p = packed_once(z, data)) {
            zip_begin(z, name);
            z.size = data.size();
            z.crc = p->crc;
            z.packed = p->packed.size();
            put_bytes(z, p->packed);
            close_entry(z);
            return;
        }
    }
#endif
    zip_entry(z, name, data);
}

bool zip_finish(zip_writer& z) {
    const std::uint64_t directory_at = z.offset;
    for (const zip_entry_record& e : z.entries) {
        put_record(z, zip::entry_size, [&](byte* p) {
            store_le32(p, zip::entry_signature);
            store_le16(p + 4, zip::version_needed);  // made by: MS-DOS attributes, 2.0
            store_le16(p + 6, zip::version_needed);
            store_le16(p + 8, zip::flag_data_descriptor);
            store_le16(p + 10, e.method);
            store_le16(p + 12, zip::dos_time);
            store_le16(p + 14, zip::dos_date);
            store_le32(p + 16, e.crc);
            store_le32(p + 20, e.packed);
            store_le32(p + 24, e.size);
            store_le16(p + 28, static_cast<std::uint16_t>(e.name.size()));
            store_le16(p + 30, 0);  // extra field
            store_le16(p + 32, 0);  // comment
            store_le16(p + 34, 0);  // disk
            store_le16(p + 36, 0);  // internal attributes
            store_le32(p + 38, 0);  // external attributes
            store_le32(p + 42, e.offset);
        });
        put_bytes(z, e.name);
    }
    const std::uint64_t directory_size = z.offset - directory_at;
    if (z.offset > zip::most_bytes || z.entries.size() > 0xFFFF) z.too_large = true;
    put_record(z, zip::end_size, [&](byte* p) {
        store_le32(p, zip::end_signature);
        store_le16(p + 4, 0);  // this disk
        store_le16(p + 6, 0);  // the directory's disk
        store_le16(p + 8, static_cast<std::uint16_t>(z.entries.size()));
        store_le16(p + 10, static_cast<std::uint16_t>(z.entries.size()));
        store_le32(p + 12, static_cast<std::uint32_t>(directory_size));
        store_le32(p + 16, static_cast<std::uint32_t>(directory_at));
        store_le16(p + 20, 0);  // no comment
    });
    pass_on_rest(z.out, z.sink);
    return !z.too_large;
}

}  // namespace sheetdump
