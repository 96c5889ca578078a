#include "tavik/record_intake.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/lotus_records.hpp"
#include "formats/number_text.hpp"
#include "tavik/formula_translation.hpp"
#include "tavik/sheet_output.hpp"

namespace tavik {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
using formats::bytes_view;

byte clamp_column(std::uint16_t column0) {
    return column0 < vemra::max_column ? static_cast<byte>(column0 + 1) : static_cast<byte>(vemra::max_column);
}

bool refuse_cell_outside(conversion& c) {
    log_message(c, c.column >= vemra::max_column ? message::column_outside : message::row_outside);
    return false;
}

void cells_out_of_order(conversion& c) { fatal_error(c, message::cells_out_of_order); }

void run_pieces_in_turn(void*, std::size_t pieces, void (*task)(void*, std::size_t), void* task_context) {
    for (std::size_t k = 0; k < pieces; ++k) task(task_context, k);
}

std::size_t number_text(double v, std::array<char, number_text_capacity>& out) {
    static_assert(number_text_capacity >= formats::number_text_longest);
    return formats::format_number_text(v, out.data());
}

void convert_page_text(bytes_view field, std::array<byte, page_text_capacity>& out) {
    std::size_t o = 0;
    const std::size_t n = std::min(field.size(), lotus::page_text_size);
    for (std::size_t i = 0; i < n && field[i] != 0; ++i) {
        const byte b = field[i];
        if (b == '%') {
            out[o++] = '%';
            out[o++] = '%';
        } else if (b == lotus::page_text_page) {
            out[o++] = '%';
            out[o++] = 'P';
        } else if (b == lotus::page_text_date) {
            out[o++] = '%';
            out[o++] = 'D';
        } else {
            out[o++] = b;
        }
    }
    out[o] = 0;  // at most 2 x 242 characters: always room
}

namespace {

// Characters a Vemra range name cannot hold; each becomes "_". Bytes with
// bit 7 set are among them, since that bit ends a name in the name text.
bool replaced_in_name(byte ch) {
    static constexpr std::string_view specials = "&()*+,-./:<=>^|";
    return ch >= 0x80 || specials.find(static_cast<char>(ch)) != std::string_view::npos;
}

struct name_key {
    std::uint16_t first_row;
    byte first_column;
    std::uint16_t last_row;
    byte last_column;
};

name_key key_at(const byte* entry) {
    return {formats::load_le16(entry), entry[2], formats::load_le16(entry + 3), entry[5]};
}

bool key_greater(const name_key& a, const name_key& b) {
    if (a.first_row != b.first_row) return a.first_row > b.first_row;
    if (a.first_column != b.first_column) return a.first_column > b.first_column;
    if (a.last_row != b.last_row) return a.last_row > b.last_row;
    return a.last_column > b.last_column;
}

constexpr byte low7(byte b) { return b & 0x7F; }

}  // namespace

void add_range_name(conversion& c, bytes_view body) {
    settings_store& s = c.store;

    // 1. The name: up to the first NUL of its field, at most 15 characters.
    std::array<byte, lotus::name_max_characters> name{};
    std::size_t k = 0;
    while (k < lotus::name_max_characters && body[lotus::name_text + k] != 0) {
        const byte ch = body[lotus::name_text + k];
        name[k++] = replaced_in_name(ch) ? static_cast<byte>('_') : ch;
    }
    if (k == 0) return;  // an empty name names nothing
    name[k - 1] |= vemra::name_end_bit;

    // 2. The range, 1-based.
    const byte* r = body.data() + lotus::name_range;
    const name_key key{static_cast<std::uint16_t>(formats::load_le16(r + 2) + 1), clamp_column(formats::load_le16(r)),
                       static_cast<std::uint16_t>(formats::load_le16(r + 6) + 1),
                       clamp_column(formats::load_le16(r + 4))};

    // 3. Its place in the index: after every entry whose key is not greater.
    const std::size_t entries = (s.index_end - 1u) / vemra::range_name_entry_size;
    std::size_t slot = 0;
    while (slot < entries && !key_greater(key_at(&s.name_index[2 + 8 * slot]), key)) ++slot;

    // 4. Its place in the name text: in front of the first stored name it
    // does not sort after; a name that is a prefix of another, or that has
    // one as its prefix, goes in front of it.
    std::size_t at = 0;
    while (at < s.text_length) {
        std::size_t i = 0;
        while (low7(name[i]) == low7(s.name_text[at + i]) && !(s.name_text[at + i] & vemra::name_end_bit) &&
               i != k - 1)
            ++i;
        if (low7(name[i]) <= low7(s.name_text[at + i])) break;
        std::size_t end = at;
        while (end < s.text_length && !(s.name_text[end] & vemra::name_end_bit)) ++end;
        at = end + 1;
    }

    // 5. The entry.
    if (s.index_end + vemra::range_name_entry_size > max_index_end) fatal_error(c, message::range_names_overflow);
    byte* index = s.name_index.data();
    for (std::size_t e = 0; e < entries; ++e) {
        byte* offset = &index[2 + 8 * e + 6];
        const std::uint16_t o = formats::load_le16(offset);
        if (o >= at) formats::store_le16(offset, static_cast<std::uint16_t>(o + k));
    }
    byte* place = &index[2 + 8 * slot];
    std::memmove(place + 8, place, s.index_end + 1u - (2 + 8 * slot));
    formats::store_le16(place, key.first_row);
    place[2] = key.first_column;
    formats::store_le16(place + 3, key.last_row);
    place[5] = key.last_column;
    formats::store_le16(place + 6, static_cast<std::uint16_t>(at));
    s.index_end = static_cast<std::uint16_t>(s.index_end + vemra::range_name_entry_size);
    formats::store_le16(index, static_cast<std::uint16_t>(vemra::range_name_entry_size * (entries + 1)));

    // 6. The characters.
    if (s.text_length + k > max_name_text) fatal_error(c, message::range_names_overflow);
    std::memmove(&s.name_text[at + k], &s.name_text[at], s.text_length + 1u - at);
    std::memcpy(&s.name_text[at], name.data(), k);
    s.text_length = static_cast<std::uint16_t>(s.text_length + k);
}

namespace {

void unexpected_end(conversion& c) {
    if (c.in->read_error) read_failed(c);
    log_message(c, message::unexpected_end);
}

bool is_cell_record(std::uint16_t type) {
    return type == lotus::record_integer || type == lotus::record_number || type == lotus::record_label ||
           type == lotus::record_formula;
}

// The fewest body bytes a handled record must have to be taken.
constexpr std::size_t least_length(const lotus::record_info& info) {
    if (info.type == lotus::record_label) return lotus::label_text + 1;  // cell fields and the prefix
    return info.length;
}
template <std::uint16_t type>
constexpr std::size_t least_length_of = least_length(*lotus::find_record(type));

void read_cell_start(conversion& c, bytes_view body) {
    c.column = formats::load_le16(body.data() + lotus::cell_column);
    c.row = formats::load_le16(body.data() + lotus::cell_row);
}

// The number cell's record laid straight into the output: length, row,
// column, flags, format word, the text `put_text` writes (at most
// formats::number_text_longest characters, its length returned, with room
// for formats::number_text_room), NUL, length; as write_cell lays it down.
template <class PutText>
void write_number_cell(conversion& c, std::uint16_t format, PutText put_text) {
    if (!check_cell_column(c)) return;
    check_cell_order(c);
    constexpr std::size_t text_at = vemra::cell_header_size + 2;
    constexpr std::size_t room = text_at + formats::number_text_room;
    static_assert(formats::number_text_room >= formats::number_text_longest + 1 + 2);
    std::array<byte, room> spare;  // for a sink without room of its own
    formats::byte_sink& out = *c.out;
    byte* record = formats::sink_room(out, room);
    if (!record) record = spare.data();
    const std::size_t n = put_text(reinterpret_cast<char*>(record + text_at));
    const std::size_t length = text_at + n + 1 + 2;
    const auto l = static_cast<std::uint16_t>(length);
    formats::store_le16(&record[0], l);
    formats::store_le16(&record[vemra::cell_row_offset], static_cast<std::uint16_t>(c.row + 1));
    record[vemra::cell_column_offset] = static_cast<byte>(c.column + 1);
    record[vemra::cell_flags_offset] = vemra::flags_number;
    formats::store_le16(&record[vemra::cell_header_size], format);
    record[text_at + n] = 0;
    formats::store_le16(&record[text_at + n + 1], l);
    c.total_cell_bytes += length;
    if (record == spare.data())
        formats::sink_write(out, bytes_view(record, length));
    else
        formats::sink_commit(out, length);
}

void write_label(conversion& c, byte alignment, bytes_view text) {
    static constexpr std::array<byte, 1> nul{};
    write_cell(c, alignment, text, nul);
}

// A cell whose content the Vemra file cannot hold: logged, and the label
// "CANNOT CONVERT" stands in its place.
void write_unconvertible_cell(conversion& c) {
    log_message(c, message::cannot_convert);
    if (!check_cell_column(c)) return;
    check_cell_order(c);
    static constexpr std::string_view cannot = "CANNOT CONVERT";
    write_label(c, vemra::align_left, bytes_view(reinterpret_cast<const byte*>(cannot.data()), cannot.size()));
}

void take_integer(conversion& c, bytes_view body) {
    read_cell_start(c, body);
    const std::uint16_t format = convert_format(body[lotus::cell_format]);
    const auto v = static_cast<std::int16_t>(formats::load_le16(body.data() + lotus::integer_value));
    write_number_cell(c, format, [v](char* text) {
        return static_cast<std::size_t>(std::to_chars(text, text + formats::number_text_longest, static_cast<int>(v)).ptr - text);
    });
}

// An infinity is how Lotus writers store the ERR value, a NaN the NA value:
// the Vemra file holds them as formula cells of the one function, the
// record's 8 bytes kept as the formula's value.
void write_error_value_cell(conversion& c, std::uint16_t format, bytes_view value, double v) {
    if (!check_cell_column(c)) return;
    check_cell_order(c);
    std::array<byte, 2> f{};
    formats::store_le16(f.data(), format);
    const std::array<byte, 3> stream{vemra::tag_function, error_value_function(v), vemra::stream_end};
    write_cell(c, vemra::flags_formula, f, value, stream);
}

void take_number(conversion& c, bytes_view body) {
    read_cell_start(c, body);
    const std::uint16_t format = convert_format(body[lotus::cell_format]);
    const double v = formats::load_le_double(body.data() + lotus::number_value);
    if (!std::isfinite(v)) return write_error_value_cell(c, format, body.subspan(lotus::number_value, 8), v);
    write_number_cell(c, format, [v](char* text) { return formats::format_number_text_in_room(v, text); });
}

byte label_alignment(byte prefix) {
    switch (prefix) {
        case lotus::prefix_left: return vemra::align_left;
        case lotus::prefix_right: return vemra::align_right;
        case lotus::prefix_centre: return vemra::align_centre;
        case lotus::prefix_repeat: return vemra::align_repeat;
        default: return vemra::align_none;
    }
}

void take_label(conversion& c, bytes_view body) {
    read_cell_start(c, body);
    if (!check_cell_column(c)) return;
    check_cell_order(c);
    const byte alignment = label_alignment(body[lotus::label_text]);
    bytes_view text = body.subspan(lotus::label_text + 1);
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        text = text.first(static_cast<std::size_t>(static_cast<const byte*>(nul) - text.data()));
    // The record length word counts the text; keep it within 16 bits.
    constexpr std::size_t longest = 0xFFFF - vemra::label_record_length(0);
    if (text.size() > longest) text = text.first(longest);
    write_label(c, alignment, text);
}

void take_formula(conversion& c, bytes_view body) {
    formula_cell cell;
    if (translate_formula(c, body, cell)) {
        if (!check_cell_column(c)) return;
        check_cell_order(c);
        std::array<byte, 2> f{};
        formats::store_le16(f.data(), cell.format);
        write_cell(c, vemra::flags_formula, f, cell.value,
                   bytes_view(c.formula.text.data(), static_cast<std::size_t>(c.formula.last + 1)));
        return;
    }
    write_unconvertible_cell(c);
}

void take_margins(conversion& c, const byte* m) {
    auto& f = c.store.fixed;
    f[vemra::left_margin] = m[lotus::margins_left];
    f[vemra::right_margin] = m[lotus::margins_right];
    f[vemra::page_length] = m[lotus::margins_page_length];
    f[vemra::top_margin] = m[lotus::margins_top];
    f[vemra::bottom_margin] = m[lotus::margins_bottom];
}

void take_window(conversion& c, bytes_view body) {
    auto& f = c.store.fixed;
    const std::uint16_t format = convert_format(body[lotus::window1_format]);
    if (format != vemra::format_default) formats::store_le16(&f[vemra::default_format], format);
    f[vemra::default_column_width] = body[lotus::window1_column_width];
    f[vemra::title_column_count] = body[lotus::window1_title_columns];
    f[vemra::title_row_count] = body[lotus::window1_title_rows];
    f[vemra::title_column] =
        f[vemra::title_column_count] != 0 ? clamp_column(formats::load_le16(&body[lotus::window1_title_column])) : 0;
    formats::store_le16(&f[vemra::title_row],
                        f[vemra::title_row_count] != 0
                            ? static_cast<std::uint16_t>(formats::load_le16(&body[lotus::window1_title_row]) + 1)
                            : 0);
}

void take_record(conversion& c, std::uint16_t type, bytes_view body) {
    auto& f = c.store.fixed;
    switch (type) {
        case lotus::record_calcmode: f[vemra::recalculation] = body[0] != 0 ? 1 : 0; break;
        case lotus::record_window1: take_window(c, body); break;
        case lotus::record_colw1:
            f[vemra::default_column_width + clamp_column(formats::load_le16(&body[lotus::colw1_column]))] =
                body[lotus::colw1_width];
            break;
        case lotus::record_name:
        case lotus::record_nname: add_range_name(c, body); break;
        case lotus::record_integer: take_integer(c, body); break;
        case lotus::record_number: take_number(c, body); break;
        case lotus::record_label: take_label(c, body); break;
        case lotus::record_formula: take_formula(c, body); break;
        case lotus::record_protec: f[vemra::global_protection] = body[0]; break;
        case lotus::record_footer: convert_page_text(body, c.store.footer); break;
        case lotus::record_header: convert_page_text(body, c.store.header); break;
        case lotus::record_margins: take_margins(c, body.data()); break;
        case lotus::record_labelfmt:
            if (body[0] == lotus::prefix_right) f[vemra::default_alignment] = vemra::align_right;
            if (body[0] == lotus::prefix_centre) f[vemra::default_alignment] = vemra::align_centre;
            break;
        case lotus::record_calccount: formats::store_le16(&f[vemra::iteration_count], body[0]); break;
        case lotus::record_print:
            take_margins(c, body.data() + lotus::print_margins);
            convert_page_text(body.subspan(lotus::print_header, lotus::page_text_size), c.store.header);
            convert_page_text(body.subspan(lotus::print_footer, lotus::page_text_size), c.store.footer);
            break;
        default: break;
    }
}

// The steps of the record loop taken once per cell are made part of their
// callers.
#if defined(__GNUC__)
#define TAVIK_CELL_STEP [[gnu::always_inline]] inline
#else
#define TAVIK_CELL_STEP inline
#endif

// A cell record of `type` whose body is `body`, taken when it is long
// enough to hold its fields.
TAVIK_CELL_STEP void take_cell(conversion& c, std::uint16_t type, bytes_view body) {
    const std::size_t length = body.size();
    switch (type) {
        case lotus::record_integer:
            if (length >= least_length_of<lotus::record_integer>) take_integer(c, body);
            break;
        case lotus::record_number:
            if (length >= least_length_of<lotus::record_number>) take_number(c, body);
            break;
        case lotus::record_label:
            if (length >= least_length_of<lotus::record_label>) take_label(c, body);
            break;
        default:
            if (length >= least_length_of<lotus::record_formula>) take_formula(c, body);
            break;
    }
}

// A cell record that lies whole in the block, taken there: the common case,
// without the catalogue. False for any other record.
TAVIK_CELL_STEP bool take_cell_in_block(conversion& c) {
    formats::byte_source& in = *c.in;
    const std::size_t have = in.len - in.pos;
    if (have < 4) return false;
    const byte* head = formats::source_block(in) + in.pos;
    const std::uint16_t type = formats::load_le16(head);
    const std::uint16_t length = formats::load_le16(head + 2);
    if (!is_cell_record(type) || have - 4 < length) return false;
    formats::source_advance(in, 4u + length);  // the bytes stay in the block until the next read
    if (!c.header_written) write_header(c);
    take_cell(c, type, bytes_view(head + 4, length));
    return true;
}

// ---- runs of cell records converted in pieces at once ----
//
// A run of whole cell records in the block is one batch, cut into pieces at
// record boundaries; each piece is converted on its own, with a state of
// its own, into an output of its own, as if it began the cell list. The
// pieces' outputs then follow one another in the output. A piece whose
// conversion logs anything or ends the run, an output that outgrows its
// room, or cells out of order across two pieces: the batch is converted
// again cell by cell as the loop does, so that the output and the log are
// the same whichever way it went.

inline constexpr std::size_t batch_most = formats::carry_room + formats::read_ahead_block_size;  // input bytes of one batch
// The places a piece may end: record ends at least a step apart, the step
// doubled (and every other place dropped) each time they fill the table, so
// that a batch of any length has them spread over it.
inline constexpr std::size_t cut_places = 256;
inline constexpr std::size_t widest_cut_step = 2 * batch_most / cut_places;

// A cell's output is at most about twice its record (a number of 13 body
// bytes becomes up to 33); a piece whose output outgrows two and a half
// times its input is converted again cell by cell.
constexpr std::size_t piece_room(std::size_t pieces) { return 5 * (batch_most / pieces + widest_cut_step) / 2 + 4096; }

bool refuse_hand_over(void*, const byte*, std::size_t) { return false; }
bool refuse_block(void*, std::vector<byte>&, std::size_t) { return false; }
bool refuse_patch(void*, std::uint64_t, const byte*, std::size_t) { return false; }
bool accept_finish(void*) { return true; }
// A piece's output has one block: what does not fit in it fails the sink.
constexpr formats::sink_hooks piece_output_hooks{refuse_hand_over, refuse_block, refuse_patch, accept_finish};

struct cell_piece {
    conversion state;
    formats::byte_sink output;
    bytes_view input;
    bool failed = false;
    bool any = false;                // a cell was written
    std::uint32_t first_row = 0;     // its first cell, 1-based
    std::uint32_t first_column = 0;
};

void convert_piece(void* context, std::size_t k) {
    auto& pieces = *static_cast<std::vector<cell_piece>*>(context);
    cell_piece& p = pieces[k];
    conversion& w = p.state;
    if (p.output.buffer.empty()) {
        // Made by the thread that first takes the piece, the threads of a
        // run each making some.
        try {
            p.output = formats::sink_to_hooks(piece_output_hooks, nullptr, piece_room(pieces.size()));
        } catch (...) {
            p.failed = true;
            return;
        }
    }
    p.output.fill = 0;
    p.output.written = 0;
    p.output.failed = false;
    w.total_cell_bytes = 0;
    w.last_row = 0;
    w.last_column = 0;
    p.any = false;
    p.failed = false;
    const byte* at = p.input.data();
    const byte* const end = at + p.input.size();
    try {
        while (at != end) {
            const std::uint16_t type = formats::load_le16(at);
            const std::uint16_t length = formats::load_le16(at + 2);
            take_cell(w, type, bytes_view(at + 4, length));
            at += 4u + length;
            if (!w.log.empty()) break;
            if (!p.any && w.last_row != 0) {
                p.any = true;
                p.first_row = w.last_row;
                p.first_column = w.last_column;
            }
        }
    } catch (...) {  // the run ended inside the piece
        p.failed = true;
    }
    if (!w.log.empty() || p.output.failed) p.failed = true;
    w.log.clear();
}

void write_in_blocks(formats::byte_sink& out, bytes_view b) {
    if (!out.file) return formats::sink_write(out, b);
    while (!b.empty()) {
        if (out.fill == out.buffer.size()) formats::sink_flush(out);
        const std::size_t n = std::min(out.buffer.size() - out.fill, b.size());
        formats::sink_write(out, b.first(n));
        b = b.subspan(n);
    }
}

void make_pieces(std::vector<cell_piece>& pieces, std::size_t count) {
    pieces.resize(count);
    for (cell_piece& p : pieces) {
        p.state.out = &p.output;
        p.state.header_written = true;
    }
}

// The run of whole cell records at the block's position, in pieces at once
// when it is long enough, else cell by cell. False when no whole cell record
// stands there.
bool take_cells_in_pieces(conversion& c, std::vector<cell_piece>& pieces) {
    formats::byte_source& in = *c.in;
    const byte* const start = formats::source_block(in) + in.pos;
    const std::size_t have = in.len - in.pos;
    std::size_t at = 0;
    std::size_t records = 0;
    std::array<std::uint32_t, cut_places> cuts;
    std::size_t cut_count = 0;
    std::size_t cut_step = 1;
    std::size_t next_cut = 0;
    while (have - at >= 4) {
        const std::uint16_t type = formats::load_le16(start + at);
        const std::uint16_t length = formats::load_le16(start + at + 2);
        if (!is_cell_record(type) || have - at - 4 < length || at + 4 + length > batch_most) break;
        at += 4u + length;
        ++records;
        if (at >= next_cut) [[unlikely]] {
            if (cut_count == cut_places) {
                for (std::size_t k = 0; k < cut_places / 2; ++k) cuts[k] = cuts[2 * k + 1];
                cut_count = cut_places / 2;
                cut_step *= 2;
            }
            cuts[cut_count++] = static_cast<std::uint32_t>(at);
            next_cut = at + cut_step;
        }
    }
    if (records == 0) return false;
    if (at < c.runner.least) {
        while (records-- != 0) take_cell_in_block(c);
        return true;
    }

    if (pieces.empty()) make_pieces(pieces, c.runner.pieces);
    const std::size_t count = pieces.size();
    std::size_t from = 0;
    std::size_t place = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t to = at;
        if (k + 1 < count) {
            const std::size_t target = at / count * (k + 1);
            while (place < cut_count && cuts[place] < target) ++place;
            to = place < cut_count ? cuts[place] : at;
        }
        pieces[k].input = bytes_view(start + from, to - from);
        from = to;
    }
    if (!c.header_written) write_header(c);
    c.runner.run(c.runner.context, count, convert_piece, &pieces);

    bool in_turn = false;
    std::uint32_t row = c.last_row;
    std::uint32_t column = c.last_column;
    for (const cell_piece& p : pieces) {
        if (p.failed) in_turn = true;
        if (in_turn || !p.any) continue;
        if (!(p.first_row > row || (p.first_row == row && p.first_column > column))) in_turn = true;
        row = p.state.last_row;
        column = p.state.last_column;
    }
    if (in_turn) {
        while (records-- != 0) take_cell_in_block(c);
        return true;
    }
    for (const cell_piece& p : pieces) {
        if (!p.any) continue;
        write_in_blocks(*c.out, bytes_view(p.output.buffer.data(), p.output.fill));
        c.total_cell_bytes += p.state.total_cell_bytes;
        c.column = p.state.column;
        c.row = p.state.row;
    }
    c.last_row = row;
    c.last_column = column;
    formats::source_advance(in, at);
    return true;
}

// The record loop; with `pieces`, the runs of cells in batches.
template <bool in_batches>
void read_records_with(conversion& c, std::vector<cell_piece>* pieces) {
    formats::byte_source& in = *c.in;
    for (;;) {
        if constexpr (in_batches) {
            if (take_cells_in_pieces(c, *pieces)) continue;
        } else {
            if (take_cell_in_block(c)) continue;
        }
        std::uint16_t type = 0, length = 0;
        if (in.len - in.pos >= 4) {  // type and length words both in the block
            const byte* head = formats::source_take(in, 4);
            type = formats::load_le16(head);
            length = formats::load_le16(head + 2);
            if (type == lotus::record_eof) return;  // what follows EOF is never looked at
        } else {
            const byte* word = formats::source_take(in, 2);
            if (!word) return unexpected_end(c);
            type = formats::load_le16(word);
            if (type == lotus::record_eof) return;
            if (!(word = formats::source_take(in, 2))) return unexpected_end(c);
            length = formats::load_le16(word);
        }

        const lotus::record_info* info = lotus::find_record(type);
        if (!info || !info->read) {
            if (formats::source_skip(in, length) != length) return unexpected_end(c);
            continue;
        }
        if (is_cell_record(type) && !c.header_written) write_header(c);

        // Every record is left by its length word: the body is taken whole,
        // in place in the input block, and its handler sees only these bytes.
        const byte* start = formats::source_take(in, length);
        if (!start) return unexpected_end(c);
        const bytes_view body(start, length);
        if (body.size() < least_length(*info) && type != lotus::record_header && type != lotus::record_footer)
            continue;  // too short to hold its fields: nothing of it is taken
        take_record(c, type, body);
    }
}

}  // namespace

void read_records(conversion& c) {
    if (!c.runner.run || c.runner.pieces < 2) return read_records_with<false>(c, nullptr);
    std::vector<cell_piece> pieces;  // made with the first batch
    read_records_with<true>(c, &pieces);
}

}  // namespace tavik
