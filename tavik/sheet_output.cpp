#include "tavik/sheet_output.hpp"

#include <cstring>
#include <new>

namespace tavik {

namespace vemra = formats::vemra;
using formats::bytes_view;

bool save_defaults(conversion& c) {
    c.saved.reset(new (std::nothrow) settings_store(c.store));
    return c.saved != nullptr;
}

void restore_defaults(conversion& c) {
    if (!c.saved) return;
    c.store = *c.saved;
    c.saved.reset();
}

namespace {

std::size_t text_length(const std::array<byte, page_text_capacity>& text) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    return nul ? static_cast<std::size_t>(static_cast<const byte*>(nul) - text.data()) : text.size() - 1;
}

}  // namespace

section_positions compute_positions(const settings_store& s) {
    section_positions p;
    std::uint32_t at = vemra::first_section_position;
    // Sections 1..8 are always empty texts: a single NUL each.
    for (unsigned k = 0; k < 8; ++k) p.text_sections[k] = static_cast<std::uint16_t>(at++);
    p.text_sections[8] = static_cast<std::uint16_t>(at);
    at += static_cast<std::uint32_t>(text_length(s.footer) + 1);  // at most a few hundred
    p.text_sections[9] = static_cast<std::uint16_t>(at);
    at += static_cast<std::uint32_t>(text_length(s.header) + 1);
    p.range_names = static_cast<std::uint16_t>(at);
    at += s.index_end + 1u + s.text_length + 1u;
    p.tag = static_cast<std::uint16_t>(at);
    at += vemra::tag.size();
    for (auto& t : p.range_tables) {
        t = static_cast<std::uint16_t>(at);
        at += vemra::range_attribute_entry_size;  // the one closing entry
    }
    if (at % 2 != 0) {
        p.pad = true;
        ++at;
    }
    p.cell_list = static_cast<std::uint16_t>(at);
    return p;
}

void write_header(conversion& c) {
    settings_store& s = c.store;
    section_positions p = compute_positions(s);
    c.cell_list_position = p.cell_list;
    c.header_written = true;

    auto& f = s.fixed;
    auto put_pointer = [&f](std::size_t k, std::uint32_t v) {
        formats::store_le16(&f[vemra::pointer_offset(k)], static_cast<std::uint16_t>(v));
    };
    const std::uint32_t p3 = p.cell_list;
    put_pointer(vemra::p_end_plus_one, p3 + 15);
    put_pointer(vemra::p_end, p3 + 14);
    put_pointer(vemra::p_first_cell, p3 + vemra::start_record_size);
    put_pointer(vemra::p_cell_list, p3);
    for (unsigned t = 1; t <= 4; ++t) put_pointer(vemra::range_table_pointer(t), p.range_tables[t - 1]);
    put_pointer(vemra::p_tag, p.tag);
    put_pointer(vemra::p_range_names, p.range_names);
    for (unsigned k = 1; k <= vemra::text_section_count; ++k)
        put_pointer(vemra::text_section_pointer(k), p.text_sections[k - 1]);
    formats::store_le16(&f[vemra::first_cell_word], static_cast<std::uint16_t>(p3 + vemra::start_record_size));

    formats::byte_sink& out = *c.out;
    formats::sink_write(out, f);
    static constexpr std::array<byte, 8> empty_sections{};
    formats::sink_write(out, empty_sections);
    formats::sink_write(out, bytes_view(s.footer.data(), text_length(s.footer) + 1));
    formats::sink_write(out, bytes_view(s.header.data(), text_length(s.header) + 1));
    formats::sink_write(out, bytes_view(s.name_index.data(), s.index_end + 1u));
    formats::sink_write(out, bytes_view(s.name_text.data(), s.text_length + 1u));
    formats::sink_write(out, vemra::tag);
    for (std::uint16_t value : vemra::range_table_defaults) formats::sink_write(out, vemra::closing_range_entry(value));
    if (p.pad) formats::sink_put(out, vemra::pad_byte);
    formats::sink_write(out, vemra::start_record);
}

void write_cell_pieces(conversion& c, byte flags, std::initializer_list<bytes_view> content) {
    std::size_t length = vemra::cell_header_size + 2;
    for (bytes_view piece : content) length += piece.size();
    const auto l = static_cast<std::uint16_t>(length);
    c.total_cell_bytes += length;
    std::array<byte, vemra::cell_header_size> head{};
    formats::store_le16(&head[0], l);
    formats::store_le16(&head[vemra::cell_row_offset], static_cast<std::uint16_t>(c.row + 1));
    head[vemra::cell_column_offset] = static_cast<byte>(c.column + 1);
    head[vemra::cell_flags_offset] = flags;
    formats::byte_sink& out = *c.out;
    formats::sink_write(out, head);
    for (bytes_view piece : content) formats::sink_write(out, piece);
    formats::sink_put_le16(out, l);
}

void finish_file(conversion& c) {
    if (!c.header_written) write_header(c);
    formats::sink_write(*c.out, vemra::end_record);
    // Only the two end-of-file words depend on the cells; they keep the low
    // 16 bits when the cell list is longer than the word can count.
    const std::uint64_t end = c.cell_list_position + vemra::start_record_size + vemra::end_record_size + c.total_cell_bytes;
    std::array<byte, 4> words{};
    formats::store_le16(&words[0], static_cast<std::uint16_t>(end + 1));
    formats::store_le16(&words[2], static_cast<std::uint16_t>(end));
    formats::sink_patch(*c.out, vemra::pointer_table_offset, words);
}

}  // namespace tavik
