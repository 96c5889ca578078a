// The sheet model's Vemra reader on any bytes, every writer on what it read,
// and the files the Lotus and Pryne exporters write from the same bytes,
// which the model must read whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/sheet_checks.hpp"
#include "lotus_export/export_run.hpp"
#include "morlet/morlet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const formats::bytes_view input(data, size);
    const sheet::sheet s = sheet::read_vemra(input);
    fuzz_checks::check_sheet(s);

    std::vector<std::uint8_t> pryne;
    if (morlet::convert_in_memory(input, pryne) == morlet::exit_success) {
        const sheet::sheet p = sheet::read_pryne(pryne);
        fuzz_checks::check_sheet(p);
        if (p.damage) fuzz_checks::require_clean("damage in the Pryne exporter's file: " + p.damage->message, "Pryne reader");
    }
    lotus_export::export_state st;
    std::vector<std::uint8_t> lotus;
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink sink = formats::sink_to_memory(lotus);
    if (lotus_export::convert_vemra_sheet(st, in, sink) == formats::run_reason::converted) {
        const sheet::sheet l = sheet::read_lotus(lotus);
        fuzz_checks::check_sheet(l);
        if (l.damage) fuzz_checks::require_clean("damage in the Lotus exporter's file: " + l.damage->message, "Lotus reader");
    }
    return 0;
}
