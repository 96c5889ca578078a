// The three walks over the items of a Pryne formula: counting its functions,
// copying it into the Vemra token stream, and rendering it as text.
#include <new>

#include "dravin/build.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_formula.hpp"

namespace dravin {

namespace pr = formats::pryne;
namespace v = formats::vemra;

namespace {

// ---- formula text buffer ----

void clear_formula_text(formula_text& t) {
    t.count = 0;
    t.link_reference_at = std::string_view::npos;
}

void append_char(formula_text& t, char c) {
    if (t.count < formula_text_capacity) t.chars[t.count++] = c;
}

void append_text(formula_text& t, std::string_view s) {
    for (char c : s) append_char(t, c);
}

// ---- the layouts of the functions with a bare range ----

// The copy's steps of each layout, made from the layout's steps in
// formats/vemra_formula.hpp: an argument is an operand and the items up to
// the next comma, and so is an operand that is not the layout's last; the
// comma before the bare range is copied with it; any other comma or
// separator byte is one byte; the optional comma takes the rest only when
// it is there; the close is left to the enclosing loop. INDEX has no Pryne
// number.
constexpr auto layout_steps = [] {
    constexpr layout_step d = layout_step::done;
    std::array<std::array<layout_step, 7>, v::layout_table_steps.size()> t{};
    for (auto& row : t) row.fill(d);
    for (std::size_t layout = 0; layout < t.size(); ++layout) {
        if (layout == v::layout_none || layout == v::layout_range_first) continue;
        const v::layout_steps& from = v::layout_table_steps[layout];
        std::size_t n = 0;
        for (std::size_t i = 0; i < from.size() && from[i] != v::layout_step::close; ++i) {
            switch (from[i]) {
            case v::layout_step::argument:
                t[layout][n++] = layout_step::operand;
                t[layout][n++] = layout_step::items_to_comma;
                break;
            case v::layout_step::operand:
                t[layout][n++] = layout_step::operand;
                if (from[i + 1] != v::layout_step::close) t[layout][n++] = layout_step::items_to_comma;
                break;
            case v::layout_step::comma:
                if (from[i + 1] != v::layout_step::bare_range) t[layout][n++] = layout_step::separator;
                break;
            case v::layout_step::any_byte: t[layout][n++] = layout_step::separator; break;
            case v::layout_step::bare_range: t[layout][n++] = layout_step::bare_range; break;
            case v::layout_step::optional_comma: t[layout][n++] = layout_step::optional_separator; break;
            case v::layout_step::close: break;
            }
        }
    }
    return t;
}();

// ---- reading one item ----

constexpr byte comma = pr::item_separator;

// The item that begins at `at`, read without a layout. A byte that is no
// tag, no separator and not the end stands for itself, one byte long.
formula_item read_item(build_state& st, std::uint32_t at) {
    formula_item item;
    item.at = at;
    if (!input_holds(st, at, 1)) {
        item.size = 1;  // read as the end
        return item;
    }
    const v::item_head head = v::read_item(st.input, at, st.input.size());
    item.size = static_cast<std::uint32_t>(head.size);
    switch (head.kind) {
    case v::item_kind::end: item.kind = item_kind::end; return item;
    case v::item_kind::separator:
    case v::item_kind::close: item.kind = item_kind::separator; return item;
    case v::item_kind::stray: item.kind = item_kind::stray; return item;
    case v::item_kind::reference: item.kind = item_kind::reference; break;
    case v::item_kind::range: item.kind = item_kind::range; break;
    case v::item_kind::literal:
        item.kind = item_kind::literal;
        // A literal needs the byte that ends it inside the bytes read.
        if (at + item.size >= st.input.size()) fail(st, exit_damaged_input);
        break;
    case v::item_kind::function:
        item.number = input_byte(st, at + 1);
        if (item.number == pr::link_function) {
            // tag, number, cell address, separator, then the file name and its 00
            item.kind = item_kind::link;
            item.size = 2 + 4 + 1 + text_length(st, at + 7);
        } else {
            item.kind = item_kind::function;
        }
        break;
    }
    item.tag = input_byte(st, at);
    // The whole item must lie inside the bytes read.
    input_holds(st, at, item.size);
    return item;
}

formula_item take(build_state& st, formula_walk& w, formula_item item) {
    w.pos = item.at + item.size;
    if (item.kind == item_kind::function) {
        const v::bare_range_layout layout = pr::bare_range_layout_of(item.number);
        if (layout != v::layout_none) {
            if (w.depth == max_layout_depth) {
                fail(st, exit_damaged_input);
            } else {
                w.frames[w.depth++] = {layout, 0};
            }
        }
    }
    return item;
}

formula_item one_byte_item(std::uint32_t at, item_kind kind) {
    formula_item item;
    item.kind = kind;
    item.at = at;
    item.size = kind == item_kind::bare_range ? 1 + 8 : 1;
    return item;
}

}  // namespace

void start_walk(build_state& st, std::uint32_t at) {
    formula_walk& w = st.walk;
    w.pos = at;
    w.depth = 0;
    if (!w.frames) {
        w.frames.reset(new (std::nothrow) layout_frame[max_layout_depth]);
        if (!w.frames) fail(st, exit_no_memory);
    }
}

// The next item of the formula. Inside the arguments of a function with a
// bare range the layout decides what the bytes are; the formula's 00 ends
// every layout.
formula_item next_item(build_state& st, formula_walk& w) {
    for (;;) {
        byte b = input_byte(st, w.pos);
        if (failed(st) || b == 0) {
            w.depth = 0;
            return one_byte_item(w.pos, item_kind::end);
        }
        if (w.depth == 0) return take(st, w, read_item(st, w.pos));
        layout_frame& f = w.frames[w.depth - 1];
        layout_step step = layout_steps[f.layout][f.step];
        switch (step) {
        case layout_step::done:
            --w.depth;
            continue;
        case layout_step::operand: {
            ++f.step;
            bool operand = pr::is_tag(b) && (pr::item_kind(b) == pr::kind_cell || pr::item_kind(b) == pr::kind_literal);
            if (operand) return take(st, w, read_item(st, w.pos));
            continue;
        }
        case layout_step::items_to_comma:
            if (b == comma) {
                ++f.step;
                continue;
            }
            return take(st, w, read_item(st, w.pos));
        case layout_step::separator:
            ++f.step;
            return take(st, w, one_byte_item(w.pos, item_kind::separator));
        case layout_step::bare_range: {
            ++f.step;
            formula_item item = one_byte_item(w.pos, item_kind::bare_range);
            input_holds(st, item.at, item.size);
            return take(st, w, item);
        }
        case layout_step::optional_separator:
            if (b != comma) {
                --w.depth;
                continue;
            }
            ++f.step;
            return take(st, w, one_byte_item(w.pos, item_kind::separator));
        }
    }
}

// ---- scan ----

formula_scan scan_formula(build_state& st, std::uint32_t record_start) {
    formula_scan scan;
    start_walk(st, record_start + pr::record_items_offset);
    for (;;) {
        formula_item item = next_item(st, st.walk);
        if (item.kind == item_kind::end) break;
        if (item.kind == item_kind::function || item.kind == item_kind::link) {
            if (scan.functions < 0xFFFF) ++scan.functions;
            if (item.kind == item_kind::link) scan.has_link = true;
        }
    }
    return scan;
}

// ---- copy ----

namespace {

// Pryne numbers 44 to 50 are Vemra functions of higher numbers; every other
// number is the same in both. Numbers past REF, which no Pryne function has,
// keep their byte, so that the stream keeps the length its record was given.
bool renumbered(byte number) {
    if (number >= pr::function_count) return false;
    const byte code = pr::to_vemra_function[number];
    return code != pr::no_vemra_function && code != number;
}

}  // namespace

void copy_formula_items(build_state& st) {
    start_walk(st, st.in);
    while (!failed(st)) {
        formula_item item = next_item(st, st.walk);
        switch (item.kind) {
        case item_kind::end:
            return;
        case item_kind::separator:
        case item_kind::stray:
        case item_kind::literal:
        case item_kind::link:
            copy_bytes(st, item.size);
            break;
        case item_kind::reference:
            copy_bytes(st, 1);
            copy_address(st);
            break;
        case item_kind::range:
        case item_kind::bare_range:
            copy_bytes(st, 1);
            copy_address(st);
            copy_address(st);
            break;
        case item_kind::function:
            copy_bytes(st, 1);
            if (renumbered(item.number))
                emit_byte(st, pr::to_vemra_function[item.number]);
            else
                copy_bytes(st, 1);
            break;
        }
    }
}

// ---- render ----

// The reference at `at`, a Pryne address (row high byte first), as text.
void append_reference_text(build_state& st, std::uint32_t at) {
    const std::uint16_t row = input_be16(st, at);
    const byte column = input_byte(st, at + 2);
    const byte flags = input_byte(st, at + 3);
    append_text(st.text, v::render_reference(row, column, flags).view());
}

namespace {

void append_operand_prefix(build_state& st, byte tag) {
    append_text(st.text, pr::operator_texts[pr::item_operator(tag)]);
    if (tag & pr::negation_bit) append_char(st.text, '-');
}

}  // namespace

void render_formula_text(build_state& st) {
    clear_formula_text(st.text);
    start_walk(st, st.in + pr::record_items_offset);
    for (;;) {
        formula_item item = next_item(st, st.walk);
        if (failed(st)) return;
        switch (item.kind) {
        case item_kind::end:
            st.in = item.at + 1;  // past the formula's 00
            return;
        case item_kind::separator:
        case item_kind::stray:
            append_char(st.text, static_cast<char>(input_byte(st, item.at)));
            break;
        case item_kind::reference:
            append_operand_prefix(st, item.tag);
            append_reference_text(st, item.at + 1);
            break;
        case item_kind::literal:
            append_operand_prefix(st, item.tag);
            for (std::uint32_t p = item.at + 1; p < item.at + item.size; ++p)
                append_char(st.text, static_cast<char>(input_byte(st, p)));
            break;
        case item_kind::range:
            append_operand_prefix(st, item.tag);
            append_reference_text(st, item.at + 1);
            append_char(st.text, ':');
            append_reference_text(st, item.at + 5);
            break;
        case item_kind::bare_range:
            append_char(st.text, ',');
            append_reference_text(st, item.at + 1);
            append_char(st.text, ':');
            append_reference_text(st, item.at + 5);
            break;
        case item_kind::function:
            append_operand_prefix(st, item.tag);
            if (item.number < pr::link_function) append_text(st.text, pr::function_names[item.number]);
            break;
        case item_kind::link:
            append_operand_prefix(st, item.tag);
            append_text(st.text, pr::function_names[pr::link_function]);
            // A literal in front may show the same characters; the link cell
            // takes its reference from here.
            if (st.text.count < formula_text_capacity && st.text.link_reference_at == std::string_view::npos)
                st.text.link_reference_at = st.text.count;
            append_reference_text(st, item.at + 2);
            append_char(st.text, ',');  // in place of the separator byte
            for (std::uint32_t p = item.at + 7; p + 1 < item.at + item.size; ++p)
                append_char(st.text, static_cast<char>(input_byte(st, p)));
            break;
        }
    }
}

}  // namespace dravin
