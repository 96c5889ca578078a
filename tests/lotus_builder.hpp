// Builds Lotus worksheet byte streams in tests, record by record:
//
//     test_support::bytes w;
//     lotus_bof(w);
//     lotus_number(w, 0, 0, 2.5);                 // A1
//     lotus_code c;                               // +A1*2 at B1
//     code_cell(c, formats::lotus::relative_word(0, 1), formats::lotus::relative_word(0, 0));
//     code_integer(c, 2);
//     code_op(c, formats::lotus::op_multiply);
//     lotus_formula(w, 1, 0, c);                  // code_end is added
//     lotus_eof(w);
//
// Every helper appends to the byte vector it is given; nothing is checked, so
// tests can also build damaged records on purpose (lotus_record with any
// length, lotus_truncate).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "tests/byte_builder.hpp"

namespace test_support {

using lotus_bytes = std::vector<std::uint8_t>;
using lotus_code = std::vector<std::uint8_t>;

// `s`, a NUL, then zeros up to `field` bytes (s is cut to fit the field).
inline void put_text_field(lotus_bytes& out, std::string_view s, std::size_t field) {
    std::size_t n = s.size() < field ? s.size() : field;
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), field - n, 0);
}

// ---- records ----

// Any record: type word, length word (the body's size unless given), body.
inline void lotus_record(lotus_bytes& out, std::uint16_t type, const lotus_bytes& body) {
    put_word(out, type);
    put_word(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}
inline void lotus_record_with_length(lotus_bytes& out, std::uint16_t type, std::uint16_t length,
                                     const lotus_bytes& body) {
    put_word(out, type);
    put_word(out, length);
    out.insert(out.end(), body.begin(), body.end());
}

inline void lotus_bof(lotus_bytes& out, std::uint16_t version = formats::lotus::version_wk1) {
    lotus_bytes body;
    put_word(body, version);
    lotus_record(out, formats::lotus::record_bof, body);
}
inline void lotus_eof(lotus_bytes& out) { lotus_record(out, formats::lotus::record_eof, {}); }

// The format byte, column word and row word that begin every cell record.
inline lotus_bytes lotus_cell_start(std::uint16_t column, std::uint16_t row, std::uint8_t format) {
    lotus_bytes body;
    put_u8(body, format);
    put_word(body, column);
    put_word(body, row);
    return body;
}

inline void lotus_number(lotus_bytes& out, std::uint16_t column, std::uint16_t row, double value,
                         std::uint8_t format = formats::lotus::format_default) {
    lotus_bytes body = lotus_cell_start(column, row, format);
    put_double(body, value);
    lotus_record(out, formats::lotus::record_number, body);
}
inline void lotus_integer(lotus_bytes& out, std::uint16_t column, std::uint16_t row, std::int16_t value,
                          std::uint8_t format = formats::lotus::format_default) {
    lotus_bytes body = lotus_cell_start(column, row, format);
    put_word(body, static_cast<std::uint16_t>(value));
    lotus_record(out, formats::lotus::record_integer, body);
}
// `text` includes its prefix character ("'left", "\"right", "^centre").
inline void lotus_label(lotus_bytes& out, std::uint16_t column, std::uint16_t row, std::string_view text,
                        std::uint8_t format = formats::lotus::format_default) {
    lotus_bytes body = lotus_cell_start(column, row, format);
    put_text(body, text);
    put_u8(body, 0);
    lotus_record(out, formats::lotus::record_label, body);
}
inline void lotus_blank(lotus_bytes& out, std::uint16_t column, std::uint16_t row,
                        std::uint8_t format = formats::lotus::format_default) {
    lotus_record(out, formats::lotus::record_blank, lotus_cell_start(column, row, format));
}
// `code` is written as given, with its length word; add code_end yourself
// unless `add_end` is left true.
inline void lotus_formula(lotus_bytes& out, std::uint16_t column, std::uint16_t row, lotus_code code,
                          double value = 0.0, std::uint8_t format = formats::lotus::format_default,
                          bool add_end = true) {
    if (add_end) code.push_back(formats::lotus::op_end);
    lotus_bytes body = lotus_cell_start(column, row, format);
    put_double(body, value);
    put_word(body, static_cast<std::uint16_t>(code.size()));
    body.insert(body.end(), code.begin(), code.end());
    lotus_record(out, formats::lotus::record_formula, body);
}

inline void lotus_colw1(lotus_bytes& out, std::uint16_t column, std::uint8_t width) {
    lotus_bytes body;
    put_word(body, column);
    put_u8(body, width);
    lotus_record(out, formats::lotus::record_colw1, body);
}

// A NAME (or NNAME) record: 16-byte name field, then the range.
inline lotus_bytes lotus_name_body(std::string_view name, std::uint16_t c1, std::uint16_t r1, std::uint16_t c2,
                                   std::uint16_t r2) {
    lotus_bytes body;
    put_text_field(body, name, formats::lotus::name_text_size);
    put_word(body, c1);
    put_word(body, r1);
    put_word(body, c2);
    put_word(body, r2);
    return body;
}
inline void lotus_name(lotus_bytes& out, std::string_view name, std::uint16_t c1, std::uint16_t r1,
                       std::uint16_t c2, std::uint16_t r2, std::uint16_t type = formats::lotus::record_name) {
    lotus_record(out, type, lotus_name_body(name, c1, r1, c2, r2));
}

// The settings a WINDOW1 carries; the rest of its 31 bytes are zero.
struct lotus_window {
    std::uint8_t format = formats::lotus::format_general;
    std::uint16_t column_width = 9;
    std::uint16_t title_columns = 0;
    std::uint16_t title_rows = 0;
    std::uint16_t title_column = 0;
    std::uint16_t title_row = 0;
};
inline lotus_bytes lotus_window1_body(const lotus_window& w) {
    lotus_bytes body(31, 0);
    body[formats::lotus::window1_format] = w.format;
    formats::store_le16(body.data() + formats::lotus::window1_column_width, w.column_width);
    formats::store_le16(body.data() + formats::lotus::window1_title_columns, w.title_columns);
    formats::store_le16(body.data() + formats::lotus::window1_title_rows, w.title_rows);
    formats::store_le16(body.data() + formats::lotus::window1_title_column, w.title_column);
    formats::store_le16(body.data() + formats::lotus::window1_title_row, w.title_row);
    return body;
}
inline void lotus_window1(lotus_bytes& out, const lotus_window& w) {
    lotus_record(out, formats::lotus::record_window1, lotus_window1_body(w));
}

// HEADER or FOOTER with its full 242-byte field.
inline void lotus_page_text(lotus_bytes& out, std::uint16_t type, std::string_view text) {
    lotus_bytes body;
    put_text_field(body, text, formats::lotus::page_text_size);
    lotus_record(out, type, body);
}

inline void lotus_margins(lotus_bytes& out, std::uint16_t left, std::uint16_t right, std::uint16_t page_length,
                          std::uint16_t top, std::uint16_t bottom) {
    lotus_bytes body;
    for (std::uint16_t v : {left, right, page_length, top, bottom}) put_word(body, v);
    lotus_record(out, formats::lotus::record_margins, body);
}

// A one-byte settings record (CALCMODE, PROTEC, LABELFMT, CALCCOUNT, ...).
inline void lotus_byte_record(lotus_bytes& out, std::uint16_t type, std::uint8_t v) {
    lotus_record(out, type, lotus_bytes{v});
}

// Cuts the stream to its first `size` bytes (an input that ends early).
inline void lotus_truncate(lotus_bytes& out, std::size_t size) {
    if (size < out.size()) out.resize(size);
}

// ---- formula byte code ----

inline void code_op(lotus_code& c, std::uint8_t opcode) { c.push_back(opcode); }
inline void code_number(lotus_code& c, double v) {
    c.push_back(formats::lotus::op_number);
    put_double(c, v);
}
inline void code_integer(lotus_code& c, std::int16_t v) {
    c.push_back(formats::lotus::op_integer);
    put_word(c, static_cast<std::uint16_t>(v));
}
// Address words as stored: use formats::lotus::relative_word for relative ones.
inline void code_cell(lotus_code& c, std::uint16_t column_word, std::uint16_t row_word) {
    c.push_back(formats::lotus::op_cell);
    put_word(c, column_word);
    put_word(c, row_word);
}
inline void code_range(lotus_code& c, std::uint16_t c1, std::uint16_t r1, std::uint16_t c2, std::uint16_t r2) {
    c.push_back(formats::lotus::op_range);
    put_word(c, c1);
    put_word(c, r1);
    put_word(c, c2);
    put_word(c, r2);
}
inline void code_string(lotus_code& c, std::string_view s) {
    c.push_back(formats::lotus::op_string);
    put_text(c, s);
    c.push_back(0);
}
// A function opcode; variable-argument functions get their count byte.
inline void code_function(lotus_code& c, std::uint8_t opcode, int count = -1) {
    c.push_back(opcode);
    if (count >= 0) c.push_back(static_cast<std::uint8_t>(count));
}
inline void code_end(lotus_code& c) { c.push_back(formats::lotus::op_end); }

}  // namespace test_support
