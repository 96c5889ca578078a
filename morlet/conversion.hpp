// The state of one conversion and the steps that build the Pryne image from
// the Vemra bytes. Every offset taken from the Vemra file is checked against
// the bytes read (and a record's fields against its length) before it is
// followed; every insertion is checked against the 65,535-byte image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/image_cursor.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "morlet/morlet.hpp"

namespace morlet {

// A function with a bare range whose argument list is open, as a walk over
// the items of a formula keeps it.
struct layout_frame {
    std::uint16_t depth;     // nesting depth of its argument list
    formats::vemra::bare_range_layout layout;
    std::uint8_t commas;     // "," seen at its own depth (counted up to 255)
    bool range_taken;
};

// Every open frame holds at least its tag and code byte in the items, which
// lie inside the bytes read, so a formula of any nesting fits this many:
// too many for the stack of a thread (a run may have a small one), so a run
// obtains them once, with its first formula.
inline constexpr std::size_t max_layout_frames = image_size / 2 + 1;

// The input is the bytes read of the Vemra file, the output the Pryne image;
// the cursor keeps the first failure as the exit status.
struct conversion : formats::image_cursor {
    // The twenty pointer words as file offsets (position + 32).
    std::array<std::size_t, formats::vemra::pointer_count> pointers{};
    std::size_t in = 0;          // input offset
    std::size_t out = 0;         // output offset
    std::unique_ptr<layout_frame[]> layout_frames;  // max_layout_frames of them, once a formula is met
};

// One Vemra cell record, its fields checked to lie inside the bytes read.
struct cell_record {
    std::size_t start = 0;       // input offset of its first byte
    std::size_t length = 0;      // L
    std::size_t end = 0;         // start + L
    std::uint16_t row = 0;
    formats::byte column = 0;
    formats::byte flags = 0;
};

// An attached text after a record's content: 14 bytes, then a text and its NUL.
struct attached_text {
    bool present = false;
    std::size_t text = 0;        // input offset of the text
    std::size_t length = 0;      // its characters, without the NUL
};

// ---- failures ----
bool damaged(conversion& c);     // sets exit_damaged_input, returns false
bool oversized(conversion& c);   // sets exit_output_too_large, returns false

// ---- building the output at the output offset (a byte past the image fails) ----
bool insert_bytes(conversion& c, std::size_t n);
void emit_byte(conversion& c, formats::byte b);
void emit_be16(conversion& c, std::uint16_t v);
void emit_bytes(conversion& c, formats::bytes_view b);
// A Vemra address (row low byte first) as a Pryne address (row high byte first).
void emit_address(conversion& c, const formats::byte* vemra_address);

// ---- the record steps shared by the cell kinds ----
// The word after the content tells whether an attached text follows.
bool find_attached_text(conversion& c, const cell_record& r, std::size_t content_end, attached_text& a);
// Bytes the attached text takes in the Pryne record: at most 191 characters and a NUL.
std::size_t carried_size(const attached_text& a);
// Writes the attached text (if any) and the trailing length P.
void carry_attached_text(conversion& c, const attached_text& a, std::size_t pryne_length);

// ---- formulas ----
bool convert_formula_cell(conversion& c, const cell_record& r);

// The text of a formula that Pryne items cannot hold.
struct formula_text {
    std::array<char, formats::pryne::formula_text_max> chars{};
    std::size_t size = 0;
    std::string_view view() const { return {chars.data(), size}; }
};

// How a formula walk ended: at the formula's NUL (`end` its offset) or, when
// the items run up to `limit` without one, damaged.
struct formula_walk_result {
    bool complete = false;
    std::size_t end = 0;
};

// The walks over a formula's items keep their open functions in `frames`,
// max_layout_frames of them.
// True when the formula whose items start at `items` must become a formula
// text label. The items must end with their NUL before `limit`.
bool needs_text(formats::bytes_view input, std::size_t items, std::size_t limit, layout_frame* frames,
                formula_walk_result& walk);
// Writes the Pryne items of a formula that needs no text at the output
// offset (the formula's NUL included), walking with c.layout_frames.
void translate_items(conversion& c, std::size_t items, std::size_t limit);
// The formula as text; characters past 246 are dropped.
void render_formula_text(formats::bytes_view input, std::size_t items, std::size_t limit, layout_frame* frames,
                         formula_text& text);

}  // namespace morlet
