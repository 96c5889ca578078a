// The image operations and the steps of the build: template, sheet
// settings, texts, range attribute tables and cells.
#include "dravin/build.hpp"

#include <algorithm>
#include <cstring>

#include "dravin/vemra_template.hpp"
#include "formats/chains.hpp"
#include "formats/pryne_file.hpp"

namespace dravin {

namespace v = formats::vemra;
namespace pr = formats::pryne;

// ---- failures and bounded reads ----

std::uint32_t content_end(const build_state& st) {
    return st.pointers[v::p_end_plus_one] - static_cast<std::uint32_t>(v::position_base);
}

std::uint32_t text_length(build_state& st, std::uint32_t at) {
    std::size_t nul = 0;
    if (!input_text_end(st, at, formats::no_limit, nul)) return 1;
    return static_cast<std::uint32_t>(nul - at) + 1;
}

namespace {

// Writes land only inside the image's content: a byte beyond it could only
// come from a record that does not fit the room made for it.
void output_byte(build_state& st, std::uint32_t at, byte b) {
    if (failed(st)) return;
    if (at >= content_end(st)) {
        fail(st, exit_damaged_input);
        return;
    }
    formats::output_byte(st, at, b);
}

}  // namespace

// ---- image operations ----

void copy_bytes(build_state& st, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n && !failed(st); ++i) {
        output_byte(st, st.out, input_byte(st, st.in));
        ++st.in;
        ++st.out;
    }
}

// Pryne words are high byte first, Vemra words low byte first.
void copy_words(build_state& st, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n && !failed(st); ++i) {
        std::uint16_t w = input_be16(st, st.in);
        put_word(st, w);
        st.in += 2;
    }
}

void copy_address(build_state& st) {
    copy_words(st, 1);
    copy_bytes(st, 2);
}

void emit_byte(build_state& st, byte b) {
    output_byte(st, st.out, b);
    ++st.in;
    ++st.out;
}

void emit_word(build_state& st, std::uint16_t w) {
    put_word(st, w);
    st.in += 2;
}

void fill_bytes(build_state& st, std::uint32_t n, byte b) {
    for (std::uint32_t i = 0; i < n && !failed(st); ++i) output_byte(st, st.out++, b);
}

void put_byte(build_state& st, byte b) { output_byte(st, st.out++, b); }

void put_word(build_state& st, std::uint16_t w) {
    put_byte(st, static_cast<byte>(w));
    put_byte(st, static_cast<byte>(w >> 8));
}

void open_gap(build_state& st, std::uint32_t n) {
    if (failed(st)) return;
    std::uint32_t end = content_end(st);
    if (st.out > end) {
        fail(st, exit_damaged_input);
        return;
    }
    if (n > image_size - end) {
        fail(st, exit_output_too_large);
        return;
    }
    std::memmove(st.output.data() + st.out + n, st.output.data() + st.out, end - st.out);
    shift_pointers(st, n);
}

// A pointer equal to the output offset stays: inserting at the start of a
// section grows that section.
void shift_pointers(build_state& st, std::uint32_t n) {
    for (auto& p : st.pointers)
        if (p > st.out) p += n;
}

// ---- the template ----

void start_build(build_state& st, formats::bytes_view input, formats::bytes_span output) {
    st.input = input;
    st.output = output;
    st.in = 0;
    st.out = 0;
    st.status = exit_success;
    std::copy(vemra_template.begin(), vemra_template.end(), output.begin());
    output[vemra_template_size] = 0;  // the byte after the end record
    // During the build the pointer words hold file offsets.
    for (std::size_t k = 0; k < v::pointer_count; ++k)
        st.pointers[k] = template_pointer_words[k] + static_cast<std::uint32_t>(v::position_base);
}

std::size_t finish_build(build_state& st) {
    for (std::size_t k = 0; k < v::pointer_count; ++k) {
        auto position = static_cast<std::uint16_t>(st.pointers[k] - v::position_base);
        formats::store_le16(st.output.data() + v::pointer_offset(k), position);
    }
    return content_end(st);
}

// ---- sheet settings ----

// Each field the map carries, from its Pryne offset to the Vemra offset the
// importer writes; the template's bytes stay where no field lands.
void convert_settings(build_state& st) {
    for (const pr::setting_field& f : pr::settings_map) {
        if (f.vemra_import == 0) continue;
        st.in = f.pryne;
        st.out = f.vemra_import;
        switch (f.unit) {
        case pr::setting_unit::bytes: copy_bytes(st, f.count); break;
        case pr::setting_unit::words: copy_words(st, f.count); break;
        case pr::setting_unit::addresses:
            for (unsigned i = 0; i < f.count; ++i) copy_address(st);
            break;
        }
    }
}

// ---- sections of the Pryne file ----

namespace {

std::uint32_t section(build_state& st, unsigned k) { return input_be16(st, pr::section_slot_offset(k)); }

// The sections the build follows must lie inside the bytes read and in
// their order S9, S8, S7, S6, S5, S4: a table's size is the distance to the
// next section.
bool check_sections(build_state& st) {
    std::uint32_t previous = 0;
    for (unsigned k = 9; k >= 4; --k) {
        std::uint32_t s = section(st, k);
        if (s < previous) fail(st, exit_damaged_input);
        previous = s;
    }
    if (previous > st.input.size()) fail(st, exit_damaged_input);
    return !failed(st);
}

}  // namespace

// ---- texts ----

void convert_texts(build_state& st) {
    struct text_pair {
        unsigned pryne_section;
        std::size_t vemra_pointer;
    };
    static constexpr auto texts = std::to_array<text_pair>({
        {9, v::text_section_pointer(6)},  // Pryne text section 6 into Vemra text section 6
        {8, v::text_section_pointer(7)},  // Pryne text section 7 into Vemra text section 7
    });
    for (const auto& t : texts) {
        st.in = section(st, t.pryne_section);
        st.out = st.pointers[t.vemra_pointer];
        std::uint32_t m = text_length(st, st.in);
        if (m > 1) open_gap(st, m - 1);  // the template's text is its 00 alone
        copy_bytes(st, m);
    }
}

// ---- range attribute tables ----

void convert_range_tables(build_state& st) {
    struct table_pair {
        unsigned pryne_section;  // the list
        unsigned next_section;   // where it ends
        std::size_t vemra_pointer;
    };
    static constexpr auto tables = std::to_array<table_pair>({
        {7, 6, v::range_table_pointer(1)},
        {6, 5, v::range_table_pointer(2)},
        {5, 4, v::range_table_pointer(3)},
    });
    constexpr std::uint32_t entry = v::range_attribute_entry_size;
    for (const auto& t : tables) {
        std::uint32_t a = section(st, t.pryne_section);
        std::uint32_t b = section(st, t.next_section);
        std::uint32_t table = st.pointers[t.vemra_pointer];
        // The template's whole-sheet entry takes the word of the first Pryne entry.
        st.in = a + 6;
        st.out = table + 6;
        copy_words(st, 1);
        std::uint32_t n = (b - a) / entry;
        st.in = a;
        st.out = table;
        // One gap for all n entries moves the pointers as n gaps of 8 one
        // after the other would.
        open_gap(st, n * entry);
        for (std::uint32_t i = 0; i < n && !failed(st); ++i) {
            copy_words(st, 1);  // first row
            copy_bytes(st, 1);  // first column
            copy_words(st, 1);  // last row
            copy_bytes(st, 1);  // last column
            copy_words(st, 1);  // attribute word
        }
    }
}

// ---- cells ----

void convert_cells(build_state& st) {
    st.in = section(st, pr::cell_list_slot) + pr::list_record_size;
    st.out = st.pointers[v::p_cell_list] + v::start_record_size;
    while (!failed(st)) {
        std::uint16_t L = input_be16(st, st.in);
        if (failed(st) || L == 0) break;
        std::uint32_t start = st.in;
        // The whole record must lie inside the bytes read before any gap is
        // opened for it: a length past the input is damage, not a large file.
        if (static_cast<std::size_t>(start) + L > st.input.size()) {
            fail(st, exit_damaged_input);
            break;
        }
        st.record_in = st.in;
        st.record_out = st.out;
        byte flags = input_byte(st, st.in + pr::record_flags_offset);
        if (pr::kind_of(flags) == pr::cell_kind::formula)
            convert_formula_cell(st, L);
        else
            convert_plain_cell(st, L);
        // A record whose content does not take exactly its length would leave
        // the Vemra cell list out of step with its length words.
        if (!failed(st) && st.in - start != L) fail(st, exit_damaged_input);
    }
}

void convert_plain_cell(build_state& st, std::uint16_t L) {
    open_gap(st, L);
    copy_words(st, 2);  // length, row
    copy_bytes(st, 2);  // column, flags
    if (pr::kind_of(input_byte(st, st.record_in + pr::record_flags_offset)) == pr::cell_kind::number)
        copy_bytes(st, 2);  // format bytes, in their order
    copy_bytes(st, text_length(st, st.in));
    if (input_be16(st, st.in) == L)
        copy_words(st, 1);
    else
        append_attached_text(st, L, 0);
}

void convert_formula_cell(build_state& st, std::uint16_t L) {
    formula_scan scan = scan_formula(st, st.record_in);
    if (failed(st)) return;
    if (scan.has_link) {
        if (scan.functions > 1)
            build_formula_label(st, L);
        else
            build_link_cell(st, L);
        return;
    }
    // The Vemra value takes 8 bytes where the Pryne value field takes 10.
    if (L < 2) {
        fail(st, exit_damaged_input);
        return;
    }
    auto Lv = static_cast<std::uint16_t>(L - 2);
    open_gap(st, Lv);
    emit_word(st, Lv);
    copy_words(st, 1);  // row
    copy_bytes(st, 2);  // column, flags
    copy_bytes(st, 2);  // format bytes
    if (!failed(st)) st.output[st.out - 2] &= static_cast<byte>(~pr::format_link_bit);
    fill_bytes(st, 8, 0);
    st.in += pr::value_field_size;
    copy_formula_items(st);
    copy_bytes(st, 1);  // the formula's 00
    if (input_be16(st, st.in) == L)
        emit_word(st, Lv);
    else
        append_attached_text(st, Lv, 0);
}

namespace {

// The record's trailing length, or its attached text when the word after
// the content is not the Pryne length. Used by the two forms whose room was
// sized from their new content only.
void finish_rebuilt_record(build_state& st, std::uint16_t L, std::uint16_t Lv) {
    if (input_be16(st, st.in) == L)
        emit_word(st, Lv);
    else
        append_attached_text(st, Lv, text_length(st, st.in));
}

// A cell record built anew in place of the Pryne record's: a gap of Lv bytes
// where the record's Vemra form begins, then its length, the Pryne row and
// column, and the flags.
void start_rebuilt_record(build_state& st, std::uint16_t Lv, byte flags) {
    st.out = st.record_out;
    open_gap(st, Lv);
    put_word(st, Lv);
    put_word(st, input_be16(st, st.record_in + pr::record_row_offset));     // row
    put_byte(st, input_byte(st, st.record_in + pr::record_column_offset));  // column
    put_byte(st, flags);
}

}  // namespace

void build_formula_label(build_state& st, std::uint16_t L) {
    render_formula_text(st);
    auto t = static_cast<std::uint16_t>(st.text.count);
    auto Lv = static_cast<std::uint16_t>(t + 9);
    start_rebuilt_record(st, Lv, v::flag_formula_text);
    for (char c : text_of(st.text)) put_byte(st, static_cast<byte>(c));
    put_byte(st, 0);
    finish_rebuilt_record(st, L, Lv);
}

void build_link_cell(build_state& st, std::uint16_t L) {
    render_formula_text(st);
    // R, the reference, runs from just past the "REF(" of the link item to
    // the next ","; N, the file name, from there to the next ")". A text cut
    // before the reference has neither.
    std::string_view text = text_of(st.text);
    std::size_t r_at = std::min(st.text.link_reference_at, text.size());
    std::size_t comma = std::min(text.find(',', r_at), text.size());
    std::string_view R = text.substr(r_at, comma - r_at);
    std::size_t n_at = std::min(comma + 1, text.size());
    std::size_t close = std::min(text.find(')', n_at), text.size());
    std::string_view N = text.substr(n_at, close - n_at);

    auto Lv = static_cast<std::uint16_t>(R.size() + N.size() + 24);
    start_rebuilt_record(st, Lv, v::flags_link_formula);
    put_byte(st, static_cast<byte>(input_byte(st, st.record_in + pr::record_format_offset) & ~pr::format_link_bit));
    put_byte(st, input_byte(st, st.record_in + pr::record_format_offset + 1));
    fill_bytes(st, 8, 0);
    for (char c : N) put_byte(st, static_cast<byte>(c));
    for (char c : formats::extension_of(formats::target_format::vemra)) put_byte(st, static_cast<byte>(c));
    put_byte(st, 0);
    for (char c : R) put_byte(st, static_cast<byte>(c));
    put_byte(st, 0);
    finish_rebuilt_record(st, L, Lv);
}

// The Vemra form of an attached text: its header, then the text, inside the
// record. `a` is the record length written so far, `b` the bytes of room
// still to be made for the text.
void append_attached_text(build_state& st, std::uint32_t a, std::uint32_t b) {
    std::uint32_t m = text_length(st, st.in);
    constexpr auto header = static_cast<std::uint32_t>(v::attached_text_header_size);
    open_gap(st, header + b);
    if (failed(st)) return;
    auto length = static_cast<std::uint16_t>(a + header + b);
    formats::store_le16(st.output.data() + st.record_out, length);
    for (byte h : v::attached_text_header(m)) put_byte(st, h);
    copy_bytes(st, m);
    emit_word(st, length);  // in place of the Pryne trailing length, which is not read
}

// ---- the whole conversion ----

int check_pryne_input(formats::bytes_view input) {
    if (input.size() > image_size) return exit_input_too_long;
    if (!pr::has_identification(input)) return exit_not_pryne;
    // The settings and the section table lie in the fixed head: a file that
    // ends inside it has offsets outside the bytes read.
    if (input.size() < pr::head_size) return exit_damaged_input;
    return exit_success;
}

conversion convert_to_vemra(formats::bytes_view input, formats::bytes_span output) {
    if (int status = check_pryne_input(input); status != exit_success) return {status, 0};

    static_assert(vemra_template_size < image_size);
    build_state st;
    start_build(st, input, output);
    convert_settings(st);
    if (check_sections(st)) {
        convert_texts(st);
        convert_range_tables(st);
        convert_cells(st);
    }
    if (failed(st)) return {st.status, 0};
    return {exit_success, finish_build(st)};
}

int convert_in_memory(formats::bytes_view input, std::vector<byte>& output) {
    output.resize(image_size);
    const conversion c = convert_to_vemra(input, output);
    output.resize(c.exit_status == exit_success ? c.size : 0);
    return c.exit_status;
}

}  // namespace dravin
