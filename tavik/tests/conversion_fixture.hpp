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
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"

namespace tavik_test {

using test_support::bytes;

struct converted {
    tavik::outcome result{};
    bytes output;
    std::string log;  // messages only, '\n' line ends
};

// Converts `input` in memory through the conversion core.
inline converted convert(const bytes& input, const std::string& output_name = "OUT.VMR") {
    converted r;
    tavik::conversion c;
    c.output_name = output_name;
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink out = formats::sink_to_memory(r.output);
    r.result = tavik::convert_stream(c, in, out);
    // The last line, as the file run writes it once the output is closed.
    if (r.result == tavik::outcome::converted) tavik::log_end_of_run(c, formats::sink_finish(out));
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

struct vemra_cell {
    std::uint16_t length = 0;
    std::uint16_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t flags = 0;
    bytes content;  // between the flags byte and the trailing length
    std::string text() const { return std::string(content.begin(), content.end()); }
};

inline std::uint16_t pointer(const bytes& file, std::size_t k) {
    std::uint16_t v = 0;
    formats::get_le16(file, formats::vemra::pointer_offset(k), v);
    return v;
}

// The cell records of a Vemra file, walked from P3 by their lengths; empty
// (and `ok` false) when the list is not well formed.
inline std::vector<vemra_cell> cells_of(const bytes& file, bool* ok = nullptr) {
    std::vector<vemra_cell> cells;
    if (ok) *ok = false;
    std::size_t at = formats::vemra::position_base + pointer(file, formats::vemra::p_cell_list);
    if (at + 7 > file.size()) return {};
    at += formats::vemra::start_record_size;
    for (;;) {
        std::uint16_t l = 0;
        if (!formats::get_le16(file, at, l)) return {};
        if (l == 0) break;
        if (l < 8 || at + l > file.size()) return {};
        vemra_cell c;
        c.length = l;
        c.row = formats::load_le16(&file[at + 2]);
        c.column = file[at + 4];
        c.flags = file[at + 5];
        c.content.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 6),
                         file.begin() + static_cast<std::ptrdiff_t>(at + l - 2));
        if (formats::load_le16(&file[at + l - 2]) != l) return {};
        cells.push_back(std::move(c));
        at += l;
    }
    if (ok) *ok = at + formats::vemra::end_record_size == file.size();
    return cells;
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
