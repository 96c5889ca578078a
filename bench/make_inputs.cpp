// bench_make_sheet KIND ROWS COLUMNS OUTPUT.WK1: writes a Lotus WK1 worksheet
// of ROWS x COLUMNS cells, row by row, for timing the converters.
//
// KIND is one of
//   numbers   NUMBER cells only
//   labels    LABEL cells only
//   formulas  FORMULA cells only
//   mix       60 % numbers, 25 % labels, 15 % formulas, in a fixed random order
//   doubles   NUMBER cells of any 64-bit pattern (for checking number texts)
//
// The same arguments always give the same bytes (a fixed-seed generator), so
// runs on different days time the same files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/sheet_maker.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("Usage: bench_make_sheet numbers|labels|formulas|mix|doubles ROWS COLUMNS OUTPUT.WK1\n", stderr);
        return 2;
    }
    bench::sheet_kind kind{};
    if (!bench::parse_kind(argv[1], kind)) {
        std::fprintf(stderr, "bench_make_sheet: unknown kind %s\n", argv[1]);
        return 2;
    }
    const long rows = std::strtol(argv[2], nullptr, 10);
    const long columns = std::strtol(argv[3], nullptr, 10);
    if (rows < 1 || rows > 65535 || columns < 1 || columns > 256) {
        std::fputs("bench_make_sheet: ROWS must be 1..65535 and COLUMNS 1..256\n", stderr);
        return 2;
    }
    const auto sheet = bench::make_sheet(kind, static_cast<unsigned>(rows), static_cast<unsigned>(columns));
    std::FILE* f = std::fopen(argv[4], "wb");
    if (!f) {
        std::perror(argv[4]);
        return 1;
    }
    const bool written = std::fwrite(sheet.data(), 1, sheet.size(), f) == sheet.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
