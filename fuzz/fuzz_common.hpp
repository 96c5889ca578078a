// Shared by the fuzz targets: the generators' choices, and how a fault found
// by a check stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"

namespace fuzz_checks {

// The fuzzer's bytes as the choices of a generator, taken from the front;
// zeros once they run out.
struct choices {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    unsigned byte() { return pos < size ? data[pos++] : 0; }
    unsigned below(unsigned n) { return n ? byte() % n : 0; }
    unsigned word() { return byte() | (byte() << 8); }
    bool left() const { return pos < size; }
};

// The streaming targets (tavik, sornel) take their first byte as the size
// of the blocks the rest, the file, is handed out in: 0 all at once, 1 to
// 128 that many bytes, above that steps of 512 bytes. Every read then
// crosses block edges as reads of a file do.
struct blocked_input {
    formats::bytes_view file;
    std::size_t block = 0;
};
inline blocked_input split_block_byte(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const unsigned b = data[0];
    return {formats::bytes_view(data + 1, size - 1), b <= 128 ? b : (b - 128u) * 512u};
}

// Prints the fault and aborts, which libFuzzer records as a crash with the input.
inline void require_clean(const std::string& fault, const char* what) {
    if (fault.empty()) return;
    std::fprintf(stderr, "\n==== invariant violated (%s): %s\n", what, fault.c_str());
    std::abort();
}

// A file one converter wrote is whole: another reading it must find no
// damage. The Lotus exporter may still refuse cells (rows it cannot hold,
// labels it cuts, formulas it cannot decode), never the file's structure.
// With `streams_copied` the writer copied formula streams from its input as
// they stood, and a stream that is not one may run its reader past its record
// and on, out of step, to the end of the input.
inline std::string structure_complaint(std::string_view log, bool streams_copied = false) {
    for (std::string_view m : {"Fatal error in framing label", "Fatal error in framing number",
                               "Fatal error in framing formula", "section pointer out of order",
                               "unexpected end of file"}) {
        if (streams_copied && (m == "Fatal error in framing formula" || m == "unexpected end of file")) continue;
        if (log.find(m) != std::string_view::npos)
            return "a written Vemra file read as damaged: " + std::string(log.substr(0, 200));
    }
    return {};
}

}  // namespace fuzz_checks
