// The Pryne exporter's core on any bytes: exit 0 with a complete Pryne file,
// or one of the refusals with no output at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "dravin/dravin.hpp"
#include "morlet/morlet.hpp"

namespace {

// A record with an attached text is told from one without by the BE16 after
// its content not being its length; an attached text whose first two bytes
// happen to spell the length cannot be told apart by any reader.
bool attached_text_looks_like_length(const std::vector<std::uint8_t>& f) {
    namespace pryne = formats::pryne;
    std::size_t pos = pryne::section_offset(f, pryne::first_cell_slot);
    while (pos + 2 <= f.size()) {
        const std::uint16_t L = formats::load_be16(&f[pos]);
        if (L < 8 || pos + L > f.size()) return false;
        for (std::size_t at = pos + pryne::record_content_offset; at + 2 < pos + L - 2; ++at)
            if (f[at] == 0 && formats::load_be16(&f[at + 1]) == L) return true;
        pos += L;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    const int status = morlet::convert_in_memory(formats::bytes_view(data, size), out);

    using fuzz_checks::require_clean;
    switch (status) {
        case morlet::exit_success:
            require_clean(fuzz_checks::pryne_file_fault(out), "Pryne output");
            {
                // What the exporter wrote, the Pryne importer takes as whole.
                static auto image = std::make_unique<dravin::image>();
                const dravin::conversion back = dravin::convert_to_vemra(out, *image);
                if (back.exit_status != dravin::exit_success && back.exit_status != dravin::exit_output_too_large &&
                    !(back.exit_status == dravin::exit_damaged_input && attached_text_looks_like_length(out)))
                    require_clean("Pryne importer status " + std::to_string(back.exit_status) + " on the written file",
                                  "chain");
            }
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
