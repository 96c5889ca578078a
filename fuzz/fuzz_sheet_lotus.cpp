// The sheet model's Lotus reader on any bytes, every writer on what it read,
// and the reader against the Lotus importer: a file the importer reads
// without an error is read whole, and so is the Vemra file it writes, with
// the same cells.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/sheet_checks.hpp"
#include "tavik/import_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const formats::bytes_view input(data, size);
    const sheet::sheet s = sheet::read_lotus(input);
    fuzz_checks::check_sheet(s);

    tavik::conversion c;
    c.output_name = "OUT.VMR";
    std::vector<std::uint8_t> out;
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink sink = formats::sink_to_memory(out);
    if (tavik::convert_stream(c, in, sink) == formats::run_reason::converted && c.log.find("No errors.") != std::string::npos) {
        if (s.damage) fuzz_checks::require_clean("damage in a file the importer read whole: " + s.damage->message, "Lotus reader");
        const sheet::sheet v = sheet::read_vemra(out);
        fuzz_checks::check_sheet(v);
        if (v.damage) fuzz_checks::require_clean("damage in the importer's Vemra file: " + v.damage->message, "Vemra reader");
        if (v.cells.size() != fuzz_checks::lotus_cells_carried(s))
            fuzz_checks::require_clean("the Vemra file holds " + std::to_string(v.cells.size()) + " cells, the Lotus file " +
                                           std::to_string(fuzz_checks::lotus_cells_carried(s)),
                                       "Lotus reader");
    }
    return 0;
}
