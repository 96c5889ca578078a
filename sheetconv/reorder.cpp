/*
 * Sorts the cells of a Lotus worksheet by moving whole records, changing no byte inside them. A
 * first walk notes where each cell record lies and whether a key ever falls below the one before
 * it; if not, the result is empty. Otherwise the output is joined from the bytes before the first
 * cell, the sorted cells, the other records found among them, and the rest. Each input byte is
 * copied once, so the size stays the same.
 */
#include "sheetconv/reorder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/lotus_records.hpp"

namespace sheetconv {

namespace {

namespace lotus = formats::lotus;

// Two little-endian 16-bit words: the type, then the length of the body.
constexpr std::size_t record_header_size = 4;

bool is_cell_record(std::uint16_t type) {
    return type == lotus::record_integer || type == lotus::record_number || type == lotus::record_label ||
           type == lotus::record_formula;
}

struct cell_record {
    std::uint32_t key;  // row, then column; a record too short to name its cell sorts with the one before it
    std::size_t start;
    std::size_t size;
};

}  // namespace

std::vector<formats::byte> cells_in_row_order(formats::bytes_view lotus) {
    std::vector<cell_record> cells;
    std::size_t first_cell = 0, block_end = 0;  // block_end: just past the last cell record
    std::size_t pos = 0;
    std::uint32_t last_key = 0;
    bool ordered = true;
    while (pos + record_header_size <= lotus.size()) {
        const std::uint16_t type = formats::load_le16(lotus.data() + pos);
        const std::uint16_t length = formats::load_le16(lotus.data() + pos + 2);
        if (type == lotus::record_eof || !formats::fits(lotus.size(), pos + record_header_size, length)) break;
        const std::size_t size = record_header_size + length;
        if (is_cell_record(type)) {
            // Row 2, column 5 gives 0x00020005, so one comparison orders by row, then column.
            std::uint32_t key = last_key;
            const std::size_t body = pos + record_header_size;
            if (length >= lotus::cell_row + 2)
                key = (std::uint32_t{formats::load_le16(lotus.data() + body + lotus::cell_row)} << 16) |
                      formats::load_le16(lotus.data() + body + lotus::cell_column);
            if (cells.empty()) first_cell = pos;
            else if (key < last_key) ordered = false;
            cells.push_back({key, pos, size});
            last_key = key;
            block_end = pos + size;
        }
        pos += size;
    }
    if (ordered) return {};

    // Must be stable: cells of equal key, short records among them, keep their order.
    std::stable_sort(cells.begin(), cells.end(), [](const cell_record& a, const cell_record& b) { return a.key < b.key; });
    std::vector<formats::byte> out;
    out.reserve(lotus.size());
    auto copy = [&](std::size_t from, std::size_t to) { out.insert(out.end(), lotus.begin() + from, lotus.begin() + to); };
    copy(0, first_cell);
    for (const cell_record& c : cells) copy(c.start, c.start + c.size);
    // The other records that stood among the cells, in their order.
    for (std::size_t at = first_cell; at < block_end;) {
        // No bounds check is needed here, as the first walk has checked each record up to
        // block_end.
        const std::uint16_t type = formats::load_le16(lotus.data() + at);
        const std::size_t size = record_header_size + formats::load_le16(lotus.data() + at + 2);
        if (!is_cell_record(type)) copy(at, at + size);
        at += size;
    }
    copy(block_end, lotus.size());
    return out;
}

}  // namespace sheetconv
