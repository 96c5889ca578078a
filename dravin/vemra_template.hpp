// The empty Vemra sheet every Pryne import starts from: 848 bytes with the
// sixteen one-byte sections of the options block, text sections 1 to 10,
// the range name "All", the tag, the four range attribute tables and an
// empty cell list. Its pointer words are stored as positions, P1 and P0 as
// the file offsets just past the end record and one more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "formats/bytes.hpp"
#include "formats/vemra_file.hpp"

namespace dravin {

inline constexpr std::size_t vemra_template_size = 848;

// P0..P19 as the template stores them.
inline constexpr std::array<std::uint16_t, formats::vemra::pointer_count> template_pointer_words = {
    0x0351, 0x0350, 0x0322, 0x0322, 0x031A, 0x0312, 0x030A, 0x0302, 0x02FC, 0x02ED,
    0x02EC, 0x02EB, 0x02EA, 0x02E9, 0x02E8, 0x02E7, 0x02DF, 0x02A9, 0x02A1, 0x02A0,
};

namespace template_detail {

using formats::byte;
using image_848 = std::array<byte, vemra_template_size>;

constexpr void put(image_848& t, std::size_t at, std::initializer_list<byte> bytes) {
    for (byte b : bytes) t[at++] = b;
}
constexpr void repeat(image_848& t, std::size_t from, std::size_t to, std::initializer_list<byte> group) {
    for (std::size_t at = from; at <= to;)
        for (byte b : group) t[at++] = b;
}

constexpr image_848 make_vemra_template() {
    namespace v = formats::vemra;
    image_848 t{};
    for (std::size_t i = 0; i < v::signature.size(); ++i) t[i] = v::signature[i];                      // 0-31
    for (std::size_t k = 0; k < v::pointer_count; ++k)
        formats::store_le16(&t[v::pointer_offset(k)], template_pointer_words[k]);                      // 32-71
    put(t, 72, {0x00, 0x00, 0x02, 0x40, 0x00});                                                        // sheet block
    put(t, 81, {0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00});                         // title settings
    t[91] = 0x0A;                                                                                      // default width
    repeat(t, 92, 345, {0xFF});                                                                        // widths 1..254
    put(t, 346, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00});                                                 // print block
    put(t, 360, {0x4F, 0x42, 0x03, 0x03, 0x04, 0x01, 0x00, 0x00});                                     // margins
    t[378] = 0x01;
    t[505] = 0x90;
    put(t, 506, {0x90, 0xF3, 0x90, 0xF3});                                                             // options block
    repeat(t, 510, 525, {0x00, 0x01});
    repeat(t, 527, 550, {0x01, 0x00, 0x01, 0x00});                                                     // six addresses
    put(t, 551, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00});                               // words, recalc, iterations
    put(t, 569, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});                                     // 1.0
    put(t, 578, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});                                     // 1.0
    for (std::size_t k = 0; k < 16; ++k)
        formats::store_le16(&t[v::extra_section_pointers + 2 * k], static_cast<std::uint16_t>(0x029F - k));  // 613-644
    put(t, 686, {0x8D, 0x0C});
    // 688-703 sixteen one-byte sections, 704 text section 1: all 00
    put(t, 705, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});                                     // text section 2
    put(t, 713, {0x09, 0x00, 0x04, 0x20, 0x09, 0x2C, 0x20, 0x06, 0x00, 0x08, 0x00, 0x0A, 0x2D, 0x04,   // text section 3
                 0x2D, 0x05, 0x00, 0x06, 0x00, 0x0A, 0x2D, 0x04, 0x00, 0x06, 0x00, 0x04, 0x2D, 0x0A,
                 0x00, 0x06, 0x00, 0x04, 0x2D, 0x05, 0x00, 0x04, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01,
                 0x00, 0x08, 0x00, 0x07, 0x2F, 0x09, 0x2F, 0x05, 0x00, 0x00, 0x00, 0x00});
    put(t, 767, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00});                                     // text section 4
    // 775 text section 5, 776 section 6, 777 section 7, 778-780 sections 8-10: 00 each
    put(t, 781, {0x08, 0x00});                                                                         // range-name block
    for (std::size_t i = 0; i < v::all_range_entry.size(); ++i) t[783 + i] = v::all_range_entry[i];
    for (std::size_t i = 0; i < v::all_name_text_pryne.size(); ++i) t[791 + i] = v::all_name_text_pryne[i];
    for (std::size_t i = 0; i < v::tag.size(); ++i) t[796 + i] = v::tag[i];                            // 796-801
    for (std::size_t k = 0; k < 4; ++k) {                                                              // tables 1-4
        auto entry = v::closing_range_entry(v::range_table_defaults[k]);
        for (std::size_t i = 0; i < entry.size(); ++i) t[802 + 8 * k + i] = entry[i];
    }
    for (std::size_t i = 0; i < v::start_record.size(); ++i) t[834 + i] = v::start_record[i];          // 834-840
    for (std::size_t i = 0; i < v::end_record.size(); ++i) t[841 + i] = v::end_record[i];              // 841-847
    return t;
}

}  // namespace template_detail

inline constexpr std::array<formats::byte, vemra_template_size> vemra_template = template_detail::make_vemra_template();

}  // namespace dravin
