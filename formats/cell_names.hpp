// Column letters and A1 cell names, as the logs and formula renderers show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

// A 0-based column c is one letter (A..Z) below 26, else two: the letter of
// c / 26 counted from '@' and the letter of c mod 26 counted from 'A'
// (26 is AA, 255 is IV). Writes them to `out` and returns how many.
constexpr std::size_t column_letters(unsigned column0, char* out) {
    std::size_t n = 0;
    if (column0 / 26 != 0) out[n++] = static_cast<char>(0x40 + column0 / 26);
    out[n++] = static_cast<char>(0x41 + column0 % 26);
    return n;
}

// The same letters appended to `out`.
inline void append_column_letters(std::string& out, unsigned column0) {
    char letters[2];
    out.append(letters, column_letters(column0, letters));
}

// Column letters of a 0-based column followed by a 1-based row in decimal.
inline void append_cell_name(std::string& out, unsigned column0, unsigned long row1) {
    append_column_letters(out, column0);
    out += std::to_string(row1);
}

// A cell as the Lotus converters' logs name it, and the line feed that ends
// its line: the letters of a 0-based column of the Lotus sheet ("?" for one
// past IV, which has no letters there), then the row number as given.
inline void append_logged_cell_name(std::string& out, unsigned column0, unsigned long row1) {
    if (column0 > 255)
        out += '?';
    else
        append_column_letters(out, column0);
    out += std::to_string(row1);
    out += '\n';
}

inline std::string cell_name(unsigned column0, unsigned long row1) {
    std::string s;
    append_cell_name(s, column0, row1);
    return s;
}

// Any 0-based column, past IV too, lettered as today's spreadsheets letter
// them (A..Z, AA..ZZ, AAA..): the same letters as above up to ZZ (701), and
// letters still beyond it. For readers that meet column words up to 65535.
// Writes them to `out`, which has room for 16, and returns how many.
constexpr std::size_t wide_column_letters(unsigned long column0, char* out) {
    std::size_t n = 0;
    for (unsigned long c = column0 + 1; c > 0; c = (c - 1) / 26) ++n;
    std::size_t k = n;
    for (unsigned long c = column0 + 1; c > 0; c = (c - 1) / 26) out[--k] = static_cast<char>('A' + (c - 1) % 26);
    return n;
}
inline void append_wide_column_letters(std::string& out, unsigned long column0) {
    char letters[16];
    out.append(letters, wide_column_letters(column0, letters));
}
inline void append_wide_cell_name(std::string& out, unsigned long column0, unsigned long row1) {
    append_wide_column_letters(out, column0);
    out += std::to_string(row1);
}

}  // namespace formats
