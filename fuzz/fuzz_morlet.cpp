// The Pryne exporter's core on any bytes: exit 0 with a complete Pryne file,
// or one of the refusals with no output at all.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "morlet/morlet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    const int status = morlet::convert_in_memory(formats::bytes_view(data, size), out);

    using fuzz_checks::require_clean;
    switch (status) {
        case morlet::exit_success:
            require_clean(fuzz_checks::pryne_file_fault(out), "Pryne output");
            break;
        case morlet::exit_input_too_long:
        case morlet::exit_not_vemra:
        case morlet::exit_damaged_input:
        case morlet::exit_output_too_large:
            if (!out.empty()) require_clean("output left after a refusal", "outcome");
            break;
        default:
            require_clean("exit status " + std::to_string(status) + " from the conversion core", "outcome");
    }
    return 0;
}
