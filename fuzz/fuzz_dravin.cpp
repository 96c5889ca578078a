// The Pryne importer's core on any bytes: exit 0 with a complete Vemra file
// of the Pryne importer's form, or one of the refusals.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto output = std::make_unique<dravin::image>();
    const dravin::conversion c = dravin::convert_to_vemra(formats::bytes_view(data, size), *output);

    using fuzz_checks::require_clean;
    switch (c.exit_status) {
        case dravin::exit_success:
            if (c.size > output->size()) require_clean("size beyond the image", "outcome");
            require_clean(fuzz_checks::vemra_file_fault(formats::bytes_view(output->data(), c.size),
                                                        fuzz_checks::vemra_writer::pryne_importer),
                          "Vemra output");
            break;
        case dravin::exit_input_too_long:
        case dravin::exit_not_pryne:
        case dravin::exit_damaged_input:
        case dravin::exit_output_too_large:
            break;
        default:
            require_clean("exit status " + std::to_string(c.exit_status) + " from the conversion core", "outcome");
    }
    return 0;
}
