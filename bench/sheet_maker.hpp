// Worksheets for timing: a Lotus WK1 stream of rows x columns cells of one
// kind or of the realistic mix, from a fixed-seed generator so that the same
// size always gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/lotus_records.hpp"
#include "tests/lotus_builder.hpp"

namespace bench {

enum class sheet_kind { numbers, labels, formulas, mix, doubles };

inline bool parse_kind(std::string_view name, sheet_kind& out) {
    if (name == "numbers") out = sheet_kind::numbers;
    else if (name == "labels") out = sheet_kind::labels;
    else if (name == "formulas") out = sheet_kind::formulas;
    else if (name == "mix") out = sheet_kind::mix;
    else if (name == "doubles") out = sheet_kind::doubles;
    else return false;
    return true;
}

// splitmix64: small, fast and the same on every machine.
struct random_bits {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Numbers as sheets hold them: mostly amounts with two decimals, some whole
// numbers, and a tenth spread over many magnitudes (the exponent form).
inline double make_number(random_bits& r) {
    const unsigned pick = r.below(10);
    if (pick < 7) return static_cast<double>(static_cast<std::int64_t>(r.next() % 100000000)) / 100.0;
    if (pick < 9) return static_cast<double>(r.next() % 1000000);
    const double mantissa = static_cast<double>(r.next() >> 11) / 9007199254740992.0 + 0.1;
    double v = mantissa;
    const int exponent = static_cast<int>(r.below(41)) - 20;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) v = exponent < 0 ? v / 10 : v * 10;
    return r.below(2) ? -v : v;
}

// Any 64-bit pattern: every magnitude, subnormals, infinities and NaNs.
inline double any_double(random_bits& r) {
    const std::uint64_t bits = r.next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void add_label(test_support::lotus_bytes& w, std::uint16_t column, std::uint16_t row, random_bits& r) {
    static constexpr std::array<char, 4> prefixes{'\'', '"', '^', '\''};
    std::array<char, 24> text{};
    std::size_t n = 0;
    text[n++] = prefixes[r.below(4)];
    const unsigned letters = 4 + r.below(16);
    for (unsigned i = 0; i < letters; ++i) text[n++] = static_cast<char>((i == 0 ? 'A' : 'a') + r.below(26));
    test_support::lotus_label(w, column, row, std::string_view(text.data(), n));
}

// A formula of the cells before it: the sum of the two cells to its left,
// the total of the four cells above it, or a product of constants near the
// sheet's top left corner.
inline void add_formula(test_support::lotus_bytes& w, std::uint16_t column, std::uint16_t row, random_bits& r) {
    namespace lotus = formats::lotus;
    using namespace test_support;
    lotus_code code;
    const unsigned pick = r.below(3);
    if (pick == 0 && column >= 2) {
        code_cell(code, lotus::relative_word(column - 2, column), lotus::relative_word(row, row));
        code_cell(code, lotus::relative_word(column - 1, column), lotus::relative_word(row, row));
        code_op(code, lotus::op_add);
    } else if (pick != 2 && row >= 4) {
        code_range(code, lotus::relative_word(column, column), lotus::relative_word(row - 4, row),
                   lotus::relative_word(column, column), lotus::relative_word(row - 1, row));
        code_function(code, lotus::fn_sum, 1);
    } else {
        code_number(code, 1.25);
        code_integer(code, static_cast<std::int16_t>(1 + r.below(100)));
        code_op(code, lotus::op_multiply);
    }
    lotus_formula(w, column, row, code, static_cast<double>(r.below(1000)));
}

inline test_support::lotus_bytes make_sheet(sheet_kind kind, unsigned rows, unsigned columns) {
    using namespace test_support;
    random_bits r{0x5EED0000ull + rows * 1000003ull + columns};
    lotus_bytes w;
    w.reserve(static_cast<std::size_t>(rows) * columns * 24 + 64);
    lotus_bof(w);
    lotus_record(w, formats::lotus::record_range,
                 {0, 0, 0, 0, static_cast<std::uint8_t>(columns - 1), 0, static_cast<std::uint8_t>(rows - 1),
                  static_cast<std::uint8_t>((rows - 1) >> 8)});
    lotus_window1(w, lotus_window{});
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            const auto c = static_cast<std::uint16_t>(column), rw = static_cast<std::uint16_t>(row);
            sheet_kind cell = kind;
            if (kind == sheet_kind::mix) {
                const unsigned pick = r.below(100);
                cell = pick < 60 ? sheet_kind::numbers : pick < 85 ? sheet_kind::labels : sheet_kind::formulas;
            }
            switch (cell) {
                case sheet_kind::numbers: lotus_number(w, c, rw, make_number(r)); break;
                case sheet_kind::labels: add_label(w, c, rw, r); break;
                case sheet_kind::doubles: lotus_number(w, c, rw, any_double(r)); break;
                default: add_formula(w, c, rw, r); break;
            }
        }
    }
    lotus_eof(w);
    return w;
}

}  // namespace bench
