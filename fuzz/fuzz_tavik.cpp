// The Lotus importer's core on any bytes: the output is a complete Vemra file
// unless the input is refused or a capacity ends the conversion, and the log
// holds only the importer's messages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "lotus_export/export_run.hpp"
#include "morlet/morlet.hpp"
#include "tavik/import_run.hpp"
#include "tavik/record_intake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    std::vector<std::uint8_t> out;
    const fuzz_checks::blocked_input input = fuzz_checks::split_block_byte(data, size);
    formats::byte_source in = formats::source_from_memory(input.file, input.block);
    formats::byte_sink sink = formats::sink_to_memory(out);
    const formats::run_reason result = tavik::convert_stream(c, in, sink);
    if (result == formats::run_reason::converted) tavik::log_end_of_run(c, formats::sink_finish(sink));

    using fuzz_checks::require_clean;
    {
        // The runs of cells converted in pieces give what the cells one by
        // one gave: the same reason, log and bytes.
        tavik::conversion p;
        p.output_name = "OUT.VMR";
        p.runner.pieces = 5;
        p.runner.least = 0;
        p.runner.run = tavik::run_pieces_in_turn;
        std::vector<std::uint8_t> pieced;
        formats::byte_source pin = formats::source_from_memory(input.file, input.block);
        formats::byte_sink psink = formats::sink_to_memory(pieced);
        const formats::run_reason presult = tavik::convert_stream(p, pin, psink);
        if (presult == formats::run_reason::converted) tavik::log_end_of_run(p, formats::sink_finish(psink));
        if (presult != result || p.log != c.log || (result == formats::run_reason::converted && pieced != out))
            require_clean("converted in pieces, not as cell by cell", "pieces");
    }
    switch (result) {
        case formats::run_reason::converted:
            require_clean(fuzz_checks::vemra_file_fault(out, fuzz_checks::vemra_writer::lotus_importer), "Vemra output");
            require_clean(fuzz_checks::tavik_log_fault(c.log, c.errors_logged, false), "log");
            if (c.delete_output) require_clean("output marked for deletion after a conversion", "outcome");
            {
                // What the importer wrote, the two Vemra readers take as whole.
                lotus_export::export_state st;
                std::vector<std::uint8_t> lotus;
                formats::byte_source vin = formats::source_from_memory(out);
                formats::byte_sink lsink = formats::sink_to_memory(lotus);
                if (lotus_export::convert_vemra_sheet(st, vin, lsink) != formats::run_reason::converted) require_clean("exporter refused the file", "chain");
                require_clean(fuzz_checks::structure_complaint(st.log), "chain to the exporter");
                std::vector<std::uint8_t> pryne;
                const int status = morlet::convert_in_memory(out, pryne);
                if (status != morlet::exit_success && status != morlet::exit_output_too_large &&
                    !(status == morlet::exit_input_too_long && out.size() > morlet::image_size))
                    require_clean("Pryne exporter status " + std::to_string(status) + " on the written file", "chain");
            }
            break;
        case formats::run_reason::not_its_format:
            if (!out.empty()) require_clean("bytes written for a refused input", "outcome");
            if (c.log != "Not a valid Lotus file") require_clean("log of a refused input: " + c.log, "log");
            break;
        case formats::run_reason::cells_out_of_order:
        case formats::run_reason::formula_stack_overflow:
        case formats::run_reason::range_names_overflow:
            if (!c.delete_output) require_clean("fatal outcome without deletion", "outcome");
            require_clean(fuzz_checks::tavik_log_fault(c.log, c.errors_logged, true), "log");
            break;
        case formats::run_reason::no_memory:
            require_clean("no memory reported", "outcome");
            break;
        case formats::run_reason::read_failed:
            require_clean("a read error reported for bytes in memory", "outcome");
            break;
        default:
            require_clean("a reason no conversion in memory gives", "outcome");
            break;
    }
    return 0;
}
