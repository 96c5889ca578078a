/*
 * Checks the output of converters against the rules of its format and returns a text naming the
 * first fault found, or an empty string when there is none. Separate entry points take Vemra
 * files, Lotus files, Pryne files and two kinds of log. The file checkers first establish sizes
 * and section order, then walk the records using those bounds, so the order of their checks
 * matters. Formula records are handed on: the Vemra checker to the token stream walk for files of
 * the Lotus importer, the Lotus checker to the byte code walk. Nothing is kept between calls.
 */
#include "fuzz/checks.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"

namespace fuzz_checks {

namespace vemra = formats::vemra;
namespace lotus = formats::lotus;
namespace pryne = formats::pryne;
using formats::byte;
using formats::bytes_view;

namespace {

// Offsets are printed in decimal and count from the start of whatever view the caller walks, which
// may be a formula rather than the file.
std::string at(std::string_view what, std::size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

// Says whether a 00 occurs anywhere in the view, not where; an empty view has none.
bool has_nul(bytes_view b) { return std::memchr(b.data(), 0, b.size()) != nullptr; }

// ---- Vemra number text as the Lotus importer writes it ----
// "-"? digits ("." digits*)? ("e" sign three digits)?, or "0."
bool well_formed_number_text(std::string_view s) {
    // One index moves over the optional parts in order. For "-12.5e+003" it stands at 1 after the
    // sign, 3 after the digits, 5 after the fraction and 10 after the exponent, which is the
    // length, so the text passes.
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t digits_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // At least one digit must precede the point, so "", "-" and ".5" are refused.
    if (i == digits_start) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i < s.size() && s[i] == 'e') {
        ++i;
        if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
        ++i;
        // Exactly three exponent digits: "1e+05" runs out in this loop, and a fourth digit is left
        // over for the final length test.
        for (int k = 0; k < 3; ++k, ++i)
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    }
    // Anything unread, such as a space or a capital E, makes the text malformed.
    return i == s.size();
}

// ---- Vemra token stream ----

struct stream_walk {
    // A view only: the bytes belong to the caller and must outlive the walk.
    bytes_view s;
    // Index of the next unread byte; the walk functions move it forward, never back.
    std::size_t pos = 0;
    std::string fault;
    // Argument lists now open. It is raised when walk_function enters a list and lowered when the
    // arguments are through.
    int depth = 0;
};

// Records a fault and returns false so that callers can return the call itself. The first message
// is kept, with the position where it arose, even if an outer call reports again.
bool stream_fail(stream_walk& w, std::string_view what) {
    if (w.fault.empty()) w.fault = at(what, w.pos);
    return false;
}

// Tests that n bytes remain at pos without consuming them. It has to come before each read or
// step, because the walk reads the view by plain index.
bool need(stream_walk& w, std::size_t n) {
    if (w.pos + n > w.s.size()) return stream_fail(w, "token data past the end of the stream");
    return true;
}

// Declared ahead because expressions and functions call each other: an argument is itself an
// expression.
bool walk_expression(stream_walk& w);

// Consumes one required byte. Callers pass "," or ")", and the message is chosen on that
// assumption.
bool expect_byte(stream_walk& w, byte b) {
    if (!need(w, 1)) return false;
    if (w.s[w.pos] != b) return stream_fail(w, b == ',' ? "\",\" expected" : "\")\" expected");
    ++w.pos;
    return true;
}

// Steps over two cell addresses of four bytes each. They carry no tag, and their rows and columns
// are not examined.
bool walk_bare_range(stream_walk& w) {
    if (!need(w, vemra::range_data_size)) return false;
    w.pos += vemra::range_data_size;
    return true;
}

// Entered with pos on the code byte, the tag having been consumed by walk_expression. On success
// pos is past the closing ")", or just past the code for a function without arguments.
bool walk_function(stream_walk& w) {
    if (!need(w, 1)) return false;
    const byte code = w.s[w.pos++];
    // Codes index the name table, so 83 is the last accepted and 84 the first refused.
    if (code >= vemra::function_code_count) return stream_fail(w, "function code out of range");
    // PI, NOW and the like have no list and no ")" either, so looking for one here would misread
    // the next operand.
    if (!vemra::function_has_arguments(code)) return true;
    // Each nested list costs two more call frames. The limit keeps a long run of nested functions
    // from exhausting the call stack.
    if (++w.depth > 2000) return stream_fail(w, "nesting too deep");
    const vemra::bare_range_layout layout = vemra::bare_range_layout_of(code);
    if (layout == vemra::layout_none) {
        for (;;) {
            // Ordinary arguments: at least one is required, since an empty expression is a fault.
            // The walk stops on a terminator; "," leads to another argument, while ")" or 00
            // leaves the loop and expect_byte below then accepts only ")".
            if (!walk_expression(w) || !need(w, 1)) return false;
            if (w.s[w.pos] != ',') break;
            ++w.pos;
        }
    } else {
        // The steps of the layout as the Vemra stream has them: an operand
        // is an argument, and the optional comma is there.
        for (const vemra::layout_step step : vemra::layout_table_steps[layout]) {
            bool ok = true;
            // For VLOOKUP this takes an expression, a ",", eight address bytes, a "," and a last
            // expression. The bare range must be stepped over by count, because its address bytes
            // could look like tags or separators.
            switch (step) {
                case vemra::layout_step::argument:
                case vemra::layout_step::operand: ok = walk_expression(w); break;
                case vemra::layout_step::comma:
                case vemra::layout_step::optional_comma: ok = expect_byte(w, ','); break;
                case vemra::layout_step::any_byte:
                    // TBL's separator may have any value, so only its presence is tested.
                    ok = need(w, 1);
                    if (ok) ++w.pos;
                    break;
                case vemra::layout_step::bare_range: ok = walk_bare_range(w); break;
                // The ")" is not consumed here; the shared expect_byte after the loop does that
                // for both kinds of list.
                case vemra::layout_step::close: break;
            }
            if (!ok) return false;
            // Rows are padded with further closes, so the first one ends the layout.
            if (step == vemra::layout_step::close) break;
        }
    }
    --w.depth;
    return expect_byte(w, ')');
}

// One expression up to (not including) its terminator: the first operand
// carries no operator, every later one carries one of the operator codes.
bool walk_expression(stream_walk& w) {
    // Operators ride in the tag of their right operand, so 1+2*3 is 90 31 91 32 93 33 00. The flag
    // separates the leading operand, which has nothing to its left, from those that must name an
    // operator.
    bool first = true;
    for (;;) {
        if (!need(w, 1)) return false;
        const byte tag = w.s[w.pos];
        // The terminator stays unread because its meaning depends on the caller: walk_function
        // expects "," or ")", vemra_stream_fault expects the final 00.
        if (vemra::ends_expression(tag)) {
            if (first) return stream_fail(w, "empty expression");
            return true;
        }
        // After this test and the one above, read_item can no longer report an end, separator,
        // close or stray, which is why the default case below stands for references and ranges
        // alone.
        if (!(tag & vemra::tag_bit)) return stream_fail(w, "byte without tag bit where an operand begins");
        const byte op = vemra::tag_operator(tag);
        if (first && op != 0) return stream_fail(w, "first operand with an operator code");
        // Code 0 would leave two operands with nothing between them; 14 and 15 fit in the four
        // bits but have no row in the operator table.
        if (!first && (op == 0 || op >= vemra::operator_code_count))
            return stream_fail(w, "later operand without a valid operator code");
        first = false;
        // The item's size counts from its tag, while pos moves past the tag before the size is
        // used.
        const std::size_t item_start = w.pos;
        const vemra::item_head item = vemra::read_item(w.s, w.pos, w.s.size());
        ++w.pos;
        switch (item.kind) {
            case vemra::item_kind::literal: {
                // Both readings of where a literal ends find the same end:
                // only the characters of a number, and no other byte before
                // the end the item readers find.
                const std::size_t start = w.pos;
                w.pos = vemra::literal_end(w.s, w.pos, w.s.size(), vemra::literal_rule::number_characters);
                if (w.pos == start) return stream_fail(w, "number operand without characters");
                // For 90 31 78 00 the number rule stops at index 2 and the item rule at 3, so the
                // literal is refused: readers following different rules would disagree on it.
                if (w.pos != item_start + item.size) return stream_fail(w, "number operand not ended as a literal");
                break;
            }
            case vemra::item_kind::function:
                // The item's size covers just tag and code. walk_function reads the code itself
                // and goes on through the arguments.
                if (!walk_function(w)) return false;
                break;
            default:  // a reference or a range
                // read_item does not compare its fixed sizes with the limit, so the 4 or 8 data
                // bytes after the tag are tested here.
                if (!need(w, item.size - 1)) return false;
                w.pos = item_start + item.size;
                break;
        }
    }
}

// ---- Lotus byte code ----

}  // namespace

// Accepts exactly one expression followed by a 00 that is the last byte. A "," or ")" outside a
// list also ends walk_expression successfully and is caught by the second test. An empty stream
// already fails in the walk.
std::string vemra_stream_fault(bytes_view stream) {
    stream_walk w;
    w.s = stream;
    if (!walk_expression(w)) return w.fault;
    if (w.pos + 1 != stream.size() || stream[w.pos] != vemra::stream_end)
        return at("token stream does not end with its 00 after one expression", w.pos);
    return {};
}

// Works front to back: fixed area and pointers, text sections, range names, tag, range tables,
// cell list, end of file. The writer argument selects the rules: the Lotus importer's output is
// held to exact lengths, order and formula grammar, the Pryne importer's to a looser framing.
std::string vemra_file_fault(bytes_view f, vemra_writer writer) {
    const bool from_lotus = writer == vemra_writer::lotus_importer;
    // The smallest parts of a sheet added up; among them 6 is the tag, 32 four tables of one
    // 8-byte entry, and the last 14 a start and an end record of 7 bytes each. This has to precede
    // the reads at fixed offsets.
    if (f.size() < vemra::fixed_area_size + 10 + 14 + 6 + 32 + 14) return "file shorter than an empty sheet";
    if (!vemra::has_full_signature(f)) return "signature differs";
    std::array<std::uint32_t, 20> p{};  // file offsets of P0..P19
    // Stored pointers count from byte 32, so 656 means offset 688. The sum can reach 65567, more
    // than 16 bits hold, hence the wider type.
    for (std::size_t k = 0; k < 20; ++k) p[k] = formats::load_le16(f.data() + vemra::pointer_offset(k)) + 32u;
    if (f[vemra::pad_byte_offset] != vemra::pad_byte) return "byte 505 is not 0x90";

    const std::uint32_t first_section = from_lotus ? 688 : 704;
    if (p[19] != first_section) return "P19 does not point at text section 1";
    // Text sections 1..10, the name block, the tag, tables 1..4: each begins
    // after the one before.
    for (std::size_t k = 19; k > 4; --k)
        if (p[k - 1] <= p[k]) return "pointer P" + std::to_string(k - 1) + " not after P" + std::to_string(k);
    // P4 is the largest of P4..P19 after the loop above, so this one bound also keeps the sections
    // and tables before it inside the file.
    if (p[4] + 8 > f.size()) return "range attribute table 4 past the end";
    // Every section of the Lotus importer is a text; the Pryne importer's
    // sections 6, 7, 9 and 10 are (P14, P13, P11, P10).
    for (std::size_t k = 19; k >= 10; --k)
        if ((from_lotus || k == 14 || k == 13 || k == 11 || k == 10) && f[p[k - 1] - 1] != 0)
            return "text section at P" + std::to_string(k) + " does not end with a NUL";
    // P19 down to P12 are text sections 1 to 8, one byte each; sections 9 and 10 may hold text.
    // That the byte is 00 was settled by the loop before.
    if (from_lotus)
        for (std::size_t k = 19; k >= 12; --k)
            if (p[k - 1] - p[k] != 1) return "text section at P" + std::to_string(k) + " is not the single 00";

    // Range-name block: W, the entries, the name text closed by 00.
    {
        const std::uint32_t start = p[9], end = p[8];
        // Two bytes of index word, one 8-byte entry and the closing 00 are the least possible. The
        // pointer order proved above keeps end - start from wrapping.
        if (end - start < 2 + 8 + 1) return "range-name block too short";
        // W is the length of the index in bytes, not the number of entries: two entries give 16.
        const std::uint16_t W = formats::load_le16(f.data() + start);
        if (W % 8 != 0 || W == 0) return "range-name index word not a multiple of 8";
        if (start + 2u + W >= end) return "range-name index past its block";
        // The length includes the closing 00. A 14-byte block with W = 8 has its text at start +
        // 10 and a text length of 4.
        const std::uint32_t text = start + 2u + W, text_length = end - text;
        if (f[end - 1] != 0) return "range-name text not closed by 00";
        std::array<byte, 6> previous{};
        for (std::uint32_t e = 0; e < W / 8u; ++e) {
            const byte* entry = f.data() + start + 2 + 8 * e;
            // Bytes 6 and 7 of an entry give the name's position within the name text, so offsets
            // 0 to text_length - 1 are valid.
            if (formats::load_le16(entry + 6) >= text_length) return "range name offset past the name text";
            // Swapping the bytes of the two little-endian words lets a bytewise comparison order
            // them as numbers: 256 is stored 00 01 and 2 as 02 00, but as 01 00 and 00 02 they
            // compare correctly.
            const std::array<byte, 6> key = {entry[1], entry[0], entry[2], entry[4], entry[3], entry[5]};
            // Equal keys pass, so two names may cover the same range.
            if (from_lotus && e > 0 && key < previous) return "range-name entries not sorted";
            previous = key;
        }
    }
    if (!std::equal(vemra::tag.begin(), vemra::tag.end(), f.begin() + p[8])) return "VEMRA tag missing";
    if (p[7] != p[8] + 6) return "range attribute table 1 does not follow the tag";
    for (unsigned t = 1; t <= 4; ++t) {
        const std::uint32_t start = p[vemra::range_table_pointer(t)];
        // A table ends where the next begins. Table 4 has no successor here, so it is taken to be
        // one entry; a longer one shows up when P3 is compared below.
        const std::uint32_t end = t < 4 ? p[vemra::range_table_pointer(t + 1)] : start + 8;
        if ((end - start) % 8 != 0) return "range attribute table " + std::to_string(t) + " of odd length";
        if (from_lotus && end - start != 8) return "range attribute table " + std::to_string(t) + " not one entry";
        // Only the first six bytes of the closing entry are fixed; its last two are not compared.
        static constexpr std::array<byte, 6> whole = {0, 0, 0, 0xFF, 0xFF, 0xFF};
        if (!std::equal(whole.begin(), whole.end(), f.begin() + end - 8))
            return "range attribute table " + std::to_string(t) + " not closed by the whole-sheet entry";
    }
    std::uint32_t list = p[4] + 8;
    // The pad byte keeps the cell list at an even position counted from byte 32. The Pryne
    // importer's files must have the list directly after table 4.
    if (from_lotus && (list - 32) % 2 != 0) {
        if (f[list] != vemra::pad_byte) return "pad byte missing";
        ++list;
    }
    if (p[3] != list) return "P3 does not point past table 4";
    // Room for the start record and an end record, 7 bytes each, which is an empty cell list.
    if (p[3] + 14 > f.size()) return "cell list past the end";
    if (!std::equal(vemra::start_record.begin(), vemra::start_record.end(), f.begin() + p[3]))
        return "start record missing";
    // Here P2 names the byte after the start record, and the word at 588 repeats that position,
    // counted from byte 32. In the Pryne importer's files P2 equals P3 instead.
    if (from_lotus) {
        if (p[2] != p[3] + 7) return "P2 is not P3 + 7";
        if (formats::load_le16(f.data() + vemra::first_cell_word) != static_cast<std::uint16_t>(p[3] + 7 - 32))
            return "word 588 is not P3 + 7";
    } else if (p[2] != p[3]) {
        return "P2 is not P3";
    }

    // The cell list.
    std::size_t pos = p[3] + 7;
    // Zero lies below any accepted row and column, so the first cell passes the order test.
    std::uint32_t last_row = 0, last_column = 0;
    for (;;) {
        if (pos + 2 > f.size()) return at("cell list runs past the end", pos);
        const std::uint16_t L = formats::load_le16(f.data() + pos);
        // A zero length word is the beginning of the end record, so pos stays on it for the
        // comparison after the loop.
        if (L == 0) break;
        // Eight bytes are framing: length, row, column, flags and the repeated length. The lower
        // bound keeps L - 8 from wrapping and makes each step advance; the upper one covers the
        // reads within the record.
        if (L < 8 || pos + L > f.size()) return at("cell record length out of bounds", pos);
        if (formats::load_le16(f.data() + pos + L - 2) != L) return at("trailing length differs", pos);
        const std::uint16_t row = formats::load_le16(f.data() + pos + 2);
        const byte column = f[pos + 4], flags = f[pos + 5];
        const bytes_view content = f.subspan(pos + 6, L - 8);
        if (from_lotus) {
            if (row == 0 || column == 0 || column > vemra::max_column) return at("cell outside A1..IT65535", pos);
            // Strictly ascending by row, then column: A2 after B2 is refused, and so is a second
            // B2.
            if (row < last_row || (row == last_row && column <= last_column))
                return at("cells not in row-major order", pos);
            last_row = row;
            last_column = column;
        }
        if (vemra::is_label(flags)) {
            const void* nul = std::memchr(content.data(), 0, content.size());
            if (!nul) return at("label text without NUL", pos);
            const std::size_t n = static_cast<std::size_t>(static_cast<const byte*>(nul) - content.data());
            // The text, its NUL and the framing must fill the record exactly: a one-character
            // label has L = 10. The Pryne importer's records may have bytes after the NUL.
            if (from_lotus && L != vemra::label_record_length(n)) return at("label length word wrong", pos);
        } else if (vemra::is_number(flags)) {
            // Two bytes precede the text, and the text needs at least its NUL.
            if (content.size() < 3) return at("number record too short", pos);
            const bytes_view text = content.subspan(2);
            const void* nul = std::memchr(text.data(), 0, text.size());
            if (!nul) return at("number text without NUL", pos);
            const std::size_t n = static_cast<std::size_t>(static_cast<const byte*>(nul) - text.data());
            if (from_lotus) {
                if (L != vemra::number_record_length(n)) return at("number length word wrong", pos);
                if (!well_formed_number_text(std::string_view(reinterpret_cast<const char*>(text.data()), n)))
                    return at("number text malformed", pos);
            }
        } else {
            // Ten bytes precede the token stream, and the stream needs at least its 00.
            if (content.size() < 11) return at("formula record too short", pos);
            const bytes_view stream = content.subspan(10);
            if (from_lotus) {
                if (flags != vemra::flags_formula) return at("formula flags other than 0x81", pos);
                std::string s = vemra_stream_fault(stream);
                // The message carries two offsets: the inner one counts within the token stream,
                // the outer one is the record's place in the file.
                if (!s.empty()) return at("formula token stream: " + s + ", in the record", pos);
            } else if (!has_nul(stream)) {
                return at("formula stream without its 00", pos);
            }
        }
        pos += L;
    }
    if (!std::equal(vemra::end_record.begin(), vemra::end_record.end(), f.begin() + pos))
        return at("end record malformed", pos);
    pos += 7;
    // The Lotus importer's file ends with its end record, P1 its position;
    // the Pryne importer writes P0 bytes, one past the end record at P1.
    const std::size_t file_end = from_lotus ? pos : pos + 1;
    if (file_end != f.size()) return at("file does not end right after the end record", pos);
    const std::uint16_t P0 = formats::load_le16(f.data() + 32), P1 = formats::load_le16(f.data() + 34);
    // If the end record ends at offset 1000, the Lotus importer's P1 is 968 and the file has 1000
    // bytes; the Pryne importer's P1 is 1000, not reduced by 32, and the file has 1001. The cast
    // matches the 16 bits a pointer has.
    const std::uint16_t end_word = static_cast<std::uint16_t>(from_lotus ? pos - 32 : pos);
    if (P1 != end_word) return "P1 does not name the end of the end record";
    if (P0 != static_cast<std::uint16_t>(P1 + 1)) return "P0 is not P1 + 1";
    return {};
}

// ---- Lotus ----

std::string lotus_code_fault(bytes_view code, bool counted) {
    // The code is postfix, so it is replayed on a stack that keeps just one fact for each operand.
    // With counted set, missing or leftover operands are faults; without it, pops stop at an empty
    // stack and only the framing of opcodes and operands is judged.
    std::vector<bool> is_range;  // the operand stack: true where a range was pushed
    std::size_t pos = 0;
    // Captures pos by reference, so the offset reported is that of the opcode being read; pos
    // moves on only once the whole item is accepted.
    auto fail = [&](std::string_view what) { return at(what, pos); };
    while (pos < code.size()) {
        const byte op = code[pos];
        if (const lotus::opcode_info* info = lotus::find_opcode(op)) {
            // A text operand has no fixed size. It counts as 0 here and is measured by its NUL
            // further down.
            const std::size_t size = info->operand == lotus::operand_kind::text ? 0 : lotus::operand_size(info->operand);
            if (pos + 1 + size > code.size()) return fail("operand past the code");
            if (counted && is_range.size() < info->arguments) return fail("stack underflow");
            for (unsigned k = 0; k < info->arguments && !is_range.empty(); ++k) is_range.pop_back();
            // The end opcode must be the last byte and, when counting, must find nothing on the
            // stack beyond its own arguments.
            if (op == lotus::op_end) {
                if (counted && !is_range.empty()) return fail("operands left at the end opcode");
                if (pos + 1 != code.size()) return fail("bytes after the end opcode");
                return {};
            }
            std::size_t next = pos + 1 + size;
            if (info->operand == lotus::operand_kind::text) {
                const void* nul = std::memchr(code.data() + next, 0, code.size() - next);
                if (!nul) return fail("string operand without NUL");
                next = static_cast<std::size_t>(static_cast<const byte*>(nul) - code.data()) + 1;
            }
            // Any opcode but the end one leaves a single operand, and it counts as a range only
            // when the range opcode itself pushed it.
            is_range.push_back(op == lotus::op_range);
            pos = next;
            continue;
        }
        if (const lotus::function_info* fn = lotus::find_function(op)) {
            std::size_t count = fn->arguments;
            std::size_t next = pos + 1;
            // The table's marker value means the actual number of arguments is in the byte after
            // the opcode.
            if (count == lotus::variable_arguments) {
                if (next >= code.size()) return fail("count byte past the code");
                count = code[next++];
                if (counted && count == 0) return fail("variable-argument function with no argument");
            }
            if (counted) {
                if (is_range.size() < count) return fail("stack underflow in a function");
                // range_argument counts from 1 and the last argument is on top. With five
                // operands, two arguments and the range second, the index is 5 - 2 + 1 = 4, the
                // top.
                if (fn->range_argument != 0 && !is_range[is_range.size() - count + (fn->range_argument - 1)])
                    return fail("range argument is not a range");
            }
            // The min keeps the new size from wrapping below zero when uncounted code takes more
            // than was pushed.
            is_range.resize(is_range.size() - std::min(count, is_range.size()));
            is_range.push_back(false);
            pos = next;
            continue;
        }
        return fail("opcode outside the catalogue");
    }
    // Also the answer for empty code, which never enters the loop.
    return "code without end opcode";
}

std::string lotus_file_fault(bytes_view f) {
    std::size_t pos = 0;
    // Besides marking the record that must be BOF, this tells a file without any complete record
    // header from one that merely lacks its EOF.
    bool first = true;
    while (pos + 4 <= f.size()) {
        const std::uint16_t type = formats::load_le16(f.data() + pos);
        const std::uint16_t length = formats::load_le16(f.data() + pos + 2);
        // Records are a type word, a length word and a body. The body must fit before a view of it
        // is made.
        if (pos + 4 + length > f.size()) return at("record body past the end", pos);
        const bytes_view body = f.subspan(pos + 4, length);
        if (first) {
            if (!lotus::bof_accepted(type, length, formats::load_le16(body.data()))) return "first record is not BOF";
            first = false;
        }
        const lotus::record_info* info = lotus::find_record(type);
        // Two conditions in one: the type must be in the record table and be marked there as
        // written.
        if (!info || !info->written) return at("record type the exporters do not write", pos);
        if (type == lotus::record_eof) {
            if (length != 0) return at("EOF with a body", pos);
            if (pos + 4 != f.size()) return at("bytes after EOF", pos);
            return {};
        }
        if (!info->variable && length != info->length) return at("record of other than its listed length", pos);
        const bool cell = type == lotus::record_number || type == lotus::record_label || type == lotus::record_formula;
        if (cell) {
            if (length < lotus::cell_content) return at("cell record too short", pos);
            const std::uint16_t column = formats::load_le16(body.data() + lotus::cell_column);
            const std::uint16_t row = formats::load_le16(body.data() + lotus::cell_row);
            // Both are counted from 0, so 255 is column IV and 2047 is row 2048.
            if (column > 255 || row > 2047) return at("cell outside A1..IV2048", pos);
        }
        if (type == lotus::record_label) {
            if (length < lotus::label_body_length(0)) return at("LABEL too short", pos);
            const void* nul = std::memchr(body.data() + lotus::label_text, 0, length - lotus::label_text);
            // The first NUL must be the last byte, which rules out both a NUL inside the text and
            // bytes after it.
            if (!nul || static_cast<const byte*>(nul) != body.data() + length - 1)
                return at("LABEL text not closed by its one NUL at the record end", pos);
        }
        if (type == lotus::record_formula) {
            if (length < lotus::formula_body_length(1)) return at("FORMULA too short", pos);
            const std::uint16_t n = formats::load_le16(body.data() + lotus::formula_code_length);
            // The code must fill the rest of the body exactly; this also keeps the view passed to
            // lotus_code_fault inside the record.
            if (lotus::formula_body_length(n) != length) return at("FORMULA code length disagrees", pos);
            // The exporter does not compare the number of arguments with the
            // function's, and an empty token stream passes its translation
            // (an empty stack counts as a pass): the byte code is framed
            // right, its stack arithmetic is the input's.
            std::string s = lotus_code_fault(body.subspan(lotus::formula_code, n), false);
            if (!s.empty()) return at("FORMULA byte code: " + s + ", in the record", pos);
        }
        if (type == lotus::record_name && body[lotus::name_text_size - 1] != 0)
            return at("NAME field without its closing 0", pos);
        if (type == lotus::record_colw1) {
            if (formats::load_le16(body.data()) > 255) return at("COLW1 column outside the sheet", pos);
        }
        pos += 4 + length;
    }
    // Reached when fewer than four bytes remain, since a proper EOF record returns from inside the
    // loop.
    return first ? "no BOF" : at("file ends without EOF", pos);
}

// ---- Pryne ----

std::string pryne_file_fault(bytes_view f) {
    // Comes first so that the length word, the section table and the fixed bytes can be read.
    // Words in this format are big-endian, unlike those of the Vemra and Lotus files.
    if (f.size() < pryne::empty_sheet_size) return "file shorter than an empty sheet";
    if (f.size() > pryne::image_size) return "file longer than 65,535 bytes";
    const std::size_t S1 = pryne::section_offset(f, 1);
    if (formats::load_be16(f.data()) != f.size() || S1 != f.size()) return "length word or S1 is not the file length";
    if (!std::equal(pryne::identification_text.begin(), pryne::identification_text.end(), f.begin() + 2))
        return "identification text differs";
    if (f[39] != 0 || f[40] != 0x1B) return "bytes 39, 40 are not 00 1B";
    // Indexed by section number from 1, so element 0 stays unused.
    std::array<std::size_t, 10> S{};
    for (unsigned k = 1; k <= 9; ++k) S[k] = pryne::section_offset(f, k);
    if (S[9] != pryne::head_size) return "S9 is not 196";
    // Higher numbers lie earlier in the file. As S1 equals the file size, this order bounds the
    // other sections and keeps the differences taken below positive.
    if (!(S[9] < S[8] && S[8] < S[7] && S[7] < S[6] && S[6] < S[5] && S[5] < S[4] && S[4] < S[3] && S[3] < S[2] &&
          S[2] < S[1]))
        return "section table out of order";
    if (S[3] != S[4] + 7) return "S3 is not S4 + 7";
    if (S[2] + 1 != S[1] || f[S[2]] != 0) return "closing byte missing";
    if (f[S[8] - 1] != 0 || f[S[7] - 1] != 0) return "text section 6 or 7 does not end with a NUL";
    // The closing NUL is left out of each view, so any 00 found here would split the section into
    // two texts.
    if (has_nul(f.subspan(S[9], S[8] - S[9] - 1)) || has_nul(f.subspan(S[8], S[7] - S[8] - 1)))
        return "text section 6 or 7 holds more than one text";
    for (unsigned t = 1; t <= 3; ++t) {
        // A table runs up to the section with the next lower number.
        const std::size_t start = S[pryne::range_table_slot(t)], end = S[pryne::range_table_slot(t) - 1];
        if ((end - start) % 8 != 0) return "range attribute table " + std::to_string(t) + " of odd length";
        static constexpr std::array<byte, 6> whole = {0x00, 0x00, 0x00, 0x03, 0xE8, 0x1B};
        if (!std::equal(whole.begin(), whole.end(), f.begin() + end - 8))
            return "range attribute table " + std::to_string(t) + " not closed by the whole-sheet entry";
    }
    if (!std::equal(pryne::start_record.begin(), pryne::start_record.end(), f.begin() + S[4]))
        return "start record missing";
    std::size_t pos = S[3];
    for (;;) {
        // The bound is S2, the closing byte, not the end of the file, so a record cannot run into
        // it.
        if (pos + 2 > S[2]) return at("cell list runs past its section", pos);
        const std::uint16_t L = formats::load_be16(f.data() + pos);
        if (L == 0) break;
        if (L < 8 || pos + L > S[2]) return at("cell record length out of bounds", pos);
        if (formats::load_be16(f.data() + pos + L - 2) != L) return at("trailing length differs", pos);
        const std::uint16_t row = formats::load_be16(f.data() + pos + 2);
        const byte column = f[pos + 4], flags = f[pos + 5];
        // The exporter's range test drops rows above 999 and columns above 26.
        if (row > pryne::max_row || column > pryne::max_column) return at("cell outside A..Z, 1..999", pos);
        const bytes_view content = f.subspan(pos + 6, L - 8);
        // Cell contents get a light check: the text or items must contain a NUL after their
        // leading bytes, 2 for a number and 12 for a formula. Formula items are not parsed.
        switch (pryne::kind_of(flags)) {
            case pryne::cell_kind::label:
                if (!has_nul(content)) return at("label text without NUL", pos);
                break;
            case pryne::cell_kind::number:
                if (content.size() < 3 || !has_nul(content.subspan(2))) return at("number text without NUL", pos);
                break;
            case pryne::cell_kind::formula:
                if (content.size() < 13 || !has_nul(content.subspan(12))) return at("formula items without NUL", pos);
                break;
        }
        pos += L;
    }
    if (!std::equal(pryne::end_record.begin(), pryne::end_record.end(), f.begin() + pos))
        return at("end record malformed", pos);
    // The end record takes 7 bytes and must touch the closing byte at S2.
    if (pos + 7 != S[2]) return at("bytes between the end record and the closing byte", pos);
    return {};
}

// ---- logs ----

namespace {

// Removes prefix from the front of s if it is there and otherwise leaves s untouched, so
// alternatives can be tried one after another with ||.
bool take(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// A cell name and its line feed: "?" or one or two column letters, the
// 1-based row in decimal.
bool take_cell_name(std::string_view& s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '?') {
        ++i;
    } else {
        if (i < s.size() && s[i] >= 'A' && s[i] <= 'I' && i + 1 < s.size() && s[i + 1] >= 'A' && s[i + 1] <= 'Z')
            i += 2;
        else if (i < s.size() && s[i] >= 'A' && s[i] <= 'Z')
            ++i;
        else
            return false;
    }
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Row 0 of a Vemra cell shows as "0" (its 1-based row as stored).
    if (i == digits || i - digits > 5 || (s[digits] == '0' && i - digits > 1)) return false;
    // At most five digits get this far, so the conversion cannot overflow.
    if (std::stoul(std::string(s.substr(digits, i - digits))) > 65536) return false;
    if (i >= s.size() || s[i] != '\n') return false;
    s.remove_prefix(i + 1);
    return true;
}

}  // namespace

// The log is a run of error messages followed by a tail. The tail is one exact fatal text after a
// fatal conversion, "No errors." after a clean one, and nothing when errors were logged.
std::string tavik_log_fault(std::string_view log, bool errors_logged, bool fatal) {
    std::string_view s = log;
    bool error_seen = false;
    for (;;) {
        // The wording, including the missing space before "in cell", is matched byte for byte. A
        // cell name with its line feed must follow.
        if (take(s, "CANNOT CONVERT cell ") || take(s, "Error: reference to column IU or IVin cell ") ||
            take(s, "Error: reference to row 65536in cell ")) {
            if (!take_cell_name(s)) return "cell message without a well-formed cell name: " + std::string(s.substr(0, 40));
            error_seen = true;
            continue;
        }
        if (take(s, "Error: unexpected end of file")) {
            error_seen = true;
            continue;
        }
        break;
    }
    // A fatal message does not count as an error here: a fatal conversion without earlier messages
    // must have errors_logged false.
    if (error_seen != errors_logged) return "errors_logged disagrees with the messages";
    if (fatal) {
        if (s == "Overflow in Formula Stack . . . Fatal Error" || s == "Overflow in Range Names Stack . . . Fatal Error" ||
            s == "Cells out of order (use TREVAN instead)  . . . Fatal Error")
            return {};
        return "fatal conversion without its one fatal message at the end: " + std::string(s.substr(0, 60));
    }
    if (errors_logged ? s.empty() : s == "No errors.") return {};
    return "unexpected log text: " + std::string(s.substr(0, 60));
}

// Consumes the log message by message until it is empty; an empty log is valid when errors_logged
// is false. Warnings count as errors for that flag too.
std::string export_log_fault(std::string_view log, bool errors_logged) {
    static constexpr std::array<std::string_view, 8> cell_messages = {
        "Error: reference to row greater than 2048",
        "Error: formula decoding failed",
        "Error: formula decoding did not succeed",
        "Fatal error in framing formula",
        "Fatal error in framing number",
        "Fatal error in framing label",
        "Warning: label truncated",
        "Error: reference to column 0",
    };
    std::string_view s = log;
    bool error_seen = false;
    // These two messages may appear once each, unlike the range-name warnings and the cell
    // messages, which may repeat.
    bool end_seen = false, order_seen = false;
    while (!s.empty()) {
        if (take(s, "\nError: unexpected end of file")) {
            if (end_seen) return "end of input reported twice";
            end_seen = error_seen = true;
            continue;
        }
        if (take(s, "\nError: section pointer out of order")) {
            if (order_seen) return "pointer order reported twice";
            order_seen = error_seen = true;
            continue;
        }
        if (take(s, "Warning: too many range names, range names not converted") ||
            take(s, "Warning: range names overflow, some range names not converted")) {
            error_seen = true;
            continue;
        }
        bool matched = false;
        for (std::string_view m : cell_messages) {
            // Each candidate is tried on a copy, so a partial match, such as the leading line feed
            // alone, does not eat into the log. s takes over the copy once message and cell name
            // are both consumed.
            std::string_view t = s;
            if (take(t, "\n") && take(t, m) && take(t, "\nin cell ")) {
                if (!take_cell_name(t)) return "cell message without a well-formed cell name";
                s = t;
                matched = error_seen = true;
                break;
            }
        }
        if (!matched) return "unexpected log text: " + std::string(s.substr(0, 60));
    }
    if (error_seen != errors_logged) return "errors_logged disagrees with the messages";
    return {};
}

}  // namespace fuzz_checks
