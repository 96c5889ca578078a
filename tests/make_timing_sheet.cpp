// make_timing_sheet OUTPUT.WK1 [ROWS COLUMNS]: writes the large worksheet
// that runs are timed on (tests/timing_sheet.hpp), 8,192 rows of 80 columns
// unless told otherwise.
#include <cstdio>
#include <cstdlib>

#include "tests/timing_sheet.hpp"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fputs("Usage: make_timing_sheet OUTPUT.WK1 [ROWS COLUMNS]\n", stderr);
        return 2;
    }
    // Without the two sizes the defaults apply. strtol gives 0 for text that holds no number, and
    // the range check below turns that away.
    const long rows = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 8192;
    const long columns = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 80;
    // These bounds also make the casts to 16 bits below lossless, since neither value can be
    // negative or exceed 8192.
    if (rows < 1 || rows > 8192 || columns < 8 || columns > 254) {
        std::fputs("make_timing_sheet: ROWS 1..8192, COLUMNS 8..254\n", stderr);
        return 2;
    }
    const auto sheet = test_support::timing_sheet(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns));
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(sheet.data(), 1, sheet.size(), f) == sheet.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only here and a full disk can show up this
    // late.
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
