// The sheet model's Pryne reader on any bytes, every writer on what it read,
// and the reader against the Pryne importer: a file the importer converts is
// read whole, and so is the Vemra file it writes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dravin/dravin.hpp"
#include "fuzz/sheet_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const formats::bytes_view input(data, size);
    const sheet::sheet s = sheet::read_pryne(input);
    fuzz_checks::check_sheet(s);

    static auto output = std::make_unique<dravin::image>();
    const dravin::conversion c = dravin::convert_to_vemra(input, *output);
    if (c.exit_status == dravin::exit_success) {
        if (s.damage) fuzz_checks::require_clean("damage in a file the importer converted: " + s.damage->message, "Pryne reader");
        const sheet::sheet v = sheet::read_vemra(formats::bytes_view(output->data(), c.size));
        fuzz_checks::check_sheet(v);
        if (v.damage) fuzz_checks::require_clean("damage in the importer's Vemra file: " + v.damage->message, "Vemra reader");
    }
    return 0;
}
