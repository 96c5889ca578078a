#include "lotus_export/sheet_intake.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "formats/format_words.hpp"
#include "formats/lotus_records.hpp"
#include "formats/number_text.hpp"
#include "formats/vemra_file.hpp"
#include "lotus_export/formula_export.hpp"
#include "lotus_export/range_names.hpp"
#include "lotus_export/record_output.hpp"

namespace lotus_export {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;

// ---- format words ----

byte map_format(std::uint16_t word) { return formats::lotus_byte_of_vemra(word); }

// ---- number text ----

double convert_number_text(std::span<const byte> text) {
    const char* chars = reinterpret_cast<const char*>(text.data());
    return formats::number_text_value(chars, chars + text.size());
}

// ---- signature and header ----

bool verify_signature(export_state& st) {
    for (byte expected : vemra::signature)
        if (next_byte(st) != expected) return false;
    return true;
}

namespace {

// Header bytes from file offset 32 (position 0) to the end of the fixed
// area, read as one block.
constexpr std::size_t header_block_size = vemra::fixed_area_size - vemra::position_base;

struct header_block {
    std::array<byte, header_block_size> bytes{};
    byte at(std::size_t file_offset) const { return bytes[file_offset - vemra::position_base]; }
    std::uint16_t word_at(std::size_t file_offset) const {
        return formats::load_le16(&bytes[file_offset - vemra::position_base]);
    }
    std::uint16_t pointer(std::size_t k) const { return word_at(vemra::pointer_offset(k)); }
};

byte default_prefix(byte alignment) {
    switch (alignment) {
        case vemra::align_right: return lotus::prefix_right;
        case vemra::align_centre: return lotus::prefix_centre;
        default: return lotus::prefix_left;
    }
}

void take_settings(export_state& st, const header_block& h) {
    sheet_settings& s = st.settings;
    s.label_prefix = default_prefix(h.at(vemra::default_alignment));
    s.default_format = map_format(h.word_at(vemra::default_format));
    s.protection = h.at(vemra::global_protection);
    const std::uint16_t title_row = h.word_at(vemra::title_row);
    s.title_row_taken = title_row >= 1 && title_row <= 2048;
    if (s.title_row_taken) {
        s.top_title_row = static_cast<std::uint16_t>(title_row - 1);
        s.title_rows = h.at(vemra::title_row_count);
    }
    s.left_title_column = static_cast<byte>(h.at(vemra::title_column) - 1);
    s.title_columns = h.at(vemra::title_column_count);
    s.default_width = h.at(vemra::default_column_width);
    for (unsigned c = 0; c < vemra::max_column; ++c) {
        const byte width = h.at(vemra::column_widths + c);
        if (width == 0 || width == vemra::width_default_marker) continue;
        byte* r = &st.column_width_records[st.column_width_fill];
        lotus::store_record_header(r, lotus::record_colw1, 3);
        formats::store_le16(r + 4 + lotus::colw1_column, static_cast<std::uint16_t>(c));
        r[4 + lotus::colw1_width] = width;
        st.column_width_fill += 7;
    }
    s.right_margin = h.at(vemra::right_margin);
    s.page_length = h.at(vemra::page_length);
    s.top_margin = h.at(vemra::top_margin);
    s.bottom_margin = h.at(vemra::bottom_margin);
    s.left_margin = h.at(vemra::left_margin);
    s.recalculation = h.at(vemra::recalculation) != 0 ? lotus::calc_automatic : lotus::calc_manual;
    s.iteration_count = h.at(vemra::iteration_count);
}

// A print text up to its NUL, with the page-number and date marks of the
// Vemra text turned into those of Lotus; ended after 240 characters.
void read_print_text(export_state& st, print_text& t) {
    constexpr std::size_t max_characters = 240;
    t.length = 0;
    while (t.length < max_characters) {
        int c = next_byte(st);
        if (c <= 0) break;
        if (c == '%') {
            int d = next_byte(st);
            if (d == 'D') c = lotus::page_text_date;
            else if (d == 'P') c = lotus::page_text_page;
            t.text[t.length++] = static_cast<byte>(c);
            if (d <= 0) break;  // the NUL right after the per-cent sign ends the text
            continue;
        }
        t.text[t.length++] = static_cast<byte>(c);
    }
    t.text[t.length] = 0;
}

}  // namespace

bool read_sheet_header(export_state& st) {
    st.input_position = 0;
    header_block h;
    if (!read_input_block(st, h.bytes)) {
        note_end_of_input(st);
        return false;
    }
    take_settings(st, h);
    if (move_to_position(st, h.pointer(vemra::p_footer_text))) read_print_text(st, st.footer);
    if (move_to_position(st, h.pointer(vemra::p_header_text))) read_print_text(st, st.header);
    if (move_to_position(st, h.pointer(vemra::p_range_names)))
        convert_range_names(st, h.pointer(vemra::p_tag), h.pointer(vemra::p_range_names));
    const std::int64_t first_cell = std::int64_t{h.pointer(vemra::p_cell_list)} + vemra::start_record_size;
    const bool reached = move_to_position(st, first_cell);
    if (st.input_exhausted) {
        note_end_of_input(st);
        return false;
    }
    return reached;
}

// ---- cells ----

std::int64_t skip_record_rest(export_state& st, std::uint16_t length) {
    const std::int64_t rest = std::int64_t{length} - st.input_position;
    skip_input(st, rest);
    return rest;
}

namespace {

cell_outcome convert_number(export_state& st, formats::byte_sink& out, std::uint16_t length) {
    constexpr std::size_t max_characters = 49;
    const byte format = map_format(next_word(st));
    std::array<byte, max_characters> text;  // only the characters read are used: not cleared first
    // The rest of a longer text is consumed.
    const std::size_t n = std::min(read_text(st, text.data(), max_characters, SIZE_MAX), max_characters);
    const std::int64_t rest = skip_record_rest(st, length);
    if (st.input_exhausted) return cell_outcome::end_of_input;
    if (rest <= 0) {
        log_cell_message(st, message::framing_number);
        return cell_outcome::fatal;
    }
    write_number(st, out, format, convert_number_text(std::span<const byte>(text.data(), n)));
    return cell_outcome::written;
}

byte cell_prefix(byte flags) {
    switch (flags & vemra::alignment_mask) {
        case vemra::align_right: return lotus::prefix_right;
        case vemra::align_centre: return lotus::prefix_centre;
        case vemra::align_repeat: return lotus::prefix_repeat;
        default: return lotus::prefix_left;
    }
}

cell_outcome convert_label(export_state& st, formats::byte_sink& out, std::uint16_t length, byte flags) {
    constexpr std::size_t max_characters = lotus::label_max_characters;
    std::array<byte, max_characters> text;  // only the characters read are used: not cleared first
    // A character past the kept ones truncates the label; the rest of the
    // text goes with the rest of the record.
    const std::size_t read = read_text(st, text.data(), max_characters, max_characters + 1);
    const bool truncated = read > max_characters;
    const std::size_t n = std::min(read, max_characters);
    const std::int64_t rest = skip_record_rest(st, length);
    if (st.input_exhausted) return cell_outcome::end_of_input;
    if (truncated) log_cell_message(st, message::label_truncated);
    if (rest <= 0) {
        log_cell_message(st, message::framing_label);
        return cell_outcome::fatal;
    }
    write_label(st, out, cell_prefix(flags), std::span<const byte>(text.data(), n));
    return cell_outcome::written;
}

// A number or label cell whose whole record lies in the input block and
// holds its text's NUL with bytes to spare, and that is converted without a
// message: read where it lies, as the counted reader would read it. Any
// other cell is left unread for the reader (false).
bool convert_plain_cell_in_place(export_state& st, formats::byte_sink& out, std::uint16_t length) {
    constexpr std::size_t cell_start = 4;  // row word, column byte, flags byte
    if (st.has_pushed_back || length < 2 + cell_start) return false;
    const formats::bytes_view block = formats::source_available(*st.input);
    const std::size_t size = length - 2u;  // the record after its length word
    if (block.size() < size) return false;
    const byte* r = block.data();
    const auto row = static_cast<std::uint16_t>(formats::load_le16(r) - 1);
    const auto column = static_cast<std::uint16_t>(r[2] - 1);
    const byte flags = r[3];
    if (row >= 2048 || column > 255 || vemra::is_formula(flags)) return false;
    const bool number = vemra::is_number(flags);
    const std::size_t text_at = cell_start + (number ? 2 : 0);  // a number's format word first
    if (size <= text_at) return false;
    const void* nul = std::memchr(r + text_at, 0, size - text_at);
    if (!nul) return false;
    const auto text_length = static_cast<std::size_t>(static_cast<const byte*>(nul) - (r + text_at));
    // The framing rule: a byte of the record at least must follow the NUL.
    if (text_at + text_length + 1 >= size) return false;
    if (!number && text_length > 238) return false;  // truncated, with its warning
    st.current_row = row;
    st.current_column = column;
    if (row > st.largest_row) st.largest_row = row;
    if (column > st.largest_column) st.largest_column = column;
    formats::source_advance(*st.input, size);
    st.input_position = length;
    if (number) {
        const std::size_t kept = std::min<std::size_t>(text_length, 49);  // the rest is consumed
        write_number(st, out, map_format(formats::load_le16(r + cell_start)),
                     convert_number_text(std::span<const byte>(r + text_at, kept)));
    } else {
        write_label(st, out, cell_prefix(flags), std::span<const byte>(r + text_at, text_length));
    }
    return true;
}

}  // namespace

cell_outcome convert_cell(export_state& st, formats::byte_sink& out, std::uint16_t length) {
    if (convert_plain_cell_in_place(st, out, length)) return cell_outcome::written;
    st.input_position = 2;  // the length word counts as read
    st.current_row = static_cast<std::uint16_t>(next_word(st) - 1);
    st.current_column = static_cast<std::uint16_t>(next_byte(st) - 1);
    if (st.input_exhausted) return cell_outcome::end_of_input;
    if (st.current_row >= 2048) {
        log_cell_message(st, message::row_beyond_lotus);
        skip_record_rest(st, length);
        return st.input_exhausted ? cell_outcome::end_of_input : cell_outcome::skipped;
    }
    if (st.current_column > 255) {  // a column byte of 0
        log_cell_message(st, message::column_zero);
        skip_record_rest(st, length);
        return st.input_exhausted ? cell_outcome::end_of_input : cell_outcome::skipped;
    }
    const int flags = next_byte(st);
    if (flags < 0) return cell_outcome::end_of_input;
    if (st.current_row > st.largest_row) st.largest_row = st.current_row;
    if (st.current_column > st.largest_column) st.largest_column = st.current_column;
    const byte f = static_cast<byte>(flags);
    if (vemra::is_formula(f)) return translate_formula(st, out, length, f);
    if (vemra::is_number(f)) return convert_number(st, out, length);
    return convert_label(st, out, length, f);
}

void convert_cells(export_state& st, formats::byte_sink& out) {
    std::uint64_t one_at_a_time_until = 0;  // input bytes consumed before the next batch is tried
    for (;;) {
        if (st.convert_batch && st.input->consumed >= one_at_a_time_until)
            one_at_a_time_until = st.convert_batch(st, out);
        const std::uint16_t length = next_word(st);
        if (st.input_exhausted) {
            note_end_of_input(st);
            return;
        }
        if (length == 0) return;
        // A cell the input ends inside is dropped with what it said.
        const std::uint16_t column_before = st.largest_column, row_before = st.largest_row;
        const cell_outcome outcome = convert_cell(st, out, length);
        if (outcome == cell_outcome::end_of_input) {
            drop_cell_messages(st);
            st.largest_column = column_before;
            st.largest_row = row_before;
            note_end_of_input(st);
            return;
        }
        keep_cell_messages(st);
        if (outcome == cell_outcome::fatal) return;
    }
}

}  // namespace lotus_export
