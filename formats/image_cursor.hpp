// Checked access to the two images of an in-memory converter: the bytes read
// of the input and the fixed output image being built. Both converters
// follow offsets their input supplies, so every read is checked against the
// bytes read (and, where the format bounds it, a nearer limit) and every
// write against the image. The first failure is kept as the run's exit
// status; after it reads give 0 and writes do nothing, so a step may test
// once after a group of reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "formats/bytes.hpp"
#include "formats/exit_codes.hpp"

namespace formats {

struct image_cursor {
    bytes_view input;        // the bytes read: nothing beyond them is looked at
    bytes_span output;       // the output image
    int status = image_ok;   // the first failure
};

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

inline bool failed(const image_cursor& c) { return c.status != image_ok; }

// Keeps the first failure; false, so that a step can return it.
inline bool fail(image_cursor& c, int status) {
    if (c.status == image_ok) c.status = status;
    return false;
}

// True when [at, at + width) lies inside the bytes read and before `limit`;
// else the input is damaged.
inline bool input_holds(image_cursor& c, std::size_t at, std::size_t width, std::size_t limit = no_limit) {
    if (failed(c)) return false;
    if (!fits(std::min(limit, c.input.size()), at, width)) return fail(c, image_damaged_input);
    return true;
}

inline byte input_byte(image_cursor& c, std::size_t at, std::size_t limit = no_limit) {
    return input_holds(c, at, 1, limit) ? c.input[at] : byte{0};
}
inline std::uint16_t input_le16(image_cursor& c, std::size_t at, std::size_t limit = no_limit) {
    return input_holds(c, at, 2, limit) ? load_le16(c.input.data() + at) : std::uint16_t{0};
}
inline std::uint16_t input_be16(image_cursor& c, std::size_t at, std::size_t limit = no_limit) {
    return input_holds(c, at, 2, limit) ? load_be16(c.input.data() + at) : std::uint16_t{0};
}

// Finds the NUL that ends the text at `at`, before `limit` and the end of the
// bytes read; without one the input is damaged.
inline bool input_text_end(image_cursor& c, std::size_t at, std::size_t limit, std::size_t& nul) {
    if (failed(c)) return false;
    limit = std::min(limit, c.input.size());
    if (at >= limit) return fail(c, image_damaged_input);
    const void* found = std::memchr(c.input.data() + at, 0, limit - at);
    if (!found) return fail(c, image_damaged_input);
    nul = static_cast<std::size_t>(static_cast<const byte*>(found) - c.input.data());
    return true;
}

// One byte of the output image; a byte past the image is output that does
// not fit in it.
inline void output_byte(image_cursor& c, std::size_t at, byte b) {
    if (failed(c)) return;
    if (at >= c.output.size()) {
        fail(c, image_output_too_large);
        return;
    }
    c.output[at] = b;
}

}  // namespace formats
