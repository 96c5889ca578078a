/*
 * Edits a Pryne file in place in the caller's buffer, with S1 as its current length. The empty
 * sheet is copied in first, because inserting and deleting both rely on its section table. Neither
 * updates the length word at offset 0, so finish_file must follow the last edit.
 */
#include "formats/pryne_file.hpp"

#include <algorithm>
#include <cstring>

namespace formats::pryne {

namespace {

// The largest file a Pryne image can hold: the image itself, and never more
// than a 16-bit offset can describe.
std::size_t file_limit(bytes_span image) { return std::min(image.size(), image_size); }

}  // namespace

bool copy_empty_sheet(bytes_span image) {
    if (image.size() < empty_sheet.size()) return false;
    std::memcpy(image.data(), empty_sheet.data(), empty_sheet.size());
    return true;
}

bool insert_bytes(bytes_span image, std::size_t at, std::size_t count) {
    if (image.size() < head_size) return false;
    const std::size_t end = file_length(image);
    const std::size_t limit = file_limit(image);
    // Testing end against limit first keeps limit - end from wrapping; an empty sheet (S1 = 237)
    // in a full-size image has room for 65,298 bytes.
    if (end > limit || at < head_size || at > end || count > limit - end) return false;
    if (count == 0) return true;
    std::memmove(image.data() + at + count, image.data() + at, end - at);
    for (unsigned slot = 1; slot <= section_count; ++slot) {
        const std::size_t s = section_offset(image, slot);
        if (s > at) set_section_offset(image, slot, s + count);
    }
    return true;
}

bool delete_bytes(bytes_span image, std::size_t at, std::size_t count) {
    if (image.size() < head_size) return false;
    const std::size_t end = file_length(image);
    if (end > file_limit(image) || at < head_size || at > end || count > end - at) return false;
    if (count == 0) return true;
    std::memmove(image.data() + at, image.data() + at + count, end - at - count);
    for (unsigned slot = 1; slot <= section_count; ++slot) {
        const std::size_t s = section_offset(image, slot);
        // With at = 200 and count = 10, an offset of 215 becomes 205, while 205 falls inside the
        // gap and becomes 200.
        if (s > at) set_section_offset(image, slot, s >= at + count ? s - count : at);
    }
    return true;
}

void finish_file(bytes_span image) {
    std::uint16_t length = 0;
    // If S1 cannot be read, offset 0 stays untouched.
    if (get_be16(image, section_slot_offset(file_end_slot), length))
        put_be16(image, length_offset, length);
}

}  // namespace formats::pryne
