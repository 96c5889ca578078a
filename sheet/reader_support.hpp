// What the three readers share: the limit on formula depth, the bound of the
// model's memory, the counting of cells without a model, and the walk of the
// infix token stream that Vemra formulas and Pryne formula items share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"
#include "sheet/sheet.hpp"

namespace sheet {

// Formulas nested deeper than this are not read as a tree: it keeps every
// walk of a tree (the readers', the renderers') within a small stack.
constexpr unsigned max_formula_depth = 200;

// The model of a file takes at most this many bytes for each byte of the
// file, and the allowance besides (which no file of under a few kilobytes
// reaches): a sheet of cells costs a few times its file, a file of formulas
// of one-byte tokens would cost some thirty. A reader that meets the bound
// stops there with a damage, keeping what it read before.
constexpr std::size_t model_bytes_per_file_byte = 12;
constexpr std::size_t model_allowance = std::size_t{1} << 20;
// What a view takes for each cell besides (the order of the grid).
constexpr std::size_t view_bytes_per_cell = 12;

inline std::size_t model_budget(std::size_t file_size) { return model_bytes_per_file_byte * file_size + model_allowance; }

// The bytes the model takes by the sizes of its arrays; the arrays that grow
// as they are filled count twice.
inline std::size_t model_cost(const sheet& s) {
    return s.cells.size() * (sizeof(cell) + view_bytes_per_cell) + s.nodes.size() * sizeof(node) +
           s.children.size() * sizeof(std::uint32_t) + s.pool.size() + 2 * s.texts.size() * sizeof(cell_texts) +
           2 * s.names.size() * sizeof(range_name) + 2 * s.range_attributes.size() * sizeof(range_attribute);
}

// The most nodes the bound leaves room for (and a record's worth besides,
// since the bound is checked between records).
inline std::size_t most_nodes(std::size_t file_size) {
    return model_budget(file_size) / (sizeof(node) + sizeof(std::uint32_t)) + (std::size_t{1} << 16);
}

// The damage of a file whose model meets the bound at `offset`; false when
// the model is still within it.
inline bool meets_memory_bound(sheet& s, std::size_t file_size, std::size_t offset) {
    if (model_cost(s) <= model_budget(file_size)) return false;
    s.damage = damage_info{offset, "the cells and formulas read so far take " + std::to_string(model_bytes_per_file_byte) +
                                       " times the file's size in memory, the most a sheet may"};
    return true;
}

// A reader given a counter counts the cells that hold something (every cell
// but a blank one) instead of keeping them: the texts and nodes of each
// cell are dropped once it is counted, so the walk takes no more memory
// than one record needs. A counter with a visitor shows it each cell first,
// while the cell's texts and nodes are still in `s`; a counted Vemra number
// comes with its value alone, without its text and the mark of an unclean
// one.
struct cell_counter {
    std::size_t holding_something = 0;
    void (*visit)(void* context, const sheet& s, const cell& c) = nullptr;
    void* context = nullptr;
};

inline void keep_cell(sheet& s, const cell& c, cell_counter* counter) {
    if (!counter) {
        s.cells.push_back(c);
        return;
    }
    counter->holding_something += c.type != cell_type::blank;
    if (counter->visit) counter->visit(counter->context, s, c);
    s.nodes.clear();
    s.children.clear();
    s.pool.clear();
    s.texts.clear();
}

// The readers' walks, into `s`, with or without a counter.
void read_lotus_into(sheet& s, formats::bytes_view file, cell_counter* counter);
void read_vemra_into(sheet& s, formats::bytes_view file, cell_counter* counter);
void read_pryne_into(sheet& s, formats::bytes_view file, cell_counter* counter);
// The reader of the file's format, by detect_format, with each cell handed
// to `counter`; nothing for a file of no format.
void read_cells_counted(sheet& s, formats::bytes_view file, cell_counter& counter);

// The check's walks: each cell of a Lotus or Vemra file as the kept check
// holds it, read straight from the file's bytes with no model. The sheet
// gets the settings and names the general reader gives (and its format);
// its nodes, children and pool hold the tree of the cell visited alone
// (a formula of a key has none).
// The cells and their values, and where the walk stops, are the general
// reader's.
struct checked_cell {
    std::uint32_t row = 1;     // 1-based
    std::uint16_t column = 0;  // 0-based
    cell_type type = cell_type::blank;
    alignment align = alignment::left;
    bool has_value = false, text_value = false, unreadable = false;
    display_format format;
    std::uint32_t formula = no_formula;  // root node in the sheet
    // A formula of a key: the key of its text in today's notation
    // (modern_formula_key's) from its bytes, and no tree; the bytes, for
    // read_lotus_formula or read_vemra_formula where its text is wanted.
    bool keyed = false;
    std::uint64_t key = 0;
    formats::bytes_view code;
    double value = 0;
    std::string_view text;  // a label's text, a formula's text result
    std::string_view link_file, link_reference;
};
struct checked_visitor {
    void (*visit)(void* context, const sheet& s, const checked_cell& c) = nullptr;
    void* context = nullptr;
};
void walk_lotus_cells(sheet& s, formats::bytes_view file, const checked_visitor& v);
void walk_vemra_cells(sheet& s, formats::bytes_view file, const checked_visitor& v);
// The tree of a Lotus formula's byte code (of the cell at `row`,
// `column`) in the sheet, in place of what its nodes held; its root, or
// no_formula.
std::uint32_t read_lotus_formula(sheet& s, formats::bytes_view code, std::uint32_t row, std::uint16_t column);
// The same of a Vemra formula's token stream, from its first byte.
std::uint32_t read_vemra_formula(sheet& s, formats::bytes_view code);

enum class stream_dialect : std::uint8_t {
    vemra,  // rows little-endian, Vemra function codes, number literals
    pryne,  // rows big-endian, Pryne function numbers, the link item
};

// Reads one formula stream from r.pos up to and including its closing 00.
// Returns the root node, or no_formula (r.pos then undefined) when the bytes
// do not form a formula; nodes added for a failed formula are left for the
// caller to drop.
std::uint32_t read_token_stream(sheet& s, formats::bounded_reader& r, stream_dialect dialect);

// What the check takes of a formula stream read without a tree: none (the
// bytes do not form a formula; read_token_stream fails on them), the key
// of its text in today's notation (modern_formula_key's of its tree), or
// no key (some part has no equal today). r.pos as read_token_stream leaves it.
enum class stream_key : std::uint8_t { unreadable, keyed, unkeyed };
stream_key key_of_token_stream(formats::bounded_reader& r, stream_dialect dialect, std::uint64_t& key);

// A NUL-terminated text from r.pos inside r; false (nothing read) when no
// NUL comes before the end.
bool read_nul_text(formats::bounded_reader& r, formats::bytes_view& out);

}  // namespace sheet
