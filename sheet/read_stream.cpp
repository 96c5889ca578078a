// The infix token stream of Vemra formulas and Pryne formula items: operands
// led by tag bytes whose low bits carry the operator before them, function
// arguments separated by "," and closed by ")", bare ranges at the places
// their function's layout gives. Operator precedence builds the tree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "sheet/formula_key.hpp"
#include "sheet/number_text.hpp"
#include "sheet/reader_support.hpp"

namespace sheet {

namespace vemra = formats::vemra;
namespace pryne = formats::pryne;
using formats::byte;

// Hands back a view into the reader's own bytes, without the NUL, and moves past the NUL. From
// position 4, the bytes A, B, 00 give a text of length 2 and position 7. On failure both r and out
// are left as they were, which callers use to fall back on the rest of the data.
bool read_nul_text(formats::bounded_reader& r, formats::bytes_view& out) {
    const byte* start = r.data.data() + r.pos;
    const void* nul = std::memchr(start, 0, formats::remaining(r));
    if (!nul) return false;
    const std::size_t n = static_cast<std::size_t>(static_cast<const byte*>(nul) - start);
    out = r.data.subspan(r.pos, n);
    r.pos += n + 1;
    return true;
}

namespace {

// The operator of each operator code (row k is code k; code 0 joins nothing).
constexpr op code_operators[vemra::operator_code_count] = {
    op::add,      op::add,        op::subtract,   op::multiply, op::divide,  op::power,     op::logical_and,
    op::logical_or, op::less,     op::equal,      op::less_equal, op::greater, op::not_equal, op::greater_equal,
};

// A piece of the tree read so far: its root and its depth (a leaf is 1).
struct part {
    std::uint32_t node = no_formula;
    unsigned depth = 0;
};

// The stacks of the expressions and argument lists being read, one set for
// each thread kept from formula to formula: each expression, each list
// uses the part above what its callers hold, and leaves them as it found
// them, so that a formula costs no allocation once they have grown.
struct stream_stacks {
    std::vector<part> operands;
    std::vector<byte> operators;  // codes
    std::vector<std::uint32_t> arguments;
};

// Puts a stack back to its size at the start of an expression or list.
template <class Stack>
struct stack_mark {
    Stack& stack;
    std::size_t base = stack.size();
    ~stack_mark() { stack.resize(base); }
    std::size_t held() const { return stack.size() - base; }
};

// What the reader makes of the parts it reads: the tree's nodes, or their keys.
template <class Builder>
struct stream_reader {
    Builder& b;
    formats::bounded_reader& r;
    stream_dialect dialect;
    stream_stacks& stacks;
    bool failed = false;
};

// Nodes are named by index because push_back may move the vector. An operand's node is added
// before the parent that holds it, so the root comes last.
std::uint32_t add_node(sheet& s, const node& n) {
    s.nodes.push_back(n);
    return static_cast<std::uint32_t>(s.nodes.size() - 1);
}

// The kids of a node lie as one run in s.children. With 5 entries already there, a parent of two
// gets first 5 and count 2. The callers pass kids from local storage, and it must stay so:
// inserting a vector's own elements into itself by pointer range is not allowed.
std::uint32_t add_parent(sheet& s, node n, const std::uint32_t* kids, std::uint32_t count) {
    n.first = static_cast<std::uint32_t>(s.children.size());
    n.count = count;
    s.children.insert(s.children.end(), kids, kids + count);
    return add_node(s, n);
}

// A node over `count` children whose deepest lies `deepest` levels down; a
// node deeper than max_formula_depth fails the formula.
template <class B>
part add_parent(stream_reader<B>& sr, const node& n, const std::uint32_t* kids, std::uint32_t count, unsigned deepest) {
    if (deepest >= max_formula_depth) {
        sr.failed = true;
        return {};
    }
    return {sr.b.add_parent(n, kids, count), deepest + 1};
}

template <class B>
reference read_reference(stream_reader<B>& sr) {
    formats::bounded_reader& r = sr.r;
    reference ref;
    ref.row = sr.dialect == stream_dialect::pryne ? formats::read_be16(r) : formats::read_le16(r);
    const byte column = formats::read_u8(r);
    const byte flags = formats::read_u8(r);
    ref.column = static_cast<std::uint16_t>(column == 0 ? 0 : column - 1);
    // The Lotus converters read bit 0 as the absolute row; the Pryne
    // program's own texts show bit 0 as the absolute column.
    if (sr.dialect == stream_dialect::pryne) {
        ref.absolute_column = (flags & pryne::flag_absolute_column) != 0;
        ref.absolute_row = (flags & pryne::flag_absolute_row) != 0;
    } else {
        ref.absolute_row = (flags & vemra::flag_absolute_row) != 0;
        ref.absolute_column = (flags & vemra::flag_absolute_column) != 0;
    }
    if (r.failed) sr.failed = true;
    return ref;
}

template <class B>
part read_bare_range(stream_reader<B>& sr) {
    node n;
    n.kind = node_kind::range;
    n.a = read_reference(sr);
    n.b = read_reference(sr);
    return sr.failed ? part{} : part{sr.b.add_node(n), 1};
}

template <class B>
byte peek(stream_reader<B>& sr) {
    if (formats::remaining(sr.r) == 0) {
        sr.failed = true;
        return 0;
    }
    return sr.r.data[sr.r.pos];
}

template <class B>
bool expect(stream_reader<B>& sr, byte b) {
    if (sr.failed || peek(sr) != b) {
        sr.failed = true;
        return false;
    }
    ++sr.r.pos;
    return true;
}

template <class B>
part read_expression(stream_reader<B>& sr, unsigned depth);

// A single cell reference or literal, as TBL and the third lookup argument
// take it in Pryne items.
template <class B>
part read_operand_item(stream_reader<B>& sr, unsigned depth) {
    const byte tag = peek(sr);
    const byte kind = pryne::item_kind(tag);
    if (!pryne::is_tag(tag) || (kind != pryne::kind_cell && kind != pryne::kind_literal)) {
        sr.failed = true;
        return {};
    }
    return read_expression(sr, depth);
}

template <class B>
part read_function(stream_reader<B>& sr, byte tag, unsigned depth) {
    formats::bounded_reader& r = sr.r;
    const byte code = formats::read_u8(r);
    if (r.failed) {
        sr.failed = true;
        return {};
    }
    node n;
    n.kind = node_kind::function;
    n.code = code;
    const bool is_pryne = sr.dialect == stream_dialect::pryne;
    if (is_pryne && code == pryne::link_function) {
        // tag, 51, address, ",", name, its NUL, ")": the NUL is the link's.
        n.kind = node_kind::link;
        n.a = read_reference(sr);
        formats::bytes_view name;
        if (sr.failed || !expect(sr, pryne::item_separator) || !read_nul_text(r, name) || !expect(sr, pryne::item_close)) {
            sr.failed = true;
            return {};
        }
        n.text = sr.b.add_text(name);
        return {sr.b.add_node(n), 1};
    }
    if (is_pryne ? code >= pryne::function_count : code >= vemra::function_code_count) {
        sr.failed = true;
        return {};
    }
    const bool has_arguments = is_pryne ? pryne::function_takes_arguments(code) : vemra::function_has_arguments(code);
    if (!has_arguments) return {sr.b.add_node(n), 1};
    if (code == vemra::fn_parentheses) n.kind = node_kind::parentheses;
    (void)tag;

    std::vector<std::uint32_t>& args = sr.stacks.arguments;
    const stack_mark<std::vector<std::uint32_t>> mark{args};
    unsigned deepest = 0;
    auto arg = [&](part a) {
        if (a.node == no_formula) sr.failed = true;
        args.push_back(a.node);
        deepest = std::max(deepest, a.depth);
        return !sr.failed;
    };
    auto sep = [&] { return expect(sr, vemra::argument_separator); };
    auto close = [&] { return expect(sr, vemra::argument_list_end); };
    // The function node over the arguments read.
    auto finish = [&] {
        if (sr.failed) return part{};
        return add_parent(sr, n, args.data() + mark.base, static_cast<std::uint32_t>(mark.held()), deepest);
    };
    auto any_byte = [&] {
        formats::read_u8(r);
        if (r.failed) sr.failed = true;
        return !sr.failed;
    };
    // A function with a bare range reads its arguments by the steps of its
    // layout; in the Pryne items a third lookup argument comes only after a
    // "," and TBL's operands are single items.
    const vemra::bare_range_layout layout =
        is_pryne ? pryne::bare_range_layout_of(code) : vemra::bare_range_layout_of(code);
    if (layout != vemra::layout_none) {
        using step = vemra::layout_step;
        for (const step st : vemra::layout_table_steps[layout]) {
            bool more = true;
            switch (st) {
                case step::argument: more = arg(read_expression(sr, depth)); break;
                case step::operand:
                    more = arg(is_pryne ? read_operand_item(sr, depth) : read_expression(sr, depth));
                    break;
                case step::comma: more = sep(); break;
                case step::any_byte: more = any_byte(); break;
                case step::bare_range: more = arg(read_bare_range(sr)); break;
                case step::optional_comma:
                    if (!is_pryne) {
                        more = sep();
                    } else if (peek(sr) == pryne::item_separator && !sr.failed) {
                        ++r.pos;
                    } else {
                        close();  // the layout ends without its optional part
                        more = false;
                    }
                    break;
                case step::close:
                    close();
                    more = false;
                    break;
            }
            if (!more) break;
        }
        return finish();
    }
    // Ordinary arguments: expressions separated by "," up to ")".
    for (;;) {
        if (!arg(read_expression(sr, depth))) return {};
        const byte b = peek(sr);
        if (sr.failed) return {};
        ++r.pos;
        if (b == vemra::argument_list_end) break;
        if (b != vemra::argument_separator) {
            sr.failed = true;
            return {};
        }
    }
    if (n.kind == node_kind::parentheses && mark.held() != 1) {
        sr.failed = true;
        return {};
    }
    return finish();
}

// One operand after its tag: the primary, wrapped in a negation when the
// tag says so.
template <class B>
part read_operand(stream_reader<B>& sr, byte tag, unsigned depth) {
    formats::bounded_reader& r = sr.r;
    std::uint32_t primary = no_formula;
    unsigned primary_depth = 1;
    node n;
    switch (vemra::tag_kind(tag)) {
        case vemra::kind_reference:
            n.kind = node_kind::cell;
            n.a = read_reference(sr);
            if (!sr.failed) primary = sr.b.add_node(n);
            break;
        case vemra::kind_number: {
            const std::size_t start = r.pos;
            r.pos = vemra::literal_end(r.data, r.pos, r.data.size(),
                                       sr.dialect == stream_dialect::pryne ? vemra::literal_rule::item
                                                                           : vemra::literal_rule::number_characters);
            if (r.pos == start) {
                sr.failed = true;
                break;
            }
            n.kind = node_kind::literal;
            n.text = sr.b.add_text(r.data.subspan(start, r.pos - start));
            primary = sr.b.add_node(n);
            break;
        }
        case vemra::kind_function: {
            const part f = read_function(sr, tag, depth + 1);
            primary = f.node;
            primary_depth = f.depth;
            break;
        }
        case vemra::kind_range:
            n.kind = node_kind::range;
            n.a = read_reference(sr);
            n.b = read_reference(sr);
            if (!sr.failed) primary = sr.b.add_node(n);
            break;
    }
    if (primary == no_formula || sr.failed) {
        sr.failed = true;
        return {};
    }
    if (!vemra::tag_is_negated(tag)) return {primary, primary_depth};
    node neg;
    neg.kind = node_kind::unary;
    neg.oper = op::negate;
    return add_parent(sr, neg, &primary, 1, primary_depth);
}

// An expression: operands joined by the operators in their tags, up to a
// 00, "," or ")" (not consumed). Precedence climbing on a small stack. The
// nesting of functions is counted as it is entered (`depth`), so that no
// formula takes the reader deeper than the bound; the depth of the tree
// (operators included) is counted as it is built.
template <class B>
part read_expression(stream_reader<B>& sr, unsigned depth) {
    if (depth >= max_formula_depth) {
        sr.failed = true;
        return {};
    }
    std::vector<part>& operands = sr.stacks.operands;
    std::vector<byte>& operators = sr.stacks.operators;
    const stack_mark<std::vector<part>> operands_mark{operands};
    const stack_mark<std::vector<byte>> operators_mark{operators};
    auto precedence = [](byte code) { return vemra::operators[code].precedence; };
    auto fold = [&] {
        const byte code = operators.back();
        operators.pop_back();
        const part left = operands[operands.size() - 2], right = operands.back();
        operands.resize(operands.size() - 2);
        const std::uint32_t kids[2] = {left.node, right.node};
        node n;
        n.kind = node_kind::binary;
        n.oper = code_operators[code];
        n.code = code;
        operands.push_back(add_parent(sr, n, kids, 2, std::max(left.depth, right.depth)));
        return !sr.failed;
    };
    bool first = true;
    for (;;) {
        const byte tag = peek(sr);
        if (sr.failed) return {};
        if (vemra::ends_expression(tag)) break;
        if (!(tag & vemra::tag_bit)) {
            sr.failed = true;
            return {};
        }
        ++sr.r.pos;
        const byte code = vemra::tag_operator(tag);
        // The first operand joins nothing; every later one needs an operator.
        if ((first && code != vemra::op_none) || (!first && (code == vemra::op_none || code >= vemra::operator_code_count))) {
            sr.failed = true;
            return {};
        }
        if (!first) {
            while (operators_mark.held() != 0 && precedence(operators.back()) >= precedence(code))
                if (!fold()) return {};
            operators.push_back(code);
        }
        const part operand = read_operand(sr, tag, depth);
        if (operand.node == no_formula) return {};
        operands.push_back(operand);
        first = false;
    }
    if (operands_mark.held() == 0) {
        sr.failed = true;
        return {};
    }
    while (operators_mark.held() != 0)
        if (!fold()) return {};
    return operands.back();
}

}  // namespace

namespace {

// The parts as nodes of the sheet's tree.
struct tree_builder {
    sheet& s;
    std::uint32_t add_node(const node& n) { return ::sheet::add_node(s, n); }
    std::uint32_t add_parent(const node& n, const std::uint32_t* kids, std::uint32_t count) {
        return ::sheet::add_parent(s, n, kids, count);
    }
    text_ref add_text(formats::bytes_view text) { return ::sheet::add_text(s, text); }
};

// The parts as the keys of their texts in today's notation, as
// modern_formula_key makes them of the tree's nodes.
struct key_builder {
    file_format format;
    std::vector<formula_key::part_key>& keys;
    std::string& pool;  // the texts of literals
    std::uint32_t add(const formula_key::part_key& k) {
        keys.push_back(k);
        return static_cast<std::uint32_t>(keys.size() - 1);
    }
    std::uint32_t add_node(const node& n) {
        namespace fk = formula_key;
        switch (n.kind) {
            case node_kind::cell: return add(fk::cell_key(n.a));
            case node_kind::range: return add(fk::range_key(n.a, n.b));
            case node_kind::literal: {
                double v = 0;
                return add(parse_number(std::string_view(pool).substr(n.text.offset, n.text.size), v) ? fk::number_key(v)
                                                                                                     : fk::part_key{});
            }
            default: return add_parent(n, nullptr, 0);
        }
    }
    std::uint32_t add_parent(const node& n, const std::uint32_t* kids, std::uint32_t count) {
        namespace fk = formula_key;
        if (n.kind == node_kind::unary && n.oper == op::plus && count == 1) return add(fk::unary_plus(keys[kids[0]]));
        fk::parent p{};
        switch (n.kind) {
            case node_kind::unary: p = fk::unary(n.oper, count); break;
            case node_kind::binary: p = fk::binary(n.oper, count); break;
            case node_kind::function: p = fk::function(modern_function_of(format, n.code), count); break;
            case node_kind::parentheses: p = fk::parentheses(count); break;
            default: return add(fk::part_key{});  // a link has no equal today
        }
        for (std::uint32_t i = 0; i < count; ++i) p.add(keys[kids[i]]);
        return add(p.done());
    }
    text_ref add_text(formats::bytes_view text) {
        const text_ref t{static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(text.size())};
        pool.append(reinterpret_cast<const char*>(text.data()), text.size());
        return t;
    }
};

template <class B>
std::uint32_t read_stream(B& builder, formats::bounded_reader& r, stream_dialect dialect) {
    thread_local stream_stacks stacks;
    stream_reader<B> sr{builder, r, dialect, stacks};
    const part root = read_expression(sr, 0);
    if (root.node == no_formula || sr.failed) return no_formula;
    if (!expect(sr, vemra::stream_end)) return no_formula;
    return root.node;
}

}  // namespace

std::uint32_t read_token_stream(sheet& s, formats::bounded_reader& r, stream_dialect dialect) {
    tree_builder b{s};
    return read_stream(b, r, dialect);
}

stream_key key_of_token_stream(formats::bounded_reader& r, stream_dialect dialect, std::uint64_t& key) {
    thread_local std::vector<formula_key::part_key> keys;
    thread_local std::string pool;
    keys.clear();
    pool.clear();
    key_builder b{dialect == stream_dialect::pryne ? file_format::pryne : file_format::vemra, keys, pool};
    const std::uint32_t root = read_stream(b, r, dialect);
    if (root == no_formula) return stream_key::unreadable;
    if (!keys[root].ok) return stream_key::unkeyed;
    key = keys[root].plain;
    return stream_key::keyed;
}

}  // namespace sheet
