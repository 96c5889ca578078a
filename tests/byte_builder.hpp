// Little helpers that append fields to a byte vector, for the test builders
// of the three file formats.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"

namespace test_support {

inline void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void put_word(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_be_word(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_double(std::vector<std::uint8_t>& out, double d) {
    std::uint8_t b[8];
    formats::store_le_double(b, d);
    out.insert(out.end(), b, b + 8);
}
inline void put_text(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace test_support
