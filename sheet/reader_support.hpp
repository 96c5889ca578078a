// What the three readers share: the limit on formula depth and the walk of
// the infix token stream that Vemra formulas and Pryne formula items share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/bytes.hpp"
#include "sheet/sheet.hpp"

namespace sheet {

// Formulas nested deeper than this are not read as a tree: it keeps every
// walk of a tree (the readers', the renderers') within a small stack.
constexpr unsigned max_formula_depth = 200;

enum class stream_dialect : std::uint8_t {
    vemra,  // rows little-endian, Vemra function codes, number literals
    pryne,  // rows big-endian, Pryne function numbers, the link item
};

// Reads one formula stream from r.pos up to and including its closing 00.
// Returns the root node, or no_formula (r.pos then undefined) when the bytes
// do not form a formula; nodes added for a failed formula are left for the
// caller to drop.
std::uint32_t read_token_stream(sheet& s, formats::bounded_reader& r, stream_dialect dialect);

// A NUL-terminated text from r.pos inside r; false (nothing read) when no
// NUL comes before the end.
bool read_nul_text(formats::bounded_reader& r, formats::bytes_view& out);

}  // namespace sheet
