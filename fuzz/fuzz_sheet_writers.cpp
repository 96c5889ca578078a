// Any bytes through whichever reader their first bytes choose, then every
// writer that returns bytes, with the writers' checks.
#include <cstddef>
#include <cstdint>

#include "fuzz/sheet_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::check_sheet(sheet::read_sheet(formats::bytes_view(data, size)));
    return 0;
}
