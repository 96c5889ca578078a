#include "export_test_support.hpp"

#include <gtest/gtest.h>

#include "formats/lotus_records.hpp"
#include "lotus_export/export_run.hpp"

namespace export_tests {

conversion convert(const bytes& vemra, std::size_t block) {
    lotus_export::export_state st;
    conversion c;
    formats::byte_source in = formats::source_from_memory(vemra, block);
    formats::byte_sink out = formats::sink_to_memory(c.out);
    c.matched = lotus_export::convert_vemra_sheet(st, in, out) == formats::run_reason::converted;
    EXPECT_TRUE(formats::sink_finish(out));
    c.log = st.log;
    c.errors_logged = st.errors_logged;
    return c;
}

std::vector<record> records_of(const bytes& w) {
    auto read = test_support::read_lotus_records(w);
    if (!read.whole) ADD_FAILURE() << read.error;
    return std::move(read.records);
}

std::vector<record> records_of_type(const bytes& w, std::uint16_t type) {
    std::vector<record> list;
    for (auto& r : records_of(w))
        if (r.type == type) list.push_back(r);
    return list;
}

std::vector<record> cell_records(const bytes& w) {
    std::vector<record> list;
    bool after_graph = false;
    for (auto& r : records_of(w)) {
        if (r.type == formats::lotus::record_eof) break;
        if (after_graph) list.push_back(r);
        if (r.type == formats::lotus::record_graph) after_graph = true;
    }
    return list;
}

bytes vemra_without_names(test_support::vemra_sheet sheet) {
    bytes f = test_support::build_vemra(sheet);
    const std::size_t at = formats::vemra::position_base + pointer(f, formats::vemra::p_range_names);
    formats::store_le16(&f[at], 0);
    return f;
}

std::uint16_t pointer(const bytes& vemra, std::size_t k) {
    return formats::load_le16(&vemra[formats::vemra::pointer_offset(k)]);
}

void set_pointer(bytes& vemra, std::size_t k, std::uint16_t value) {
    formats::store_le16(&vemra[formats::vemra::pointer_offset(k)], value);
}

conversion convert_formula(const bytes& stream, std::uint16_t row, std::uint8_t column) {
    test_support::vemra_sheet sheet;
    sheet.cells = test_support::vemra_formula(row, column, stream, 0.0);
    return convert(vemra_without_names(sheet));
}

bytes only_cell_record(const conversion& c) {
    auto cells = cell_records(c.out);
    if (cells.size() != 1) {
        ADD_FAILURE() << cells.size() << " cell records";
        return {};
    }
    return whole_record(cells[0]);
}

bytes formula_code(const record& r) {
    if (r.type != formats::lotus::record_formula || r.body.size() < 15) return {};
    return bytes(r.body.begin() + 15, r.body.end());
}

bytes hex(const std::string& text) { return test_support::from_hex(text); }
std::string hex_of(const bytes& b) { return test_support::to_hex(b); }

bytes double_bytes(double v) {
    bytes b(8);
    formats::store_le_double(b.data(), v);
    return b;
}

bytes whole_record(const record& r) {
    bytes b(4);
    formats::store_le16(&b[0], r.type);
    formats::store_le16(&b[2], static_cast<std::uint16_t>(r.body.size()));
    b.insert(b.end(), r.body.begin(), r.body.end());
    return b;
}

}  // namespace export_tests
