#include "lotus_export/range_names.hpp"

#include <memory>
#include <new>

#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"

namespace lotus_export {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;

namespace {

// Lotus rows of this system end at 2047; a range reaching beyond ends there.
std::uint16_t name_row(std::uint16_t row1) {
    const auto row = static_cast<std::uint16_t>(row1 - 1);
    return row >= 2048 ? 2047 : row;
}

std::uint16_t name_column(byte column1) { return static_cast<byte>(column1 - 1); }

}  // namespace

void convert_range_names(export_state& st, std::uint16_t p8, std::uint16_t p9) {
    const std::uint16_t w = next_word(st);
    const std::size_t count = w / vemra::range_name_entry_size;
    if (count == 0) return;
    const std::int64_t size = std::int64_t{p8} - p9 - 2;
    if (size < 0) return;  // a block that ends before it begins holds no names

    const auto block_size = static_cast<std::size_t>(size);
    std::unique_ptr<byte[]> block(new (std::nothrow) byte[block_size + 1]);
    if (!block) {
        log_message(st, message::too_many_range_names);
        return;
    }
    if (!read_input_block(st, formats::bytes_span(block.get(), block_size))) return;
    // Index entries and name texts that lie beyond the block read as zeros.
    auto at = [&](std::size_t i) -> byte { return i < block_size ? block[i] : 0; };
    auto word_at = [&](std::size_t i) { return static_cast<std::uint16_t>(at(i) | (at(i + 1) << 8)); };

    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t e = k * vemra::range_name_entry_size;
        byte* r = &st.name_records[st.name_fill];
        lotus::store_record_header(r, lotus::record_name, 24);
        byte* body = r + lotus::record_header_size;
        const std::size_t text = std::size_t{w} + word_at(e + 6);
        for (std::size_t i = 0; i < lotus::name_max_characters; ++i) {
            const byte c = at(text + i);
            body[lotus::name_text + i] = c & 0x7F;
            if (c & vemra::name_end_bit) break;
        }
        // The rest of the field, and at least its 16th byte, stays zero: the
        // buffer is zero and each record slot is written once.
        byte* range = body + lotus::name_range;
        formats::store_le16(range + 0, name_column(at(e + 2)));
        formats::store_le16(range + 2, name_row(word_at(e + 0)));
        formats::store_le16(range + 4, name_column(at(e + 5)));
        formats::store_le16(range + 6, name_row(word_at(e + 3)));
        st.name_fill += name_record_size;
        if (st.name_fill >= name_records_limit && k + 1 < count) {
            log_message(st, message::range_names_overflow);
            break;
        }
    }
}

}  // namespace lotus_export
