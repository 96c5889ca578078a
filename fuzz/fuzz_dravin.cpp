// The Pryne importer's core on any bytes: exit 0 with a complete Vemra file
// of the Pryne importer's form, or one of the refusals.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/vemra_file.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "lotus_export/export_run.hpp"
#include "morlet/morlet.hpp"

namespace {

// True when every formula cell of a Vemra file holds a token stream of the
// encoding, and a link cell the two texts after it.
bool formula_streams_well_formed(formats::bytes_view f) {
    namespace vemra = formats::vemra;
    std::uint16_t p3 = 0;
    if (!vemra::get_pointer(f, vemra::p_cell_list, p3)) return false;
    for (std::size_t pos = p3 + 32u + 7u; pos + 2 <= f.size();) {
        const std::uint16_t L = formats::load_le16(f.data() + pos);
        if (L == 0) return true;
        if (L < 8 || pos + L > f.size()) return false;
        const std::uint8_t flags = f[pos + 5];
        if (vemra::is_formula(flags)) {
            std::size_t end = pos + 16;
            while (end + 2 < pos + L &&
                   !(f[end] == 0 && fuzz_checks::vemra_stream_fault(f.subspan(pos + 16, end + 1 - (pos + 16))).empty()))
                ++end;
            if (end + 2 >= pos + L) return false;
            if (flags & vemra::flag_link) {
                unsigned texts = 0;
                for (std::size_t at = end + 1; at + 2 < pos + L; ++at) texts += f[at] == 0;
                if (texts < 2) return false;
            }
        }
        pos += L;
    }
    return false;
}

}  // namespace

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
            {
                // What the importer wrote, the two Vemra readers take as whole.
                const formats::bytes_view file(output->data(), c.size);
                lotus_export::export_state st;
                std::vector<std::uint8_t> lotus;
                formats::byte_source vin = formats::source_from_memory(file);
                formats::byte_sink lsink = formats::sink_to_memory(lotus);
                if (lotus_export::convert_vemra_sheet(st, vin, lsink) != formats::run_reason::converted) require_clean("exporter refused the file", "chain");
                // Formula items are copied from the Pryne file as they stand;
                // a stream that is not one may run the exporter past its
                // record, and from there out of step with the cell list.
                if (formula_streams_well_formed(file))
                    require_clean(fuzz_checks::structure_complaint(st.log), "chain to the exporter");
                else
                    require_clean(fuzz_checks::structure_complaint(st.log, true), "chain to the exporter");
                // The Pryne exporter reads bits of the cell flags that the
                // importer carries over unchanged (a link bit on a label, say),
                // so it may refuse such a file; it must do so safely.
                std::vector<std::uint8_t> pryne;
                const int status = morlet::convert_in_memory(file, pryne);
                if (status == morlet::exit_not_vemra)
                    require_clean("Pryne exporter does not know the written file", "chain");
            }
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
