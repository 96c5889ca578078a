// make_timing_sheet OUTPUT.WK1: writes the large worksheet that runs are
// timed on (tests/timing_sheet.hpp).
#include <cstdio>

#include "tests/timing_sheet.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make_timing_sheet OUTPUT.WK1\n", stderr);
        return 2;
    }
    const auto sheet = test_support::timing_sheet();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(sheet.data(), 1, sheet.size(), f) == sheet.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
