// The Lotus reader: the record walk, every record left by its length word,
// and the formula byte code turned into a tree on an operand stack.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/lotus_records.hpp"
#include "sheet/formula_key.hpp"
#include "sheet/memory.hpp"
#include "sheet/reader_support.hpp"
#include "sheet/sheet.hpp"

namespace sheet {

namespace lotus = formats::lotus;
using formats::byte;
using formats::bytes_view;

namespace {

// A text field: the bytes up to the first NUL or the end of the field.
std::string_view field_text(bytes_view field) {
    const void* nul = std::memchr(field.data(), 0, field.size());
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const byte*>(nul) - field.data()) : field.size();
    return std::string_view(reinterpret_cast<const char*>(field.data()), n);
}

alignment alignment_of_prefix(byte prefix) {
    switch (prefix) {
        case lotus::prefix_left: return alignment::left;
        case lotus::prefix_right: return alignment::right;
        case lotus::prefix_centre: return alignment::center;
        case lotus::prefix_repeat: return alignment::repeat;
        default: return alignment::none;
    }
}

// The operator of each operator opcode.
struct operator_row {
    byte opcode;
    op oper;
};
constexpr operator_row operator_rows[] = {
    {lotus::op_negate, op::negate},         {lotus::op_plus, op::plus},
    {lotus::op_not, op::logical_not},       {lotus::op_add, op::add},
    {lotus::op_subtract, op::subtract},     {lotus::op_multiply, op::multiply},
    {lotus::op_divide, op::divide},         {lotus::op_power, op::power},
    {lotus::op_equal, op::equal},           {lotus::op_not_equal, op::not_equal},
    {lotus::op_less_equal, op::less_equal}, {lotus::op_greater_equal, op::greater_equal},
    {lotus::op_less, op::less},             {lotus::op_greater, op::greater},
    {lotus::op_and, op::logical_and},       {lotus::op_or, op::logical_or},
    {lotus::op_concatenate, op::concatenate},
};

bool operator_of(byte opcode, op& out) {
    for (const auto& r : operator_rows)
        if (r.opcode == opcode) {
            out = r.oper;
            return true;
        }
    return false;
}

struct lotus_reader {
    sheet& s;
    std::vector<std::uint32_t> stack;  // node indices
    std::vector<std::uint16_t> depth;  // tree depth of each stack entry
};

reference make_reference(std::uint16_t column_word, std::uint16_t row_word, const cell& own) {
    reference r;
    r.absolute_column = !lotus::address_is_relative(column_word);
    r.absolute_row = !lotus::address_is_relative(row_word);
    r.column = static_cast<std::uint16_t>(lotus::resolve_column(column_word, own.column));
    r.row = lotus::resolve_row(row_word, own.row - 1) + 1;
    return r;
}

// Pops `n` operands into a new node of `kind`; false when the stack holds fewer.
bool reduce(lotus_reader& lr, node n, std::uint32_t count) {
    if (lr.stack.size() < count) return false;
    std::uint16_t d = 0;
    n.first = static_cast<std::uint32_t>(lr.s.children.size());
    n.count = count;
    const std::size_t base = lr.stack.size() - count;
    for (std::size_t i = base; i < lr.stack.size(); ++i) {
        lr.s.children.push_back(lr.stack[i]);
        d = std::max(d, lr.depth[i]);
    }
    lr.stack.resize(base);
    lr.depth.resize(base);
    if (d >= max_formula_depth) return false;
    lr.stack.push_back(static_cast<std::uint32_t>(lr.s.nodes.size()));
    lr.depth.push_back(static_cast<std::uint16_t>(d + 1));
    lr.s.nodes.push_back(n);
    return true;
}

void push(lotus_reader& lr, const node& n) {
    lr.stack.push_back(static_cast<std::uint32_t>(lr.s.nodes.size()));
    lr.depth.push_back(1);
    lr.s.nodes.push_back(n);
}

// Builds the tree of `code`; the root node index, or no_formula when the code
// does not follow the byte code's rules.
std::uint32_t read_byte_code(lotus_reader& lr, bytes_view code, const cell& own) {
    lr.stack.clear();
    lr.depth.clear();
    formats::bounded_reader r{code};
    while (!r.failed) {
        const byte opcode = formats::read_u8(r);
        if (r.failed) break;
        node n;
        n.code = opcode;
        op oper{};
        if (opcode == lotus::op_number) {
            n.kind = node_kind::number;
            n.number = formats::read_le_double(r);
            if (!r.failed) push(lr, n);
        } else if (opcode == lotus::op_integer) {
            n.kind = node_kind::number;
            n.number = static_cast<std::int16_t>(formats::read_le16(r));
            if (!r.failed) push(lr, n);
        } else if (opcode == lotus::op_cell) {
            n.kind = node_kind::cell;
            const std::uint16_t c = formats::read_le16(r), w = formats::read_le16(r);
            n.a = make_reference(c, w, own);
            if (!r.failed) push(lr, n);
        } else if (opcode == lotus::op_range) {
            n.kind = node_kind::range;
            const std::uint16_t c1 = formats::read_le16(r), r1 = formats::read_le16(r);
            const std::uint16_t c2 = formats::read_le16(r), r2 = formats::read_le16(r);
            n.a = make_reference(c1, r1, own);
            n.b = make_reference(c2, r2, own);
            if (!r.failed) push(lr, n);
        } else if (opcode == lotus::op_string) {
            const std::size_t start = r.pos;
            while (!r.failed && formats::read_u8(r) != 0) {
            }
            if (r.failed) return no_formula;
            n.kind = node_kind::string;
            n.text = add_text(lr.s, code.subspan(start, r.pos - 1 - start));
            push(lr, n);
        } else if (opcode == lotus::op_end) {
            return lr.stack.size() == 1 ? lr.stack.back() : no_formula;
        } else if (opcode == lotus::op_parentheses) {
            n.kind = node_kind::parentheses;
            if (!reduce(lr, n, 1)) return no_formula;
        } else if (operator_of(opcode, oper)) {
            const auto* info = lotus::find_opcode(opcode);
            n.kind = info->arguments == 1 ? node_kind::unary : node_kind::binary;
            n.oper = oper;
            if (!reduce(lr, n, info->arguments)) return no_formula;
        } else if (const auto* f = lotus::find_function(opcode)) {
            std::uint32_t count = f->arguments;
            if (f->arguments == lotus::variable_arguments) {
                count = formats::read_u8(r);
                if (r.failed) return no_formula;
            }
            n.kind = node_kind::function;
            if (!reduce(lr, n, count)) return no_formula;
        } else {
            return no_formula;  // an opcode this system gives no meaning
        }
    }
    return no_formula;  // the code ends before its end opcode
}

// What the check takes of a formula's byte code read without a tree: none
// (the code does not follow the rules; read_byte_code fails on it), the
// key of its text in today's notation (formula_key), or no key (some part
// has no equal today; its text is made from the tree).
enum class code_key : std::uint8_t { unreadable, keyed, unkeyed };

struct keyed_part {
    formula_key::part_key key;
    std::uint16_t depth = 1;
};

// The byte code's key by the steps of read_byte_code, on a stack of the
// keys of the parts read so far.
code_key key_of_byte_code(std::vector<keyed_part>& stack, bytes_view code, const cell& own, std::uint64_t& key) {
    namespace fk = formula_key;
    stack.clear();
    // Pops `count` parts into one of key `p`.
    auto reduce = [&](fk::parent p, std::uint32_t count, bool plus) {
        if (stack.size() < count) return false;
        std::uint16_t d = 0;
        const std::size_t base = stack.size() - count;
        for (std::size_t i = base; i < stack.size(); ++i) {
            p.add(stack[i].key);
            d = std::max(d, stack[i].depth);
        }
        const fk::part_key k = plus ? fk::unary_plus(stack[base].key) : p.done();
        stack.resize(base);
        if (d >= max_formula_depth) return false;
        stack.push_back({k, static_cast<std::uint16_t>(d + 1)});
        return true;
    };
    formats::bounded_reader r{code};
    while (!r.failed) {
        const byte opcode = formats::read_u8(r);
        if (r.failed) break;
        op oper{};
        if (opcode == lotus::op_number) {
            const double v = formats::read_le_double(r);
            if (!r.failed) stack.push_back({fk::number_key(v)});
        } else if (opcode == lotus::op_integer) {
            const double v = static_cast<std::int16_t>(formats::read_le16(r));
            if (!r.failed) stack.push_back({fk::number_key(v)});
        } else if (opcode == lotus::op_cell) {
            const std::uint16_t c = formats::read_le16(r), w = formats::read_le16(r);
            if (!r.failed) stack.push_back({fk::cell_key(make_reference(c, w, own))});
        } else if (opcode == lotus::op_range) {
            const std::uint16_t c1 = formats::read_le16(r), r1 = formats::read_le16(r);
            const std::uint16_t c2 = formats::read_le16(r), r2 = formats::read_le16(r);
            if (!r.failed) stack.push_back({fk::range_key(make_reference(c1, r1, own), make_reference(c2, r2, own))});
        } else if (opcode == lotus::op_string) {
            const std::size_t start = r.pos;
            while (!r.failed && formats::read_u8(r) != 0) {
            }
            if (r.failed) return code_key::unreadable;
            const bytes_view text = code.subspan(start, r.pos - 1 - start);
            stack.push_back({fk::string_key(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))});
        } else if (opcode == lotus::op_end) {
            if (stack.size() != 1) return code_key::unreadable;
            if (!stack.back().key.ok) return code_key::unkeyed;
            key = stack.back().key.plain;
            return code_key::keyed;
        } else if (opcode == lotus::op_parentheses) {
            if (!reduce(fk::parentheses(1), 1, false)) return code_key::unreadable;
        } else if (operator_of(opcode, oper)) {
            const std::uint32_t count = lotus::find_opcode(opcode)->arguments;
            const bool unary = count == 1;
            if (!reduce(unary ? fk::unary(oper, count) : fk::binary(oper, count), count, unary && oper == op::plus))
                return code_key::unreadable;
        } else if (const auto* f = lotus::find_function(opcode)) {
            std::uint32_t count = f->arguments;
            if (f->arguments == lotus::variable_arguments) {
                count = formats::read_u8(r);
                if (r.failed) return code_key::unreadable;
            }
            if (!reduce(fk::function(modern_function_of(file_format::wk1, opcode), count), count, false))
                return code_key::unreadable;
        } else {
            return code_key::unreadable;
        }
    }
    return code_key::unreadable;
}

// The display format of each format byte, worked out once.
using display_table = std::array<display_format, 256>;
const display_table& display_formats() {
    static const display_table table = [] {
        display_table t{};
        for (unsigned b = 0; b < 256; ++b) t[b] = lotus_display_format(static_cast<std::uint8_t>(b));
        return t;
    }();
    return table;
}
const display_format& display_of(std::uint8_t format_byte) { return display_formats()[format_byte]; }

bool cell_start(bytes_view body, std::size_t need, cell& c) {
    if (body.size() < need) return false;
    c.format_word = body[lotus::cell_format];
    c.format = display_of(body[lotus::cell_format]);
    c.column = formats::load_le16(body.data() + lotus::cell_column);
    c.row = static_cast<std::uint32_t>(formats::load_le16(body.data() + lotus::cell_row)) + 1;
    return true;
}

void read_window(sheet& s, bytes_view body) {
    if (body.size() < lotus::find_record(lotus::record_window1)->length) return;
    auto word = [&](std::size_t at) { return formats::load_le16(body.data() + at); };
    sheet_settings& st = s.settings;
    st.default_format_word = body[lotus::window1_format];
    st.default_format = lotus_display_format(body[lotus::window1_format]);
    st.default_width = word(lotus::window1_column_width);
    st.cursor = reference{static_cast<std::uint32_t>(word(lotus::window1_cursor_row)) + 1,
                          word(lotus::window1_cursor_column), false, false};
    st.window_origin = reference{static_cast<std::uint32_t>(word(lotus::window1_top_row)) + 1,
                                 word(lotus::window1_left_column), false, false};
    st.title_columns = word(lotus::window1_title_columns);
    st.title_rows = word(lotus::window1_title_rows);
    st.title_origin = reference{static_cast<std::uint32_t>(word(lotus::window1_title_row)) + 1,
                                word(lotus::window1_title_column), false, false};
}

void read_margins(sheet& s, bytes_view m) {
    auto word = [&](std::size_t at) { return static_cast<unsigned>(formats::load_le16(m.data() + at)); };
    s.settings.margin_left = word(lotus::margins_left);
    s.settings.margin_right = word(lotus::margins_right);
    s.settings.page_length = word(lotus::margins_page_length);
    s.settings.margin_top = word(lotus::margins_top);
    s.settings.margin_bottom = word(lotus::margins_bottom);
}

void set_width(sheet& s, std::uint16_t column, std::uint16_t width) {
    for (auto& w : s.settings.widths)
        if (w.column == column) {
            w.width = width;
            return;
        }
    s.settings.widths.push_back({column, width});
}

using hidden_set = std::bitset<8 * lotus::hidcol1_size>;

// A record of the sheet's settings or names (any record but a cell's);
// `hidden` holds the columns hidden so far.
void read_setting(sheet& s, std::uint16_t type, bytes_view body, hidden_set& hidden) {
    sheet_settings& st = s.settings;
    switch (type) {
        case lotus::record_calcmode:
            if (!body.empty()) st.automatic_recalculation = body[0] != lotus::calc_manual;
            break;
        case lotus::record_calcorder:
            if (!body.empty())
                st.recalculation_order = body[0] == lotus::calc_order_natural     ? "natural"
                                         : body[0] == lotus::calc_order_by_column ? "column"
                                         : body[0] == lotus::calc_order_by_row    ? "row"
                                                                                  : "code " + std::to_string(body[0]);
            break;
        case lotus::record_window1: read_window(s, body); break;
        case lotus::record_colw1:
            if (body.size() >= 3) set_width(s, formats::load_le16(body.data()), body[lotus::colw1_width]);
            break;
        case lotus::record_hidcol1:
            if (body.size() >= lotus::hidcol1_size)
                for (unsigned col = 0; col < 8 * lotus::hidcol1_size; ++col)
                    if (body[col / 8] & (1u << (col % 8)) && !hidden[col]) {
                        // A column that more than one record hides is hidden once.
                        hidden[col] = true;
                        st.hidden_columns.push_back(static_cast<std::uint16_t>(col));
                    }
            break;
        case lotus::record_name:
        case lotus::record_nname: {
            if (body.size() < lotus::find_record(lotus::record_name)->length) break;
            std::string_view name = field_text(body.first(lotus::name_max_characters));
            if (name.empty()) break;
            const byte* p = body.data() + lotus::name_range;
            auto absolute = [](std::uint16_t w) { return reference{static_cast<std::uint32_t>(w) + 1, 0, true, true}; };
            range_name n{std::string(name), absolute(formats::load_le16(p + 2)), absolute(formats::load_le16(p + 6))};
            n.first.column = formats::load_le16(p);
            n.last.column = formats::load_le16(p + 4);
            s.names.push_back(std::move(n));
            break;
        }
        case lotus::record_protec:
            if (!body.empty()) st.protection = body[0] != 0;
            break;
        case lotus::record_footer: st.footer = std::string(field_text(body)); break;
        case lotus::record_header: st.header = std::string(field_text(body)); break;
        case lotus::record_setup: st.setup = std::string(field_text(body)); break;
        case lotus::record_margins:
            if (body.size() >= 10) read_margins(s, body);
            break;
        case lotus::record_print:
            if (body.size() >= lotus::find_record(lotus::record_print)->length) {
                read_margins(s, body.subspan(lotus::print_margins, 10));
                st.header = std::string(field_text(body.subspan(lotus::print_header, lotus::page_text_size)));
                st.footer = std::string(field_text(body.subspan(lotus::print_footer, lotus::page_text_size)));
            }
            break;
        case lotus::record_labelfmt:
            if (!body.empty()) st.label_alignment = alignment_of_prefix(body[0]);
            break;
        case lotus::record_calccount:
            if (!body.empty()) st.iteration_count = body[0];
            break;
        default: break;  // the record is left by its length
    }
}

// One quick walk over the record headers first: the cells, formula bytes
// and text bytes the file holds, so that every array is sized once. Each
// node takes a byte of formula code at least, so the code's length (within
// the memory bound) is as many nodes as the formulas can make, and as many
// text bytes.
void reserve_for(sheet& s, bytes_view file) {
    std::size_t cells = 0, code = 0, text = 0;
    for (std::size_t at = 0; file.size() - at >= lotus::record_header_size;) {
        const std::uint16_t type = formats::load_le16(file.data() + at);
        const std::uint16_t length = formats::load_le16(file.data() + at + 2);
        if (type == lotus::record_eof || file.size() - at - lotus::record_header_size < length) break;
        switch (type) {
            case lotus::record_blank:
            case lotus::record_integer:
            case lotus::record_number: ++cells; break;
            case lotus::record_label:
            case lotus::record_string:
                cells += type == lotus::record_label;
                text += length;
                break;
            case lotus::record_formula:
                ++cells;
                code += length;
                break;
            default: break;
        }
        at += lotus::record_header_size + length;
    }
    const std::size_t nodes = std::min(code, most_nodes(file.size()));
    reserve_large(s.cells, cells);
    reserve_large(s.nodes, nodes);
    reserve_large(s.children, nodes);
    s.pool.reserve(text + std::min(code, file.size()) + 64);
}

}  // namespace

void read_lotus_into(sheet& s, bytes_view file, cell_counter* counter) {
    s.format = detect_format(file);
    if (s.format != file_format::wks && s.format != file_format::wk1) {
        s.format = file_format::unknown;
        s.damage = damage_info{0, "not a Lotus worksheet: the first record is not a beginning-of-file record"};
        return;
    }
    char version[8];
    std::snprintf(version, sizeof version, "0x%04X", formats::load_le16(file.data() + 4));
    s.version = version;
    if (!counter) reserve_for(s, file);

    lotus_reader lr{s, {}, {}};
    hidden_set hidden;
    // Counted, a formula is held until the next cell record, since a STRING
    // record after it may give its text result; its nodes and texts stay
    // until then.
    cell pending;
    bool has_pending = false;
    auto keep_pending = [&] {
        if (has_pending) keep_cell(s, pending, counter);
        has_pending = false;
    };
    std::size_t at = 0;
    for (;;) {
        if (!counter && meets_memory_bound(s, file.size(), at)) break;
        if (at == file.size()) {
            s.damage = damage_info{at, "the file ends before its end-of-file record"};
            break;
        }
        if (file.size() - at < 2) {
            s.damage = damage_info{at, "the file ends inside a record header"};
            break;
        }
        const std::uint16_t type = formats::load_le16(file.data() + at);
        if (type == lotus::record_eof) break;
        if (file.size() - at < lotus::record_header_size) {
            s.damage = damage_info{at, "the file ends inside a record header"};
            break;
        }
        const std::uint16_t length = formats::load_le16(file.data() + at + 2);
        if (file.size() - at - lotus::record_header_size < length) {
            s.damage = damage_info{at, "a record of type " + std::to_string(type) + " and length " + std::to_string(length) +
                                      " runs past the end of the file"};
            break;
        }
        const bytes_view body = file.subspan(at + lotus::record_header_size, length);
        const std::size_t record_at = at;
        at += lotus::record_header_size + length;
        cell c;
        c.offset = static_cast<std::uint32_t>(record_at);
        if (type == lotus::record_blank || type == lotus::record_integer || type == lotus::record_number ||
            type == lotus::record_label || type == lotus::record_formula)
            keep_pending();
        switch (type) {
            case lotus::record_blank:
                if (!cell_start(body, 5, c)) break;
                c.type = cell_type::blank;
                keep_cell(s, c, counter);
                break;
            case lotus::record_integer:
                if (!cell_start(body, 7, c)) break;
                c.type = cell_type::number;
                c.has_value = true;
                c.value = static_cast<std::int16_t>(formats::load_le16(body.data() + lotus::integer_value));
                keep_cell(s, c, counter);
                break;
            case lotus::record_number:
                if (!cell_start(body, 13, c)) break;
                c.type = cell_type::number;
                c.has_value = true;
                c.value = formats::load_le_double(body.data() + lotus::number_value);
                keep_cell(s, c, counter);
                break;
            case lotus::record_label:
                if (!cell_start(body, lotus::label_text + 1, c)) break;
                c.type = cell_type::label;
                c.align = alignment_of_prefix(body[lotus::label_text]);
                c.text = add_text(s, field_text(body.subspan(lotus::label_text + 1)));
                keep_cell(s, c, counter);
                break;
            case lotus::record_formula: {
                if (!cell_start(body, lotus::formula_code, c)) break;
                c.type = cell_type::formula;
                c.has_value = true;
                c.value = formats::load_le_double(body.data() + lotus::formula_value);
                const std::size_t code_length = formats::load_le16(body.data() + lotus::formula_code_length);
                const std::size_t nodes = s.nodes.size(), children = s.children.size(), pool = s.pool.size();
                if (body.size() - lotus::formula_code >= code_length)
                    c.formula = read_byte_code(lr, body.subspan(lotus::formula_code, code_length), c);
                if (c.formula == no_formula) {
                    s.nodes.resize(nodes);
                    s.children.resize(children);
                    s.pool.resize(pool);
                    c.formula_unreadable = true;
                }
                if (counter) {
                    pending = c;
                    has_pending = true;
                } else {
                    keep_cell(s, c, counter);
                }
                break;
            }
            case lotus::record_string:
                // The text result of the formula just before, at the same cell.
                if (cell_start(body, lotus::label_text, c) && (has_pending || !s.cells.empty())) {
                    cell& f = has_pending ? pending : s.cells.back();
                    if (f.type == cell_type::formula && f.row == c.row && f.column == c.column) {
                        f.text = add_text(s, field_text(body.subspan(lotus::label_text)));
                        f.text_value = true;
                        f.has_value = false;
                    }
                }
                break;
            default: read_setting(s, type, body, hidden); break;
        }
    }
    keep_pending();
}

sheet read_lotus(bytes_view file) {
    sheet s;
    read_lotus_into(s, file, nullptr);
    return s;
}

std::uint32_t read_lotus_formula(sheet& s, bytes_view code, std::uint32_t row, std::uint16_t column) {
    s.nodes.clear();
    s.children.clear();
    s.pool.clear();
    lotus_reader lr{s, {}, {}};
    cell own;
    own.row = row;
    own.column = column;
    return read_byte_code(lr, code, own);
}

void walk_lotus_cells(sheet& s, bytes_view file, const checked_visitor& v) {
    s.format = detect_format(file);
    if (s.format != file_format::wks && s.format != file_format::wk1) {
        s.format = file_format::unknown;
        return;
    }
    lotus_reader lr{s, {}, {}};
    std::vector<keyed_part> parts;
    const display_table& formats_of = display_formats();
    hidden_set hidden;
    // A formula is held until the next cell record, as the reader holds
    // it, for the STRING record that may follow with its text result.
    checked_cell pending;
    bool has_pending = false;
    auto keep_pending = [&] {
        if (has_pending) v.visit(v.context, s, pending);
        has_pending = false;
    };
    for (std::size_t at = 0;;) {
        if (file.size() - at < lotus::record_header_size) break;
        const std::uint16_t type = formats::load_le16(file.data() + at);
        if (type == lotus::record_eof) break;
        const std::uint16_t length = formats::load_le16(file.data() + at + 2);
        if (file.size() - at - lotus::record_header_size < length) break;
        const bytes_view body = file.subspan(at + lotus::record_header_size, length);
        at += lotus::record_header_size + length;
        // A cell record's address and format, when the record is long enough.
        auto start = [&](std::size_t need, checked_cell& k) {
            if (body.size() < need) return false;
            k.format = formats_of[body[lotus::cell_format]];
            k.column = formats::load_le16(body.data() + lotus::cell_column);
            k.row = static_cast<std::uint32_t>(formats::load_le16(body.data() + lotus::cell_row)) + 1;
            return true;
        };
        switch (type) {
            case lotus::record_blank: {
                keep_pending();
                checked_cell k;
                if (start(5, k)) v.visit(v.context, s, k);
                break;
            }
            case lotus::record_integer: {
                keep_pending();
                checked_cell k;
                if (!start(7, k)) break;
                k.type = cell_type::number;
                k.has_value = true;
                k.value = static_cast<std::int16_t>(formats::load_le16(body.data() + lotus::integer_value));
                v.visit(v.context, s, k);
                break;
            }
            case lotus::record_number: {
                keep_pending();
                checked_cell k;
                if (!start(13, k)) break;
                k.type = cell_type::number;
                k.has_value = true;
                k.value = formats::load_le_double(body.data() + lotus::number_value);
                v.visit(v.context, s, k);
                break;
            }
            case lotus::record_label: {
                keep_pending();
                checked_cell k;
                if (!start(lotus::label_text + 1, k)) break;
                k.type = cell_type::label;
                k.align = alignment_of_prefix(body[lotus::label_text]);
                k.text = field_text(body.subspan(lotus::label_text + 1));
                v.visit(v.context, s, k);
                break;
            }
            case lotus::record_formula: {
                keep_pending();
                checked_cell& k = pending;
                k = checked_cell{};
                if (!start(lotus::formula_code, k)) break;
                cell c;
                c.row = k.row;
                c.column = k.column;
                k.type = cell_type::formula;
                k.has_value = true;
                k.value = formats::load_le_double(body.data() + lotus::formula_value);
                const std::size_t code_length = formats::load_le16(body.data() + lotus::formula_code_length);
                // The key from the code's bytes; the tree only for a
                // formula of no key, whose text the check makes.
                code_key read = code_key::unreadable;
                if (body.size() - lotus::formula_code >= code_length) {
                    k.code = body.subspan(lotus::formula_code, code_length);
                    read = key_of_byte_code(parts, k.code, c, k.key);
                }
                k.keyed = read == code_key::keyed;
                k.unreadable = read == code_key::unreadable;
                if (read == code_key::unkeyed) {
                    s.nodes.clear();
                    s.children.clear();
                    s.pool.clear();
                    k.formula = read_byte_code(lr, k.code, c);
                }
                has_pending = true;
                break;
            }
            case lotus::record_string: {
                checked_cell here;
                if (has_pending && start(lotus::label_text, here) && pending.row == here.row &&
                    pending.column == here.column) {
                    pending.text = field_text(body.subspan(lotus::label_text));
                    pending.text_value = true;
                    pending.has_value = false;
                }
                break;
            }
            default: read_setting(s, type, body, hidden); break;
        }
    }
    keep_pending();
}

}  // namespace sheet
