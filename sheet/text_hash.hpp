// The 64-bit hash the kept check holds texts and formulas by: eight bytes
// at a time (a multiply and a fold of the high half for each word), the
// length mixed in so that texts that differ by trailing zero bytes differ.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/bytes.hpp"

namespace sheet {

inline std::uint64_t mixed(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}

inline std::uint64_t hash_of(std::string_view t) {
    const auto* p = reinterpret_cast<const formats::byte*>(t.data());
    std::size_t left = t.size();
    std::uint64_t h = mixed(0xcbf29ce484222325u, left);
    for (; left >= 8; p += 8, left -= 8) h = mixed(h, formats::load_le64(p));
    if (left) {
        formats::byte tail[8] = {};
        std::memcpy(tail, p, left);
        h = mixed(h, formats::load_le64(tail));
    }
    return h;
}

}  // namespace sheet
