// Walks the records of a Lotus worksheet and keeps what the interoperability
// tests check that no peer shows: range names, margins, the settings records,
// and every cell record as written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes.hpp"

namespace interop {

struct lotus_name {
    std::string name;
    std::uint16_t first_column = 0, first_row = 0, last_column = 0, last_row = 0;
};

struct lotus_cell {
    std::uint16_t type = 0;  // INTEGER, NUMBER, LABEL or FORMULA
    formats::byte format = 0;
    std::uint16_t column = 0, row = 0;
    double value = 0;                  // NUMBER, FORMULA (and INTEGER, converted)
    std::string label;                 // LABEL: prefix and text, without the NUL
    std::vector<formats::byte> code;   // FORMULA byte code
};

struct lotus_walk {
    bool ok = false;
    std::string error;                     // where the framing broke
    std::vector<std::uint16_t> types;      // every record type, in order
    std::vector<lotus_name> names;
    std::map<std::uint16_t, formats::byte> column_widths;  // COLW1
    std::optional<std::uint16_t> default_width;            // WINDOW1
    std::optional<formats::byte> default_format;           // WINDOW1
    std::optional<formats::byte> label_prefix, calc_mode, calc_count, protection;
    std::optional<std::array<std::uint16_t, 5>> margins;  // left, right, page length, top, bottom
    std::optional<std::string> header, footer;             // up to the NUL
    std::optional<std::array<std::uint16_t, 4>> range;     // RANGE: c0, r0, c1, r1
    std::vector<lotus_cell> cells;
};

lotus_walk walk_lotus(formats::bytes_view file);

}  // namespace interop
