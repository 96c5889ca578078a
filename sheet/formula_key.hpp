// The key of a formula's text in today's notation (see modern_formula_key),
// made bottom up: a leaf's key of its kind and value, a node's of its own
// word and its children's keys in order. The same words make the key of a
// tree and of a Lotus formula's byte code read straight from its bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sheet/formula_text.hpp"
#include "sheet/sheet.hpp"
#include "sheet/text_hash.hpp"

namespace sheet::formula_key {

// The tags of the key's words: a node's kind, and with it what its text
// takes of it; a child the text's walk does not follow is a word of its own.
enum tag : std::uint64_t {
    key_number = 1,
    key_string,
    key_cell,
    key_range,
    key_unary,
    key_binary,
    key_function,
    key_parentheses,
    key_absent,
};

inline constexpr std::uint64_t seed = 0x84222325cbf29ce4u;

inline std::uint64_t reference_word(const reference& r) {
    return (std::uint64_t{r.row} << 32) | (std::uint64_t{r.column} << 16) | (std::uint64_t{r.absolute_row} << 1) |
           std::uint64_t{r.absolute_column};
}

inline std::uint64_t number_word(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A node with children: its tag, its operator or function and how many.
inline std::uint64_t inner_word(tag t, std::uint64_t what, std::uint32_t count) {
    return t | (what << 8) | (std::uint64_t{count} << 32);
}

// The key of a part of a formula as it stands and as a function's argument
// (the two differ for a unary plus alone, which writes nothing of its own
// but where a function looks at its argument's kind); `ok` false where the
// part has no equal today.
struct part_key {
    std::uint64_t plain = 0, argument = 0;
    bool ok = false;
};

inline part_key leaf(std::uint64_t h) { return {h, h, true}; }
inline part_key absent() { return leaf(mixed(seed, key_absent)); }
inline part_key number_key(double v) {
    if (!std::isfinite(v)) return {};
    return leaf(mixed(mixed(seed, key_number), number_word(v)));
}
inline part_key string_key(std::string_view text) { return leaf(mixed(mixed(seed, key_string), hash_of(text))); }
inline part_key cell_key(const reference& a) { return leaf(mixed(mixed(seed, key_cell), reference_word(a))); }
inline part_key range_key(const reference& a, const reference& b) {
    return leaf(mixed(mixed(mixed(seed, key_range), reference_word(a)), reference_word(b)));
}

// A node's key, its children's added in order.
struct parent {
    std::uint64_t h;
    bool of_function;
    bool ok = true;
    void add(const part_key& child) {
        h = mixed(h, of_function ? child.argument : child.plain);
        ok = ok && child.ok;
    }
    part_key done() const { return ok ? leaf(h) : part_key{}; }
};

inline parent unary(op oper, std::uint32_t count) { return {mixed(seed, inner_word(key_unary, static_cast<std::uint64_t>(oper), count)), false}; }
inline parent binary(op oper, std::uint32_t count) { return {mixed(seed, inner_word(key_binary, static_cast<std::uint64_t>(oper), count)), false}; }
inline parent parentheses(std::uint32_t count) { return {mixed(seed, inner_word(key_parentheses, 0, count)), false}; }
// A function of today's row `f` (null, or of form none: no key).
inline parent function(const modern_function* f, std::uint32_t count) {
    if (!f || f->form == modern_form::none) return {0, true, false};
    // What the text takes of the row: today's name, the form of the
    // arguments and whether it gives TRUE or FALSE (rows of two numberings
    // alike make one text).
    const std::uint64_t what = static_cast<std::uint64_t>(f->form) | (std::uint64_t{f->logical} << 8);
    return {mixed(mixed(seed, inner_word(key_function, what, count)), hash_of(f->modern)), true};
}

// A unary plus over one operand stands as its operand, but as a function's
// argument.
inline part_key unary_plus(const part_key& operand) {
    parent p = unary(op::plus, 1);
    p.add(operand);
    part_key k = p.done();
    k.plain = operand.plain;
    return k;
}

}  // namespace sheet::formula_key
