// The exporter's core on any bytes: a refused signature writes nothing; any
// other input gives a complete Lotus worksheet ending with EOF, and the log
// holds only the exporter's messages. The file run's batches (small ones,
// so that a short input is cut into pieces too) give the same bytes, log
// and outcome as the core cell by cell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "lotus_export/cell_batches.hpp"
#include "lotus_export/export_run.hpp"
#include "tavik/import_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lotus_export::export_state st;
    std::vector<std::uint8_t> out;
    const fuzz_checks::blocked_input input = fuzz_checks::split_block_byte(data, size);
    formats::byte_source in = formats::source_from_memory(input.file, input.block);
    formats::byte_sink sink = formats::sink_to_memory(out);
    const formats::run_reason reason = lotus_export::convert_vemra_sheet(st, in, sink);
    const bool converted = reason == formats::run_reason::converted;
    formats::sink_finish(sink);
    {
        lotus_export::cell_batches b;
        b.least_batch = 64;
        b.piece_count = 4;
        b.worker_count = 2;
        lotus_export::export_state bst;
        lotus_export::use_cell_batches(bst, b);
        std::vector<std::uint8_t> bout;
        formats::byte_source bin = formats::source_from_memory(input.file, input.block);
        formats::byte_sink bsink = formats::sink_to_memory(bout);
        const formats::run_reason breason = lotus_export::convert_vemra_sheet(bst, bin, bsink);
        formats::sink_finish(bsink);
        lotus_export::end_cell_batches(b);
        if (breason != reason || bout != out || bst.log != st.log || bst.errors_logged != st.errors_logged)
            fuzz_checks::require_clean("the batches in pieces differ from the cells one by one", "batches");
    }

    using fuzz_checks::require_clean;
    if (!converted) {
        if (!out.empty()) require_clean("bytes written for a refused input", "outcome");
        return 0;
    }
    require_clean(fuzz_checks::lotus_file_fault(out), "Lotus output");
    require_clean(fuzz_checks::export_log_fault(st.log, st.errors_logged), "log");

    // The Lotus importer reads the worksheet to its EOF: it may refuse cells
    // (out of order, formulas it cannot translate), never the file.
    tavik::conversion c;
    std::vector<std::uint8_t> vemra;
    formats::byte_source lin = formats::source_from_memory(out);
    formats::byte_sink vsink = formats::sink_to_memory(vemra);
    const formats::run_reason back = tavik::convert_stream(c, lin, vsink);
    if (back == formats::run_reason::not_its_format || c.log.find("unexpected end of file") != std::string::npos)
        require_clean("the written worksheet read as damaged: " + c.log.substr(0, 200), "chain");
    return 0;
}
