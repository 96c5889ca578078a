// In-process conversion of worksheet bytes and a reader of the resulting
// Vemra file's cell list, for the importer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/vemra_file.hpp"
#include "tavik/conversion.hpp"
#include "tavik/import_run.hpp"
#include "tests/file_readers.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"

namespace tavik_test {

using test_support::bytes;

struct converted {
    formats::run_reason result{};
    bytes output;
    std::string log;  // messages only, '\n' line ends
};

// Converts `input` in memory through the conversion core; `block` hands the
// input out in blocks of that many bytes (0: all at once).
inline converted convert(const bytes& input, const std::string& output_name = "OUT.VMR", std::size_t block = 0) {
    converted r;
    tavik::conversion c;
    c.output_name = output_name;
    formats::byte_source in = formats::source_from_memory(input, block);
    formats::byte_sink out = formats::sink_to_memory(r.output);
    r.result = tavik::convert_stream(c, in, out);
    // The last line, as the file run writes it once the output is closed.
    if (r.result == formats::run_reason::converted) tavik::log_end_of_run(c, formats::sink_finish(out));
    r.log = c.log;
    return r;
}

// A worksheet of BOF, the given records and EOF.
inline bytes sheet(const bytes& records) {
    bytes w;
    test_support::lotus_bof(w);
    w.insert(w.end(), records.begin(), records.end());
    test_support::lotus_eof(w);
    return w;
}

using test_support::vemra_cell;

inline std::uint16_t pointer(const bytes& file, std::size_t k) {
    std::uint16_t v = 0;
    formats::get_le16(file, formats::vemra::pointer_offset(k), v);
    return v;
}

// The cell records of a Vemra file; empty (and `ok` false) when the list is
// not well formed, `ok` true when the end record closes the file.
inline std::vector<vemra_cell> cells_of(const bytes& file, bool* ok = nullptr) {
    auto read = test_support::read_vemra_cells(file);
    if (ok) *ok = read.list_whole && read.file_ends_there;
    if (!read.list_whole) return {};
    return std::move(read.cells);
}

// The token stream of a formula cell (after the format word and the value).
inline bytes stream_of(const vemra_cell& c) { return bytes(c.content.begin() + 10, c.content.end()); }

// A label cell's text without its NUL.
inline std::string label_of(const vemra_cell& c) {
    return std::string(c.content.begin(), c.content.end() - 1);
}
// A number cell's text without its NUL.
inline std::string number_of(const vemra_cell& c) {
    return std::string(c.content.begin() + 2, c.content.end() - 1);
}

}  // namespace tavik_test
