// The zip container a workbook is packed in, written as it goes: each
// entry's local header, its data (deflated, or stored as it is), then a data
// descriptor with its CRC-32 and sizes, and at the end the central directory
// and its end record. Nothing is sought back, so the container goes to a
// sink block by block; only the directory's few records are kept.
//
// Entries are deflated where the build has zlib (SHEETDUMP_DEFLATE), stored
// elsewhere (the browser build). A deflated entry's data is cut in pieces
// of 256 KiB, each deflated on a thread of its own with the 32 KiB before
// it as its dictionary and ended on a byte (a sync flush), the last with the
// stream's final block: the pieces one after another are one deflate stream,
// as one thread would have made it but for where the blocks end. A few
// pieces are in hand at a time, handed on in order.
//
// A caller that writes many containers keeps a zip_scratch for them: the
// blocks, the deflate states (reset between entries) and the entries that
// repeat from one container to the next (deflated once) are made once.
//
// Every entry carries the same time stamp (1 January 1980, the earliest a
// zip holds), so the same workbook gives the same bytes. Offsets and sizes are the 32-bit fields of the classic
// records: a container past 4 GiB less one byte is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheetdump/chunks.hpp"

namespace sheetdump {

enum class zip_packing : std::uint8_t { stored, deflated };

// True when this build can deflate (it has zlib).
bool zip_deflate_available();

// The CRC-32 of zip (the polynomial 0xEDB88320, reflected), carried on from
// `crc` (0 to begin).
std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data);

// The records of a zip, by their signatures and fixed sizes.
namespace zip {
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_size = 30;
constexpr std::uint32_t descriptor_signature = 0x08074b50;
constexpr std::size_t descriptor_size = 16;
constexpr std::uint32_t entry_signature = 0x02014b50;
constexpr std::size_t entry_size = 46;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t end_size = 22;
constexpr std::uint16_t method_stored = 0, method_deflated = 8;
constexpr std::uint16_t version_needed = 20;          // 2.0: deflate, data descriptors
constexpr std::uint16_t flag_data_descriptor = 0x0008;  // sizes and CRC follow the data
constexpr std::uint16_t dos_time = 0, dos_date = 0x0021;  // 1980-01-01 00:00:00
constexpr std::uint64_t most_bytes = 0xFFFFFFFF;
}  // namespace zip

struct zip_entry_record {
    std::string name;
    std::uint16_t method = zip::method_stored;
    std::uint32_t crc = 0, packed = 0, size = 0, offset = 0;
};

struct zip_piece;    // a piece of an entry being deflated, where the build has zlib
struct zip_streams;  // deflate states kept for the next entry, where the build has zlib

// An entry's data as it is packed: its deflated bytes and its CRC-32, at
// the level it was deflated at, and when the scratch last took it.
struct zip_packed {
    std::string data, packed;
    std::uint32_t crc = 0;
    int level = 0;
    std::uint64_t last_used = 0;
};

// What a zip writer keeps from one container to the next, so that a run of
// many small workbooks makes its buffers and deflate states once: the block
// being handed on, the entry's data not yet in a piece and its window, the
// deflate states of entries deflated here and now (one for each size of
// window, reset between entries), and the entries that repeat from one
// container to the next, packed once (zip_repeated_entry).
struct zip_scratch {
    std::string out{}, piece{}, window{}, packed{};
    std::unique_ptr<zip_streams> streams;
    std::vector<zip_packed> repeated{};
    std::uint64_t uses = 0;  // repeated entries asked for so far

    zip_scratch();
    ~zip_scratch();
    zip_scratch(zip_scratch&&) noexcept;
    zip_scratch& operator=(zip_scratch&&) noexcept;
};

struct zip_writer {
    const chunk_sink& sink;
    zip_packing packing = zip_packing::deflated;
    int level = 1;  // zlib's level: 1 packs fast
    std::unique_ptr<zip_scratch> own_scratch;  // when the caller keeps none
    zip_scratch& scratch;
    std::string& out;                  // bytes not yet handed on
    std::uint64_t offset = 0;          // bytes of the container so far
    std::vector<zip_entry_record> entries{};
    // The entry being written.
    std::uint32_t crc = 0;
    std::uint64_t packed = 0, size = 0;
    bool open = false;
    bool too_large = false;  // past what the 32-bit records hold
    std::string& piece;      // data of the entry not yet in a piece
    std::string& window;     // the 32 KiB before it: its dictionary
    std::vector<std::unique_ptr<zip_piece>> pieces;  // in hand, oldest first

    zip_writer(const chunk_sink& to, zip_packing p);
    // With the caller's scratch, kept for the next container.
    zip_writer(const chunk_sink& to, zip_packing p, zip_scratch& kept);
    ~zip_writer();
    zip_writer(const zip_writer&) = delete;
    zip_writer& operator=(const zip_writer&) = delete;
};

// The size of the pieces an entry is deflated in, and how many are in hand
// at most.
constexpr std::size_t zip_piece_size = 256 * 1024;
unsigned zip_pieces_in_hand();

// Begins the entry `name` (ASCII); its data follows through zip_put.
void zip_begin(zip_writer& z, std::string_view name);
void zip_put(zip_writer& z, std::string_view data);
void zip_end(zip_writer& z);
// The same for an entry whose data is at hand whole.
void zip_entry(zip_writer& z, std::string_view name, std::string_view data);
// The same for an entry whose data is likely the same as in an earlier
// container of the scratch (a part every workbook has): deflated once and
// its bytes taken again, the same bytes zip_entry makes. Only entries of at
// most zip_repeated_most bytes are kept, so that a scratch holds little.
constexpr std::size_t zip_repeated_most = 16 * 1024;
void zip_repeated_entry(zip_writer& z, std::string_view name, std::string_view data);
// The directory and its end record, and every byte handed on. False when
// the container is too large for its records (it is then not whole).
bool zip_finish(zip_writer& z);

}  // namespace sheetdump
