// The record loop of the importer: settings records into the settings store,
// cell records into Vemra cell records written at once, range names sorted
// into the store's name index and text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/bytes.hpp"
#include "formats/format_words.hpp"
#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "tavik/conversion.hpp"

namespace tavik {

// Reads the records after the beginning-of-file record up to the
// end-of-file record, or to the end of the input (which is logged).
void read_records(conversion& c);

// A piece_runner's `run` that runs the pieces one after another on the
// calling thread: the batches of a run without threads of its own.
void run_pieces_in_turn(void* context, std::size_t pieces, void (*task)(void*, std::size_t), void* task_context);

// Lotus format byte to Vemra format word, looked up once per cell.
inline std::uint16_t convert_format(byte lotus_format) { return formats::vemra_words_of_lotus[lotus_format]; }

// A 0-based column to its 1-based Vemra slot; IU and IV share IT's slot.
byte clamp_column(std::uint16_t column0);

// Logs the current cell as one outside the Vemra sheet (column IU and
// beyond, or a row word of 0xFFFF); false.
bool refuse_cell_outside(conversion& c);

// Refuses (and logs) a current cell outside the Vemra sheet.
inline bool check_cell_column(conversion& c) {
    if (c.column < formats::vemra::max_column && c.row != 0xFFFF) [[likely]]
        return true;
    return refuse_cell_outside(c);
}

// Ends the conversion: the current cell does not follow the last one.
[[noreturn]] void cells_out_of_order(conversion& c);

// The current cell must follow the last written one in row-major order;
// otherwise the conversion ends.
inline void check_cell_order(conversion& c) {
    const std::uint32_t row1 = c.row + 1u;
    const std::uint32_t column1 = c.column + 1u;
    if (row1 > c.last_row || (row1 == c.last_row && column1 > c.last_column)) [[likely]] {
        c.last_row = row1;
        c.last_column = column1;
        return;
    }
    cells_out_of_order(c);
}

// A number as the Vemra number text: 14 significant digits, fixed-point for
// 0.1 <= |v| < 10^14, else one digit, ".", up to 14 digits, "e", sign and
// three exponent digits; trailing zeros after the point are removed, the
// point stays. Returns the length (at most 22); no NUL is written.
inline constexpr std::size_t number_text_capacity = 22;
std::size_t number_text(double v, std::array<char, number_text_capacity>& out);

// The Vemra function that stands for a number no number text can hold: an
// infinity is the ERR value as Lotus writers store it, a NaN the NA value.
inline byte error_value_function(double v) {
    return v != v ? formats::vemra::fn_na : formats::vemra::fn_err;
}

// A print header or footer line: the text of a 242-byte field (shorter
// fields count as filled with zeros) up to its first NUL, with "%" as "%%",
// "#" as "%P" and "@" as "%D"; NUL-terminated in `out`.
void convert_page_text(formats::bytes_view field, std::array<byte, page_text_capacity>& out);

// Adds the range name of a NAME or NNAME body (at least 24 bytes) to the
// store's index and name text.
void add_range_name(conversion& c, formats::bytes_view body);

}  // namespace tavik
