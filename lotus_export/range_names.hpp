// Vemra range names to Lotus NAME records.
#pragma once

#include <cstdint>

#include "lotus_export/export_state.hpp"

namespace lotus_export {

// Largest fill of the name records after which no further name is taken
// (73 records of 28 bytes).
inline constexpr std::size_t name_records_limit = 2025;
inline constexpr std::size_t name_record_size = 28;

// Called with the input at the start of the range-name block (position p9);
// the block ends at p8. Leaves the input at p8, or just after the count word
// when the block holds no names.
void convert_range_names(export_state& st, std::uint16_t p8, std::uint16_t p9);

}  // namespace lotus_export
