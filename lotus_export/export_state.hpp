// The state of one export run and the counted input reader every stage of
// the conversion reads through.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"
#include "lotus_export/messages.hpp"

namespace lotus_export {

using formats::byte;

// Sizes of the fixed buffers of a run.
inline constexpr std::size_t record_buffer_size = 2048;   // COLW1 and NAME records
inline constexpr std::size_t code_buffer_size = 2560;     // Lotus byte code of one formula
inline constexpr std::size_t operand_stack_size = 1024;   // token tags of one formula
inline constexpr std::size_t template_bytes = 1244;       // the seven fixed blocks

// Settings of the Vemra sheet that end up in the fixed Lotus records.
struct sheet_settings {
    byte label_prefix = 0x27;
    byte default_format = 0x71;
    byte protection = 0;
    bool title_row_taken = false;
    std::uint16_t top_title_row = 0;
    byte title_rows = 0;
    byte left_title_column = 0;
    byte title_columns = 0;
    byte default_width = 9;
    byte right_margin = 76, page_length = 66, top_margin = 2, bottom_margin = 2, left_margin = 4;
    byte recalculation = 0xFF;
    byte iteration_count = 1;
};

// A text of the print header or footer: at most 240 characters and a NUL.
struct print_text {
    std::array<byte, 241> text{};
    std::size_t length = 0;
};

struct cell_batches;

struct export_state {
    // What the run reports; line feeds become CR LF when the entry is appended.
    std::string log;
    std::string last_message;     // the last line of the messages, as a summary shows it
    bool line_open = false;       // the last message left its line open: a text one follows on it
    bool errors_logged = false;
    bool end_of_input_logged = false;
    bool pointer_order_logged = false;
    // The messages of the cell being converted, kept for the log until the
    // cell is converted: a cell the input ends inside says nothing.
    std::string cell_log;
    message cell_last = message::cannot_open;  // the last of them
    // The names the file messages carry.
    std::string_view input_name;
    std::string_view output_name;

    // Extent of the sheet over every cell read.
    std::uint16_t largest_column = 0;
    std::uint16_t largest_row = 0;

    // The counted reader. Positions are kept wider than the 16-bit words of
    // the file so that no difference of two positions can wrap.
    formats::byte_source* input = nullptr;
    std::int64_t input_position = 0;
    int pushed_back = 0;
    bool has_pushed_back = false;
    bool input_exhausted = false;
    bool input_failed = false;  // it ran out because the system failed a read

    // The cell being converted, 0-based; named in cell messages.
    std::uint16_t current_column = 0;
    std::uint16_t current_row = 0;

    sheet_settings settings;
    print_text footer;
    print_text header;

    std::array<byte, record_buffer_size> column_width_records{};
    std::size_t column_width_fill = 0;
    std::array<byte, record_buffer_size> name_records{};
    std::size_t name_fill = 0;

    // Formula translation buffers, reused for every formula cell.
    std::array<byte, code_buffer_size> code{};
    std::size_t code_length = 0;
    std::array<byte, operand_stack_size> operand_stack{};
    std::size_t stack_depth = 0;

    // When set (the program's run on files): at the start of a cell record,
    // converts a batch of the whole records that follow in pieces on worker
    // threads, and returns the count of consumed input bytes
    // (byte_source::consumed) up to which the cells are converted one at a
    // time before it is called again (lotus_export/cell_batches.hpp).
    std::uint64_t (*convert_batch)(export_state& st, formats::byte_sink& out) = nullptr;
    cell_batches* batches = nullptr;
};

inline void log_message(export_state& st, message m);

// ---- the counted reader ----

// The input has run out. When it ran out because the system failed a read,
// the input has not ended: that is said ("Error reading "), and nothing the
// conversion makes of an input that ends there is.
inline void note_input_exhausted(export_state& st) {
    if (st.input_exhausted) return;
    st.input_exhausted = true;
    if (st.input->read_error) {
        log_message(st, message::error_reading);
        st.input_failed = true;
    }
}

// The counted reader's common steps are made part of every caller; its
// rare ones are not.
#if defined(__GNUC__)
#define EXPORT_READ_INLINE [[gnu::always_inline]] inline
#define EXPORT_READ_OUT_OF_LINE [[gnu::noinline]] inline
#else
#define EXPORT_READ_INLINE inline
#define EXPORT_READ_OUT_OF_LINE inline
#endif

// next_byte when a byte was given back or the block is used up.
EXPORT_READ_OUT_OF_LINE int next_byte_slow(export_state& st) {
    ++st.input_position;
    if (st.has_pushed_back) {
        st.has_pushed_back = false;
        return st.pushed_back;
    }
    byte b = 0;
    if (!formats::source_get(*st.input, b)) {
        note_input_exhausted(st);
        return -1;
    }
    return b;
}

// The next input byte as 0..255, or -1 when the input is exhausted; taken
// where it lies in the block when it is there.
EXPORT_READ_INLINE int next_byte(export_state& st) {
    formats::byte_source& s = *st.input;
    if (!st.has_pushed_back && s.pos < s.len) [[likely]] {
        ++st.input_position;
        ++s.consumed;
        return formats::source_block(s)[s.pos++];
    }
    return next_byte_slow(st);
}

// The next n bytes where they lie in the block, consumed as n calls of
// next_byte would consume them; nullptr (nothing consumed) when a byte was
// given back or the block holds fewer: next_byte them then.
inline const byte* next_bytes_in_place(export_state& st, std::size_t n) {
    formats::byte_source& s = *st.input;
    if (st.has_pushed_back || s.len - s.pos < n) return nullptr;
    const byte* p = formats::source_block(s) + s.pos;
    formats::source_advance(s, n);
    st.input_position += static_cast<std::int64_t>(n);
    return p;
}

// The next two bytes as a little-endian word; bytes past the end read as 0.
inline std::uint16_t next_word(export_state& st) {
    formats::byte_source& s = *st.input;
    if (!st.has_pushed_back && s.len - s.pos >= 2) {  // both in the block: one load
        const std::uint16_t w = formats::load_le16(formats::source_block(s) + s.pos);
        formats::source_advance(s, 2);
        st.input_position += 2;
        return w;
    }
    int lo = next_byte(st);
    int hi = next_byte(st);
    if (lo < 0) lo = 0;
    if (hi < 0) hi = 0;
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

// Gives one byte back; the next next_byte returns it.
inline void push_back_byte(export_state& st, int b) {
    st.pushed_back = b;
    st.has_pushed_back = true;
    --st.input_position;
}

// Consumes n bytes (nothing for n <= 0).
inline void skip_input(export_state& st, std::int64_t n) {
    if (n <= 0) return;
    if (st.has_pushed_back) {
        st.has_pushed_back = false;
        ++st.input_position;
        if (--n == 0) return;
    }
    std::uint64_t done = formats::source_skip(*st.input, static_cast<std::uint64_t>(n));
    st.input_position += n;
    if (done < static_cast<std::uint64_t>(n)) note_input_exhausted(st);
}

// A text up to its NUL, read as next_byte would read it byte by byte but a
// block at a time: at most `limit` bytes other than NUL are consumed, the
// first `keep` of them (keep <= limit) copied to `out`; the NUL is consumed
// too when it comes within the limit. Returns how many bytes other than NUL
// were consumed: `limit` when the text goes on past it. At the end of the
// input the count is what there was and the input is exhausted.
inline std::size_t read_text(export_state& st, byte* out, std::size_t keep, std::size_t limit) {
    std::size_t n = 0;
    if (st.has_pushed_back) {  // the one byte given back comes first
        const int c = next_byte(st);
        if (c <= 0 || limit == 0) return 0;
        if (keep > 0) out[0] = static_cast<byte>(c);
        n = 1;
    }
    while (n < limit) {
        const formats::bytes_view block = formats::source_available(*st.input);
        if (block.empty()) {
            ++st.input_position;  // the read that found the end, as next_byte counts it
            note_input_exhausted(st);
            return n;
        }
        const std::size_t span = std::min(block.size(), limit - n);
        const void* nul = std::memchr(block.data(), 0, span);
        const std::size_t take = nul ? static_cast<std::size_t>(static_cast<const byte*>(nul) - block.data()) : span;
        if (n < keep) std::memcpy(out + n, block.data(), std::min(take, keep - n));
        n += take;
        const std::size_t used = take + (nul ? 1 : 0);
        formats::source_advance(*st.input, used);
        st.input_position += static_cast<std::int64_t>(used);
        if (nul) return n;
    }
    return n;
}

// Reads out.size() bytes in one piece; bytes past the end are left 0.
// Returns false when the input ended first.
inline bool read_input_block(export_state& st, formats::bytes_span out) {
    std::size_t done = 0;
    if (!out.empty() && st.has_pushed_back) {
        st.has_pushed_back = false;
        out[0] = static_cast<byte>(st.pushed_back < 0 ? 0 : st.pushed_back);
        done = 1;
    }
    std::size_t got = formats::source_read(*st.input, out.subspan(done));
    for (std::size_t i = done + got; i < out.size(); ++i) out[i] = 0;
    st.input_position += static_cast<std::int64_t>(out.size());
    if (done + got < out.size()) {
        note_input_exhausted(st);
        return false;
    }
    return true;
}

// ---- the log ----
// Every message as the message table lays it out. Once the system has
// failed a read, nothing more is said.

// The current cell's name and a line feed. Columns that do not exist in a
// Lotus sheet (the 0xFFFF of a column byte 0) are shown as "?".
inline void append_cell_name(std::string& out, const export_state& st) {
    formats::append_logged_cell_name(out, st.current_column, static_cast<std::uint16_t>(st.current_row + 1));
}

// Any message but a cell's, into the log at once.
inline void log_message(export_state& st, message m) {
    if (st.input_failed) return;
    const message_info& info = info_of(m);
    std::string_view name;
    switch (info.form) {
        case message_form::input_name: name = st.input_name; break;
        case message_form::output_name: name = st.output_name; break;
        case message_form::line:
            st.log += '\n';
            st.line_open = false;
            break;
        default: break;
    }
    st.log += info.text;
    st.log += name;
    if (!st.line_open) st.last_message.clear();
    st.last_message += info.text;
    st.last_message += name;
    st.line_open = true;
    if (info.ends_run == formats::run_reason::converted) st.errors_logged = true;
}

// A message about the current cell, kept with the cell's others until the
// cell is converted.
inline void log_cell_message(export_state& st, message m) {
    if (st.input_failed) return;
    st.cell_log += '\n';
    st.cell_log += info_of(m).text;
    st.cell_log += '\n';
    st.cell_log += in_cell_text;
    append_cell_name(st.cell_log, st);
    st.cell_last = m;
}

// The cell is converted (or ends the cell list): what it said goes to the log.
inline void keep_cell_messages(export_state& st) {
    if (st.cell_log.empty()) return;
    if (st.input_failed) {  // what it said before the read failed is not said
        st.cell_log.clear();
        return;
    }
    st.log += st.cell_log;
    st.cell_log.clear();
    st.last_message = info_of(st.cell_last).text;
    st.last_message += ' ';
    st.last_message += in_cell_text;
    append_cell_name(st.last_message, st);
    st.last_message.pop_back();  // its line feed
    st.line_open = false;
    st.errors_logged = true;
}

// The input ended inside the cell: the cell is dropped with what it said.
inline void drop_cell_messages(export_state& st) { st.cell_log.clear(); }

// The input ended before the end record; said once per run.
inline void note_end_of_input(export_state& st) {
    if (st.end_of_input_logged) return;
    st.end_of_input_logged = true;
    log_message(st, message::unexpected_end);
}

// Moves forward to position p; a section behind what was read is empty.
inline bool move_to_position(export_state& st, std::int64_t p) {
    if (p < st.input_position) {
        if (!st.pointer_order_logged) {
            st.pointer_order_logged = true;
            log_message(st, message::pointer_out_of_order);
        }
        return false;
    }
    skip_input(st, p - st.input_position);
    return !st.input_exhausted;
}

}  // namespace lotus_export
