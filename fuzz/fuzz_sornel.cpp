// The exporter's core on any bytes: a refused signature writes nothing; any
// other input gives a complete Lotus worksheet ending with EOF, and the log
// holds only the exporter's messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "lotus_export/export_run.hpp"
#include "tavik/import_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lotus_export::export_state st;
    std::vector<std::uint8_t> out;
    const fuzz_checks::blocked_input input = fuzz_checks::split_block_byte(data, size);
    formats::byte_source in = formats::source_from_memory(input.file, input.block);
    formats::byte_sink sink = formats::sink_to_memory(out);
    const bool converted = lotus_export::convert_vemra_sheet(st, in, sink) == formats::run_reason::converted;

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
