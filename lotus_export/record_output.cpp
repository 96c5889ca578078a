#include "lotus_export/record_output.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace lotus_export {

namespace lotus = formats::lotus;

namespace {

// Lays records into the template one after another.
struct template_writer {
    record_template bytes{};
    std::size_t at = 0;

    constexpr void put(byte b) { bytes[at++] = b; }
    constexpr void put_word(std::uint16_t w) {
        put(static_cast<byte>(w));
        put(static_cast<byte>(w >> 8));
    }
    constexpr void header(std::uint16_t type, std::uint16_t length) {
        put_word(type);
        put_word(length);
    }
    constexpr void undefined_ranges(unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            for (byte b : lotus::undefined_range) put(b);
    }
    constexpr void zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(0);
    }
    constexpr void bytes_of(std::initializer_list<byte> list) {
        for (byte b : list) put(b);
    }
};

constexpr record_template make_record_templates() {
    template_writer w;
    // Block 1
    w.header(lotus::record_bof, 2);          w.put_word(lotus::version_written);
    w.header(lotus::record_range, 8);        w.bytes_of({0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    w.header(lotus::record_calccount, 1);    w.put(0x01);
    w.header(lotus::record_calcmode, 1);     w.put(lotus::calc_automatic);
    w.header(lotus::record_calcorder, 1);    w.put(0x00);
    w.header(lotus::record_split, 1);        w.put(0x00);
    w.header(lotus::record_sync, 1);         w.put(0xFF);
    w.header(lotus::record_window1, 31);
    w.bytes_of({0x00, 0x00, 0x00, 0x00,     // cursor column, row
                lotus::format_general, 0x00,
                0x09, 0x00,                 // column width
                0x08, 0x00, 0x14, 0x00,     // columns, rows on screen
                0x00, 0x00, 0x00, 0x00,     // left column, top row
                0x00, 0x00, 0x00, 0x00,     // title columns, title rows
                0x00, 0x00, 0x00, 0x00,     // left title column, top title row
                0x04, 0x00, 0x04, 0x00,     // border widths
                0x48, 0x00,                 // window width
                0x00});
    // Block 2
    w.header(lotus::record_table, 25);       w.put(0x00); w.undefined_ranges(3);
    w.header(lotus::record_qrange, 25);      w.undefined_ranges(3); w.put(0x00);
    w.header(lotus::record_prange, 8);       w.undefined_ranges(1);
    w.header(lotus::record_unformatted, 1);  w.put(0x00);
    w.header(lotus::record_frange, 8);       w.undefined_ranges(1);
    w.header(lotus::record_srange, 8);       w.undefined_ranges(1);
    w.header(lotus::record_krange, 9);       w.undefined_ranges(1); w.put(0x00);
    w.header(lotus::record_krange2, 9);      w.undefined_ranges(1); w.put(0x00);
    w.header(lotus::record_hrange, 16);      w.undefined_ranges(2);
    w.header(lotus::record_protec, 1);       w.put(0x00);
    // Blocks 3, 4 and 5
    w.header(lotus::record_footer, 242);     w.zeros(242);
    w.header(lotus::record_header, 242);     w.zeros(242);
    w.header(lotus::record_setup, 40);       w.zeros(40);
    // Block 6
    w.header(lotus::record_margins, 10);     w.bytes_of({0x04, 0x00, 0x4C, 0x00, 0x42, 0x00, 0x02, 0x00, 0x02, 0x00});
    w.header(lotus::record_labelfmt, 1);     w.put(lotus::prefix_left);
    w.header(lotus::record_titles, 16);      w.undefined_ranges(2);
    // Block 7
    w.header(lotus::record_graph, 437);
    w.undefined_ranges(13);                  // 0..103: X, A-F, data labels A-F
    w.bytes_of({0x04, 0x00, 0x00});          // 104 type, 105 grid, 106 colour
    w.bytes_of({0x03, 0x03, 0x03, 0x03, 0x03, 0x03});  // 107..112 formats of A-F
    w.zeros(433 - 113);                      // 113..432
    w.bytes_of({lotus::format_general, lotus::format_general, 0x01, 0x00});  // 433..436
    if (w.at != template_bytes) throw "template size";  // fails the constant evaluation
    return w.bytes;
}

}  // namespace

constexpr record_template record_templates_value = make_record_templates();
const record_template record_templates = record_templates_value;

static_assert(record_templates_value[template_at::block_2] == lotus::record_table);
static_assert(record_templates_value[template_at::block_3] == lotus::record_footer);
static_assert(record_templates_value[template_at::block_4] == lotus::record_header);
static_assert(record_templates_value[template_at::block_5] == lotus::record_setup);
static_assert(record_templates_value[template_at::block_6] == lotus::record_margins);
static_assert(record_templates_value[template_at::label_prefix - 4] == lotus::record_labelfmt);
static_assert(record_templates_value[template_at::block_7] == lotus::record_graph);
static_assert(record_templates_value[template_at::protection - 4] == lotus::record_protec);

record_template patched_templates(const export_state& st) {
    record_template t = record_templates;
    const sheet_settings& s = st.settings;
    t[template_at::iteration_count] = s.iteration_count;
    t[template_at::recalculation] = s.recalculation;
    byte* window = &t[template_at::window1_body];
    window[lotus::window1_format] = s.default_format;
    window[lotus::window1_column_width] = s.default_width;
    window[lotus::window1_title_columns] = s.title_columns;
    window[lotus::window1_title_column] = s.left_title_column;
    if (s.title_row_taken) {
        window[lotus::window1_title_rows] = s.title_rows;
        formats::store_le16(&window[lotus::window1_title_row], s.top_title_row);
    }
    t[template_at::protection] = s.protection;
    std::copy(st.footer.text.begin(), st.footer.text.begin() + static_cast<std::ptrdiff_t>(st.footer.length),
              &t[template_at::footer_text]);
    std::copy(st.header.text.begin(), st.header.text.begin() + static_cast<std::ptrdiff_t>(st.header.length),
              &t[template_at::header_text]);
    byte* margins = &t[template_at::margins_body];
    margins[lotus::margins_left] = s.left_margin;
    margins[lotus::margins_right] = s.right_margin;
    margins[lotus::margins_page_length] = s.page_length;
    margins[lotus::margins_top] = s.top_margin;
    margins[lotus::margins_bottom] = s.bottom_margin;
    t[template_at::label_prefix] = s.label_prefix;
    return t;
}

void write_fixed_records(const export_state& st, formats::byte_sink& out) {
    record_template t = patched_templates(st);
    formats::bytes_view all(t);
    formats::sink_write(out, all.first(template_at::block_2));
    formats::sink_write(out, formats::bytes_view(st.column_width_records).first(st.column_width_fill));
    formats::sink_write(out, formats::bytes_view(st.name_records).first(st.name_fill));
    formats::sink_write(out, all.subspan(template_at::block_2));
}

namespace {

// One cell record: its header, the cell's format, column and row, then the
// pieces of its body in order; laid down in the output block in one go
// where it fits, with the pieces of fixed size copied as such.
template <class... Pieces>
void put_cell(formats::byte_sink& out, std::uint16_t type, byte format, const export_state& st,
              const Pieces&... pieces) {
    const std::size_t length = lotus::cell_content + (std::size_t{0} + ... + pieces.size());
    std::array<byte, 4 + lotus::cell_content> head{};
    lotus::store_record_header(head.data(), type, static_cast<std::uint16_t>(length));
    head[4 + lotus::cell_format] = format;
    formats::store_le16(&head[4 + lotus::cell_column], st.current_column);
    formats::store_le16(&head[4 + lotus::cell_row], st.current_row);
    byte* at = formats::sink_claim(out, 4 + length);
    if (!at) {
        formats::sink_write(out, head);
        (formats::sink_write(out, formats::bytes_view(pieces.data(), pieces.size())), ...);
        return;
    }
    std::memcpy(at, head.data(), head.size());
    at += head.size();
    auto put = [&at](const auto& piece) {
        // Zero bytes from a null pointer are a valid piece; memcpy is not told of them.
        if (piece.size() != 0) std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    (put(pieces), ...);
}

// Every label is written with the format byte 0xFF, whatever the cell said.
constexpr byte label_format = lotus::format_default;

}  // namespace

void write_number(const export_state& st, formats::byte_sink& out, byte format, double value) {
    std::array<byte, 8> v{};
    formats::store_le_double(v.data(), value);
    put_cell(out, lotus::record_number, format, st, v);
}

void write_label(const export_state& st, formats::byte_sink& out, byte prefix, std::span<const byte> text) {
    const std::array<byte, 1> lead{prefix};
    static constexpr std::array<byte, 1> nul{};
    put_cell(out, lotus::record_label, label_format, st, lead, text, nul);
}

void write_formula(const export_state& st, formats::byte_sink& out, byte format,
                   const std::array<byte, 8>& value) {
    std::array<byte, 2> code_length{};
    formats::store_le16(code_length.data(), static_cast<std::uint16_t>(st.code_length));
    put_cell(out, lotus::record_formula, format, st, value, code_length,
             formats::bytes_view(st.code).first(st.code_length));
}

void write_unconvertible_label(const export_state& st, formats::byte_sink& out) {
    constexpr std::string_view text = "CANNOT CONVERT";
    write_label(st, out, lotus::prefix_left,
                std::span<const byte>(reinterpret_cast<const byte*>(text.data()), text.size()));
}

void finish_worksheet(const export_state& st, formats::byte_sink& out) {
    lotus::sink_put_record_header(out, lotus::record_eof, 0);
    std::array<byte, 4> end{};
    formats::store_le16(&end[0], st.largest_column);
    formats::store_le16(&end[2], st.largest_row);
    formats::sink_patch(out, template_at::range_end_column, end);
}

}  // namespace lotus_export
