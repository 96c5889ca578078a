// Vemra formulas into Pryne: item by item when every function exists in the
// Pryne numbering in a form Pryne knows, else as a formula text label.
#include <algorithm>
#include <new>

#include "formats/vemra_formula.hpp"
#include "morlet/conversion.hpp"

namespace morlet {

namespace v = formats::vemra;
namespace pr = formats::pryne;
using formats::byte;

namespace {

// ---- one walk over the items of a formula ----
// The items are read one piece at a time; the walker keeps the nesting of
// the functions with a bare range so that it knows which "," introduces the
// range (whose 8 bytes may hold any value, a "," or a NUL included) and
// whether the formula fits the layouts Pryne reads.

enum class piece_kind { separator, close, reference, literal, range, function, bare_range, stray };

struct piece {
    piece_kind kind = piece_kind::stray;
    std::size_t offset = 0;  // first byte (the tag, where there is one)
    std::size_t size = 0;
    byte tag = 0;
    byte code = 0;           // function code
};

struct formula_walker {
    formats::bytes_view input;
    std::size_t pos = 0;
    std::size_t limit = 0;          // the NUL must come before this
    std::size_t depth = 0;          // open argument lists
    layout_frame* frames = nullptr; // max_layout_frames; only the first frame_count are used
    std::size_t frame_count = 0;
    std::size_t ranges_pending = 0; // open frames whose bare range is still to come
    bool range_next = false;        // the next 8 bytes are a bare range
    bool single_operand = false;    // the next item must be one reference or literal ...
    bool after_single = false;      // ... followed by "," or ")"
    bool round_seen = false;
    bool needs_text = false;
    bool complete = false;          // the NUL was reached
    std::size_t end = 0;            // offset of the NUL
};

layout_frame* frame_at_depth(formula_walker& w) {
    if (w.frame_count == 0 || w.frames[w.frame_count - 1].depth != w.depth) return nullptr;
    return &w.frames[w.frame_count - 1];
}

void take_range(formula_walker& w, layout_frame& f) {
    w.range_next = true;
    f.range_taken = true;
    --w.ranges_pending;
}

void open_function(formula_walker& w, byte code) {
    if (code >= v::function_code_count) {
        w.needs_text = true;  // no such function
        return;
    }
    if (pr::number_for_vemra(code) < 0) w.needs_text = true;
    if (code == v::fn_round) w.round_seen = true;
    if (!v::function_has_arguments(code)) return;
    ++w.depth;
    const v::bare_range_layout layout = v::bare_range_layout_of(code);
    if (layout == v::layout_none) return;
    if (w.frame_count == max_layout_frames) {
        w.needs_text = true;  // not within one record of the bytes read: see max_layout_frames
        return;
    }
    layout_frame& f = w.frames[w.frame_count++];
    f = {static_cast<std::uint16_t>(w.depth), layout, 0, false};
    ++w.ranges_pending;
    if (v::separators_before_range(layout) == 0) take_range(w, f);
    if (v::operand_after_separators(layout, 0)) w.single_operand = true;
}

void take_separator(formula_walker& w) {
    if (w.round_seen) w.needs_text = true;  // ROUND with a second argument, or a "," after it
    layout_frame* f = frame_at_depth(w);
    if (!f) {
        // A "," of a function nested in the argument before a bare range
        // would be taken for the one that introduces the range.
        if (w.ranges_pending > 0) w.needs_text = true;
        return;
    }
    // The same holds for the "," of a nested function that has a bare range
    // of its own: an enclosing function still waits for its range.
    if (w.ranges_pending > (f->range_taken ? 0u : 1u)) w.needs_text = true;
    if (f->commas < 0xFF) ++f->commas;
    if (!f->range_taken && f->commas == v::separators_before_range(f->layout)) take_range(w, *f);
    if (v::operand_after_separators(f->layout, f->commas)) w.single_operand = true;
}

void take_close(formula_walker& w) {
    if (w.depth == 0) return;
    if (layout_frame* f = frame_at_depth(w)) {
        if (!f->range_taken) {
            w.needs_text = true;  // closed before its bare range
            --w.ranges_pending;
        }
        --w.frame_count;
    }
    --w.depth;
}

// The next piece; false at the formula's NUL (complete) or when the items
// run up to the limit (not complete).
bool next_piece(formula_walker& w, piece& p) {
    if (w.pos >= w.limit) return false;
    p = piece{};
    p.offset = w.pos;
    if (w.range_next) {
        w.range_next = false;
        if (w.limit - w.pos < v::range_data_size) return false;
        p.kind = piece_kind::bare_range;
        p.size = v::range_data_size;
        w.pos += p.size;
        return true;
    }
    const byte b = w.input[w.pos];
    if (w.after_single) {
        w.after_single = false;
        if (b != pr::item_separator && b != pr::item_close) w.needs_text = true;
    }
    const bool single = w.single_operand;
    w.single_operand = false;
    const v::item_head item = v::read_item(w.input, w.pos, w.limit);
    p.size = item.size;
    switch (item.kind) {
        case v::item_kind::end:
            if (single || w.frame_count > 0) w.needs_text = true;
            w.complete = true;
            w.end = w.pos;
            return false;
        case v::item_kind::separator:
        case v::item_kind::close:
            if (single) w.needs_text = true;
            ++w.pos;
            if (item.kind == v::item_kind::separator) {
                p.kind = piece_kind::separator;
                take_separator(w);
            } else {
                p.kind = piece_kind::close;
                take_close(w);
            }
            return true;
        case v::item_kind::stray:
            // Nothing can start with this byte: it is passed over.
            w.needs_text = true;
            p.kind = piece_kind::stray;
            ++w.pos;
            return true;
        case v::item_kind::reference: p.kind = piece_kind::reference; break;
        case v::item_kind::range: p.kind = piece_kind::range; break;
        case v::item_kind::literal: p.kind = piece_kind::literal; break;
        case v::item_kind::function: p.kind = piece_kind::function; break;
    }
    p.tag = b;
    if (pr::item_operator(b) >= v::operator_code_count) w.needs_text = true;
    if (w.limit - w.pos < p.size) return false;
    if (single) {
        if (p.kind == piece_kind::reference || p.kind == piece_kind::literal)
            w.after_single = true;
        else
            w.needs_text = true;
    }
    if (p.kind == piece_kind::function) {
        p.code = w.input[w.pos + 1];
        open_function(w, p.code);
    }
    w.pos += p.size;
    return true;
}

void start_walk(formula_walker& w, formats::bytes_view input, std::size_t items, std::size_t limit,
                layout_frame* frames) {
    w.input = input;
    w.frames = frames;
    w.pos = items;
    w.limit = std::min(limit, input.size());
}

// ---- formula text ----

void append_char(formula_text& t, char ch) {
    if (t.size < t.chars.size()) t.chars[t.size++] = ch;
}

void append_text(formula_text& t, std::string_view s) {
    for (char ch : s) append_char(t, ch);
}

// A reference as text, from its Vemra address.
void append_reference(formula_text& t, const byte* address) {
    const v::cell_address a = v::load_address(address);
    append_text(t, v::render_reference(a.row, a.column, a.flags).view());
}

void append_range(formula_text& t, const byte* addresses) {
    append_reference(t, addresses);
    append_char(t, ':');
    append_reference(t, addresses + v::cell_address_size);
}

void append_function_name(formula_text& t, byte code) {
    if (code >= v::function_code_count) return;
    append_text(t, v::function_names[code]);
    if (v::function_has_arguments(code)) append_char(t, '(');
}

}  // namespace

bool needs_text(formats::bytes_view input, std::size_t items, std::size_t limit, layout_frame* frames,
                formula_walk_result& walk) {
    formula_walker w;
    start_walk(w, input, items, limit, frames);
    piece p;
    while (next_piece(w, p)) {
    }
    walk.complete = w.complete;
    walk.end = w.end;
    return w.needs_text;
}

void translate_items(conversion& c, std::size_t items, std::size_t limit) {
    formula_walker w;
    start_walk(w, c.input, items, limit, c.layout_frames.get());
    piece p;
    while (next_piece(w, p)) {
        const byte* at = c.input.data() + p.offset;
        switch (p.kind) {
            case piece_kind::reference:
                emit_byte(c, p.tag);
                emit_address(c, at + 1);
                break;
            case piece_kind::range:
                emit_byte(c, p.tag);
                emit_address(c, at + 1);
                emit_address(c, at + 5);
                break;
            case piece_kind::bare_range:
                emit_address(c, at);
                emit_address(c, at + 4);
                break;
            case piece_kind::function:
                emit_byte(c, p.tag);
                emit_byte(c, static_cast<byte>(pr::number_for_vemra(p.code)));
                break;
            default:  // ",", ")", literals: their bytes as they are
                emit_bytes(c, c.input.subspan(p.offset, p.size));
                break;
        }
    }
    emit_byte(c, pr::item_end);
}

void render_formula_text(formats::bytes_view input, std::size_t items, std::size_t limit, layout_frame* frames,
                         formula_text& text) {
    text.size = 0;
    formula_walker w;
    start_walk(w, input, items, limit, frames);
    piece p;
    while (next_piece(w, p)) {
        const byte* at = input.data() + p.offset;
        if (p.kind == piece_kind::separator) {
            append_char(text, ',');
            continue;
        }
        if (p.kind == piece_kind::close) {
            append_char(text, ')');
            continue;
        }
        if (p.kind == piece_kind::bare_range) {
            append_range(text, at);
            continue;
        }
        if (p.kind == piece_kind::stray) continue;
        append_text(text, pr::operator_texts[pr::item_operator(p.tag)]);
        if (p.tag & pr::negation_bit) append_char(text, '-');
        switch (p.kind) {
            case piece_kind::reference: append_reference(text, at + 1); break;
            case piece_kind::range: append_range(text, at + 1); break;
            case piece_kind::literal:
                for (std::size_t i = 1; i < p.size; ++i) append_char(text, static_cast<char>(at[i]));
                break;
            default: append_function_name(text, p.code); break;
        }
    }
}

bool convert_formula_cell(conversion& c, const cell_record& r) {
    const std::size_t items = r.start + v::formula_stream_offset;
    const std::size_t limit = r.end - 2;  // the formula ends before the trailing length
    if (!c.layout_frames) {
        c.layout_frames.reset(new (std::nothrow) layout_frame[max_layout_frames]);
        if (!c.layout_frames) return formats::fail(c, exit_no_memory);
    }
    formula_walk_result walk;
    const bool text = needs_text(c.input, items, limit, c.layout_frames.get(), walk);
    if (!walk.complete) return damaged(c);
    attached_text a;
    if (!find_attached_text(c, r, walk.end + 1, a)) return false;

    if (!text) {
        // The items keep their byte count: the record is the Vemra record
        // with a 10-byte value field in place of the 8-byte value.
        const std::size_t length = pr::formula_length(walk.end + 1 - items) + carried_size(a);
        if (!insert_bytes(c, length)) return false;
        emit_be16(c, static_cast<std::uint16_t>(length));
        emit_be16(c, r.row);
        emit_byte(c, r.column);
        emit_byte(c, r.flags);
        emit_byte(c, static_cast<byte>(c.input[r.start + v::cell_format_offset] & ~pr::format_link_bit));
        emit_byte(c, c.input[r.start + v::cell_format_offset + 1]);
        for (std::size_t k = 0; k < pr::value_field_size; ++k) emit_byte(c, 0x00);
        translate_items(c, items, limit);
        carry_attached_text(c, a, length);
        return true;
    }

    formula_text t;
    render_formula_text(c.input, items, limit, c.layout_frames.get(), t);
    const std::size_t length = pr::label_length(t.size) + carried_size(a);
    if (!insert_bytes(c, length)) return false;
    emit_be16(c, static_cast<std::uint16_t>(length));
    emit_be16(c, r.row);
    emit_byte(c, r.column);
    emit_byte(c, pr::flags_formula_text_label);
    for (std::size_t i = 0; i < t.size; ++i) emit_byte(c, static_cast<byte>(t.chars[i]));
    emit_byte(c, 0x00);
    carry_attached_text(c, a, length);
    return true;
}

}  // namespace morlet
