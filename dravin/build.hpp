// The build of a Vemra file in the output image from a Pryne file in the
// input image: the state of one build, the image operations every step is
// made of, the steps themselves and the three walks over a Pryne formula.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/image_cursor.hpp"
#include "formats/vemra_file.hpp"

namespace dravin {

using formats::byte;

// ---- formula text buffer ----
// Holds at most 246 characters; what comes after them is dropped. Only the
// first `count` characters are the text.
inline constexpr std::size_t formula_text_capacity = 246;
struct formula_text {
    std::array<char, 256> chars{};
    std::size_t count = 0;
    // Where the reference text of the REF item begins, just past its "REF(";
    // npos while the text holds no such reference.
    std::size_t link_reference_at = std::string_view::npos;
};
inline std::string_view text_of(const formula_text& t) { return {t.chars.data(), t.count}; }

// ---- walking the items of a Pryne formula ----
// The functions with a bare range among their arguments lay their arguments
// out in fixed steps; a walk keeps one frame per such function it is inside.
enum class item_kind : byte {
    end,         // the formula's 00 (not consumed)
    separator,   // "," or ")" or the byte a layout takes as its separator
    stray,       // a byte that is none of the above and no tag: taken as one byte
    reference,   // tag, cell address
    literal,     // tag, characters
    function,    // tag, function number (its arguments follow as items)
    link,        // the REF item: tag, 51, cell address, separator, file name, 00
    range,       // tag, two cell addresses
    bare_range,  // "," and two cell addresses without a tag
};

struct formula_item {
    item_kind kind = item_kind::end;
    std::uint32_t at = 0;    // input offset of its first byte
    std::uint32_t size = 0;  // its bytes in the input
    byte tag = 0;            // operand items: the tag byte
    byte number = 0;         // function and link items: the function number
};

enum class layout_step : byte { operand, items_to_comma, separator, bare_range, optional_separator, done };

struct layout_frame {
    byte layout;  // its bare-range layout, the row of the layout steps
    byte step;    // the next step of it
};

// Every frame stands for a function item of at least two bytes, so a formula
// inside 65,535 bytes never needs more: too many for the stack of a thread
// (a run may have a small one), so a run obtains them once, with its first
// formula, and every walk of the run takes the same.
inline constexpr std::size_t max_layout_depth = image_size / 2 + 1;

struct formula_walk {
    std::uint32_t pos = 0;
    std::uint32_t depth = 0;
    std::unique_ptr<layout_frame[]> frames;  // max_layout_depth of them, once a walk starts
};

// ---- the state of one build ----
// The input is the bytes read of the Pryne file, the output the Vemra image;
// the cursor keeps the first failure, and every operation does nothing after it.
struct build_state : formats::image_cursor {
    std::uint32_t in = 0;            // input offset: the next byte to read
    std::uint32_t out = 0;           // output offset: the next byte to write
    // P0..P19 as file offsets while the image grows, in wide arithmetic so
    // that a file close to 65,535 bytes is built right.
    std::array<std::uint32_t, formats::vemra::pointer_count> pointers{};
    std::uint32_t record_in = 0;     // where the cell record being converted starts in each image
    std::uint32_t record_out = 0;
    formula_text text;
    formula_walk walk;
};

// One past the last byte of the image's content: the end record and the
// byte after it. P0 lies 32 past it during the build.
std::uint32_t content_end(const build_state& st);

// Bytes up to and including the next 00 from `at` (1 when there is none in
// the bytes read: the build then fails as damaged input).
std::uint32_t text_length(build_state& st, std::uint32_t at);

// ---- image operations ----
void copy_bytes(build_state& st, std::uint32_t n);
void copy_words(build_state& st, std::uint32_t n);
void copy_address(build_state& st);
void emit_byte(build_state& st, byte b);
void emit_word(build_state& st, std::uint16_t w);
void fill_bytes(build_state& st, std::uint32_t n, byte b);
void put_byte(build_state& st, byte b);             // fill_bytes 1, b
void put_word(build_state& st, std::uint16_t w);    // low byte first; only the output offset moves
void open_gap(build_state& st, std::uint32_t n);
void shift_pointers(build_state& st, std::uint32_t n);

// ---- the steps of the build ----
void start_build(build_state& st, formats::bytes_view input, formats::bytes_span output);
void convert_settings(build_state& st);
void convert_texts(build_state& st);
void convert_range_tables(build_state& st);
void convert_cells(build_state& st);
void convert_plain_cell(build_state& st, std::uint16_t L);
void convert_formula_cell(build_state& st, std::uint16_t L);
void build_formula_label(build_state& st, std::uint16_t L);
void build_link_cell(build_state& st, std::uint16_t L);
void append_attached_text(build_state& st, std::uint32_t a, std::uint32_t b);
// Subtracts 32 again, stores the twenty words; returns the file's size.
std::size_t finish_build(build_state& st);

// ---- formula walks ----
// Starts st.walk at `at`; the frames are obtained by the first walk of a run
// (exit_no_memory when they cannot be had).
void start_walk(build_state& st, std::uint32_t at);
formula_item next_item(build_state& st, formula_walk& w);

struct formula_scan {
    std::uint16_t functions = 0;  // function items, REF included
    bool has_link = false;        // one of them is REF
};
formula_scan scan_formula(build_state& st, std::uint32_t record_start);
void copy_formula_items(build_state& st);
void render_formula_text(build_state& st);
void append_reference_text(build_state& st, std::uint32_t at);

}  // namespace dravin
