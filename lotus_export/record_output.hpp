// What the exporters write: the seven blocks of fixed records, the COLW1 and
// NAME records between blocks 1 and 2, the cell records, EOF and the end of
// the RANGE record written in place at the very end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

// Sizes of the seven blocks, 1,244 bytes in all.
inline constexpr auto template_block_sizes = std::to_array<std::size_t>({78, 150, 246, 246, 44, 39, 441});

// Offset of block k (1..7) in the whole template: the blocks stand back to back.
constexpr std::size_t template_block_start(std::size_t k) {
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < k; ++i) at += template_block_sizes[i];
    return at;
}
static_assert(template_block_start(template_block_sizes.size() + 1) == template_bytes);

// Offsets in the whole template (all seven blocks back to back) of the bytes
// that carry sheet settings.
namespace template_at {
inline constexpr std::size_t range_end_column = 14;  // also file offsets: block 1 starts the file
inline constexpr std::size_t range_end_row = 16;
inline constexpr std::size_t iteration_count = 22;   // CALCCOUNT body
inline constexpr std::size_t recalculation = 27;     // CALCMODE body
inline constexpr std::size_t window1_body = 47;
inline constexpr std::size_t block_2 = template_block_start(2);
inline constexpr std::size_t protection = block_2 + 149;       // PROTEC body
inline constexpr std::size_t block_3 = template_block_start(3); // FOOTER
inline constexpr std::size_t footer_text = block_3 + 4;
inline constexpr std::size_t block_4 = template_block_start(4); // HEADER
inline constexpr std::size_t header_text = block_4 + 4;
inline constexpr std::size_t block_5 = template_block_start(5); // SETUP
inline constexpr std::size_t block_6 = template_block_start(6); // MARGINS, LABELFMT, TITLES
inline constexpr std::size_t margins_body = block_6 + 4;
inline constexpr std::size_t label_prefix = block_6 + 14 + 4;   // LABELFMT body
inline constexpr std::size_t block_7 = template_block_start(7); // GRAPH
}  // namespace template_at

using record_template = std::array<byte, template_bytes>;

// The seven blocks as they stand before any setting is patched in.
extern const record_template record_templates;

// A copy of the templates with the sheet settings and print texts in place.
record_template patched_templates(const export_state& st);

// Block 1, the COLW1 and NAME records, blocks 2 to 7.
void write_fixed_records(const export_state& st, formats::byte_sink& out);

// Cell records, for the current cell of `st`.
void write_number(const export_state& st, formats::byte_sink& out, byte format, double value);
void write_label(const export_state& st, formats::byte_sink& out, byte prefix, std::span<const byte> text);
void write_formula(const export_state& st, formats::byte_sink& out, byte format,
                   const std::array<byte, 8>& value);
void write_unconvertible_label(const export_state& st, formats::byte_sink& out);

// EOF, then the largest column and row written over the end of RANGE.
void finish_worksheet(const export_state& st, formats::byte_sink& out);

}  // namespace lotus_export
