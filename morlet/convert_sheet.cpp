// The Vemra sheet into the Pryne image: the empty sheet, the settings block,
// texts 6 and 7, range attribute tables 1 to 3 and the cell list.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "morlet/conversion.hpp"

namespace morlet {

namespace v = formats::vemra;
namespace pr = formats::pryne;
using formats::byte;

// ---- failures ----

bool damaged(conversion& c) { return formats::fail(c, exit_damaged_input); }

bool oversized(conversion& c) { return formats::fail(c, exit_output_too_large); }

// ---- building the output ----
// Every byte is written into a gap that an insertion opened before it (or
// into the fixed head), so the output offset stays below S1.

bool insert_bytes(conversion& c, std::size_t n) {
    if (!pr::insert_bytes(c.output, c.out, n)) return oversized(c);
    return true;
}

void emit_byte(conversion& c, byte b) {
    formats::output_byte(c, c.out, b);
    ++c.out;
}

void emit_be16(conversion& c, std::uint16_t v) {
    emit_byte(c, static_cast<byte>(v >> 8));
    emit_byte(c, static_cast<byte>(v));
}

void emit_bytes(conversion& c, formats::bytes_view b) {
    for (byte x : b) emit_byte(c, x);
}

void emit_address(conversion& c, const byte* vemra_address) {
    emit_be16(c, formats::load_le16(vemra_address));
    emit_byte(c, vemra_address[2]);
    emit_byte(c, vemra_address[3]);
}

namespace {

// ---- settings block ----

// The title groups read as none: their address and their count.
constexpr std::array<byte, 4> no_title_address = {0x00, 0x01, 0x00, 0x01};
constexpr std::array<byte, 4> first_cell_address = {0x00, 0x01, 0x01, 0x00};

bool convert_settings(conversion& c) {
    for (const pr::setting_field& f : pr::settings_map) {
        c.out = f.pryne;
        if (f.rule == pr::export_rule::no_titles) {
            if (f.unit == pr::setting_unit::addresses)
                emit_bytes(c, no_title_address);
            else
                emit_byte(c, 0);
            continue;
        }
        if (f.rule == pr::export_rule::zero) {
            for (std::size_t k = 0; k < pr::field_size(f); ++k) emit_byte(c, 0);
            continue;
        }
        if (!formats::input_holds(c, f.vemra_export, pr::field_size(f))) return false;
        const byte* from = c.input.data() + f.vemra_export;
        for (std::size_t k = 0; k < f.count; ++k) {
            switch (f.unit) {
                case pr::setting_unit::bytes: emit_byte(c, from[k]); break;
                case pr::setting_unit::words: emit_be16(c, formats::load_le16(from + 2 * k)); break;
                case pr::setting_unit::addresses: {
                    const byte* address = from + v::cell_address_size * k;
                    const v::cell_address a = v::load_address(address);
                    if (f.rule == pr::export_rule::tested_addresses && (a.row > pr::max_row || a.column > pr::max_column))
                        emit_bytes(c, first_cell_address);
                    else
                        emit_address(c, address);
                    break;
                }
            }
        }
    }
    return true;
}

// ---- texts 6 and 7 ----

bool convert_text(conversion& c, unsigned slot, std::size_t vemra_pointer) {
    const std::size_t from = c.pointers[vemra_pointer];
    std::size_t nul = 0;
    if (!formats::input_text_end(c, from, c.input.size(), nul)) return false;
    const std::size_t size = nul - from + 1;
    c.out = pr::section_offset(c.output, slot);
    const std::size_t current = pr::section_offset(c.output, slot - 1) - c.out;
    if (size > current && !insert_bytes(c, size - current)) return false;
    emit_bytes(c, c.input.subspan(from, size));
    return true;
}

bool convert_texts(conversion& c) {
    return convert_text(c, pr::text_6_slot, v::text_section_pointer(6)) &&
           convert_text(c, pr::text_7_slot, v::text_section_pointer(7));
}

// ---- range attribute tables 1 to 3 ----

// The Vemra table's entries before its last one go in front of the Pryne
// whole-sheet entry, which takes the word of the first Vemra entry; the
// Vemra whole-sheet entry itself is not written.
bool convert_range_list(conversion& c, unsigned table) {
    const std::size_t pointer = v::range_table_pointer(table);
    const std::size_t start = c.pointers[pointer];
    const std::size_t end = c.pointers[pointer - 1];  // sections checked in order
    const std::size_t entries = (end - start) / v::range_attribute_entry_size;
    const std::size_t section = pr::section_offset(c.output, pr::range_table_slot(table));

    const std::uint16_t word = formats::input_le16(c, start + 6);
    if (formats::failed(c)) return false;
    formats::store_be16(c.output.data() + section + pr::range_attribute_offset, word);

    c.out = section;
    c.in = start;
    for (std::size_t k = 1; k < entries; ++k) {
        if (!formats::input_holds(c, c.in, v::range_attribute_entry_size)) return false;
        if (!insert_bytes(c, pr::range_entry_size)) return false;
        const byte* e = c.input.data() + c.in;
        emit_be16(c, formats::load_le16(e));      // first row
        emit_byte(c, e[2]);                       // first column
        emit_be16(c, formats::load_le16(e + 3));  // last row
        emit_byte(c, e[5]);                       // last column
        emit_be16(c, formats::load_le16(e + 6));  // attribute word
        c.in += v::range_attribute_entry_size;
    }
    return true;
}

// ---- cells ----

bool convert_constant_cell(conversion& c, const cell_record& r) {
    const bool number = !v::is_label(r.flags);
    const std::size_t text = r.start + (number ? v::number_text_offset : v::label_text_offset);
    std::size_t nul = 0;
    if (!formats::input_text_end(c, text, r.end - 2, nul)) return false;
    attached_text a;
    if (!find_attached_text(c, r, nul + 1, a)) return false;

    const std::size_t length = (nul + 1 - r.start) + carried_size(a) + 2;
    if (!insert_bytes(c, length)) return false;
    emit_be16(c, static_cast<std::uint16_t>(length));
    emit_be16(c, r.row);
    emit_byte(c, r.column);
    emit_byte(c, r.flags);
    // A number's format bytes and the text with its NUL keep their order.
    emit_bytes(c, c.input.subspan(r.start + v::cell_header_size, nul + 1 - (r.start + v::cell_header_size)));
    carry_attached_text(c, a, length);
    return true;
}

constexpr byte upper_case(byte b) { return (b >= 'a' && b <= 'z') ? static_cast<byte>(b - 'a' + 'A') : b; }

// A cell whose value comes from another file becomes a link formula. Its two
// texts, a file path and a cell reference, follow the content.
bool convert_link_cell(conversion& c, const cell_record& r) {
    std::size_t path = r.start + v::formula_stream_offset;
    std::size_t nul = 0;
    if (v::is_label(r.flags) || v::is_number(r.flags)) {
        const std::size_t text = r.start + (v::is_label(r.flags) ? v::label_text_offset : v::number_text_offset);
        if (!formats::input_text_end(c, text, r.end - 2, nul)) return false;
        path = nul + 1;
    }
    std::size_t path_end = 0, reference_end = 0;
    if (!formats::input_text_end(c, path, r.end - 2, path_end)) return false;
    const std::size_t reference = path_end + 1;
    if (!formats::input_text_end(c, reference, r.end - 2, reference_end)) return false;

    // The name: of the path, the part before its first "."; of that, the
    // part after its last backslash.
    std::size_t name_end = path;
    while (name_end < path_end && c.input[name_end] != '.') ++name_end;
    std::size_t name = path;
    for (std::size_t i = path; i < name_end; ++i)
        if (c.input[i] == '\\') name = i + 1;
    const std::size_t name_length = name_end - name;

    // The reference: one column letter and a decimal row. A letter in
    // second place (a column past Z, or one after a "$") gives row and
    // column 0: a Pryne sheet cannot name the cell. A first character below
    // "A" (or none) names no column: 0, not a code that wraps below 0.
    const std::size_t reference_length = reference_end - reference;
    const byte first = reference_length > 0 ? upper_case(c.input[reference]) : 0;
    const byte second = reference_length > 1 ? upper_case(c.input[reference + 1]) : 0;
    std::uint16_t ref_row = 0;
    byte ref_column = 0;
    if (second < 'A') {
        ref_column = first >= 64 ? static_cast<byte>(first - 64) : 0;
        std::uint32_t row = 0;
        bool decimal = reference_length > 1;
        for (std::size_t i = reference + 1; i < reference_end && decimal; ++i) {
            const byte d = c.input[i];
            if (d < '0' || d > '9') decimal = false;
            else row = row * 10 + (d - '0');
            if (row > 0xFFFF) decimal = false;
        }
        ref_row = decimal ? static_cast<std::uint16_t>(row) : 0;
    }

    const std::size_t length = pr::link_formula_length(name_length);
    if (!insert_bytes(c, length)) return false;
    emit_be16(c, static_cast<std::uint16_t>(length));
    emit_be16(c, r.row);
    emit_byte(c, r.column);
    emit_byte(c, pr::flags_link_formula);
    emit_bytes(c, pr::link_format);
    for (std::size_t k = 0; k < pr::value_field_size; ++k) emit_byte(c, 0);
    emit_byte(c, pr::link_tag);
    emit_byte(c, pr::link_function);
    emit_be16(c, ref_row);
    emit_byte(c, ref_column);
    emit_byte(c, 0x00);
    emit_byte(c, pr::item_separator);
    for (std::size_t i = name; i < name_end; ++i) emit_byte(c, upper_case(c.input[i]));
    emit_byte(c, 0x00);
    emit_byte(c, pr::item_close);
    emit_byte(c, pr::item_end);
    emit_be16(c, static_cast<std::uint16_t>(length));
    return true;
}

bool convert_cells(conversion& c) {
    c.in = c.pointers[v::p_cell_list] + v::start_record_size;
    c.out = pr::section_offset(c.output, pr::first_cell_slot);
    for (;;) {
        const std::uint16_t length = formats::input_le16(c, c.in);
        if (formats::failed(c)) return false;
        if (length == 0) return true;
        cell_record r;
        r.start = c.in;
        r.length = length;
        r.end = c.in + length;
        // A cell record holds at least its header and its trailing length,
        // and lies inside the bytes read.
        if (length < v::cell_header_size + 2 || r.end > c.input.size()) return damaged(c);
        r.row = formats::load_le16(c.input.data() + r.start + v::cell_row_offset);
        r.column = c.input[r.start + v::cell_column_offset];
        r.flags = c.input[r.start + v::cell_flags_offset];
        if (r.row <= pr::max_row && r.column <= pr::max_column) {
            bool ok;
            if (r.flags & v::flag_link)
                ok = convert_link_cell(c, r);
            else if (v::is_formula(r.flags))
                ok = convert_formula_cell(c, r);
            else
                ok = convert_constant_cell(c, r);
            if (!ok) return false;
        }
        // The next record starts where this one's length says.
        c.in = r.end;
    }
}

// The sections followed lie in the file order of their pointers: text 6,
// text 7, range attribute tables 1 to 4, the cell list.
bool sections_in_order(const conversion& c) {
    constexpr std::array<std::size_t, 7> order = {
        v::text_section_pointer(6), v::text_section_pointer(7), v::p_range_table_1, v::p_range_table_2,
        v::p_range_table_3,         v::p_range_table_4,         v::p_cell_list,
    };
    for (std::size_t i = 1; i < order.size(); ++i)
        if (c.pointers[order[i]] < c.pointers[order[i - 1]]) return false;
    return true;
}

}  // namespace

// ---- the record steps shared by the cell kinds ----

bool find_attached_text(conversion& c, const cell_record& r, std::size_t content_end, attached_text& a) {
    const std::uint16_t word = formats::input_le16(c, content_end, r.end);
    if (formats::failed(c)) return false;
    if (word == r.length) return true;
    // The header, which the Pryne record does not carry, then the text and
    // its NUL, all before the trailing length.
    a.present = true;
    a.text = content_end + v::attached_text_header_size;
    std::size_t nul = 0;
    if (!formats::input_text_end(c, a.text, r.end - 2, nul)) return false;
    a.length = nul - a.text;
    return true;
}

std::size_t carried_size(const attached_text& a) {
    return a.present ? std::min(a.length, pr::attached_text_max) + 1 : 0;
}

void carry_attached_text(conversion& c, const attached_text& a, std::size_t pryne_length) {
    if (a.present) {
        emit_bytes(c, c.input.subspan(a.text, std::min(a.length, pr::attached_text_max)));
        emit_byte(c, 0x00);
    }
    emit_be16(c, static_cast<std::uint16_t>(pryne_length));
}

// ---- the whole conversion ----

int convert_sheet(formats::bytes_view input, formats::bytes_span output) {
    conversion c;
    c.input = input;
    c.output = output;
    pr::copy_empty_sheet(c.output);
    // The pointer words are positions; the conversion follows them as file offsets.
    for (std::size_t k = 0; k < v::pointer_count; ++k) {
        const std::uint16_t word = formats::input_le16(c, v::pointer_offset(k));
        if (formats::failed(c)) return c.status;
        c.pointers[k] = std::size_t{word} + v::position_base;
    }
    if (!sections_in_order(c)) return exit_damaged_input;
    const bool converted = convert_settings(c) && convert_texts(c) && convert_range_list(c, 1) &&
                           convert_range_list(c, 2) && convert_range_list(c, 3) && convert_cells(c);
    if (!converted) return c.status;
    pr::finish_file(c.output);
    return exit_success;
}

int check_vemra_input(formats::bytes_view input) {
    if (input.size() > image_size) return exit_input_too_long;
    if (!v::has_signature(input)) return exit_not_vemra;
    return exit_success;
}

int convert_in_memory(formats::bytes_view input, std::vector<byte>& output) {
    output.clear();
    if (const int status = check_vemra_input(input); status != exit_success) return status;
    std::unique_ptr<image> built(new (std::nothrow) image);
    if (!built) return exit_no_memory;
    const int status = convert_sheet(input, *built);
    if (status == exit_success)
        output.assign(built->begin(), built->begin() + static_cast<std::ptrdiff_t>(pr::file_length(*built)));
    return status;
}

}  // namespace morlet
