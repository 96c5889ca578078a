// The state of one Lotus-to-Vemra conversion, shared by the record intake,
// the formula translation and the Vemra writer, and the fatal-error exit that
// abandons a conversion from any depth.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/run_reasons.hpp"
#include "formats/vemra_file.hpp"
#include "tavik/messages.hpp"

namespace tavik {

using formats::byte;

// Capacities of the settings store.
inline constexpr std::size_t page_text_capacity = 512;   // header or footer text with its NUL
inline constexpr std::size_t name_index_capacity = 1024; // index word and entries
inline constexpr std::size_t name_text_capacity = 1024;  // names and the closing 00
inline constexpr std::size_t max_index_end = 1023;       // last usable byte of the index
inline constexpr std::size_t max_name_text = 1023;       // characters before the closing 00

// The sheet settings the intake fills and the header writer writes: the
// fixed area as it will stand in the file (signature and pointer words
// included), the print header and footer texts, and the range names. A new
// store holds the defaults of a Lotus file that sets nothing.
struct settings_store {
    std::array<byte, formats::vemra::fixed_area_size> fixed = formats::vemra::default_fixed_area;
    std::array<byte, page_text_capacity> footer{};  // NUL-terminated
    std::array<byte, page_text_capacity> header{};  // NUL-terminated
    std::array<byte, name_index_capacity> name_index = make_name_index();
    std::array<byte, name_text_capacity> name_text = make_name_text();
    std::uint16_t index_end = 9;    // offset of the last used byte of the index
    std::uint16_t text_length = 3;  // characters of the name text before its 00

    static constexpr std::array<byte, name_index_capacity> make_name_index() {
        std::array<byte, name_index_capacity> a{};
        formats::store_le16(a.data(), formats::vemra::range_name_entry_size);
        for (std::size_t i = 0; i < formats::vemra::all_range_entry.size(); ++i)
            a[2 + i] = formats::vemra::all_range_entry[i];
        return a;
    }
    static constexpr std::array<byte, name_text_capacity> make_name_text() {
        std::array<byte, name_text_capacity> a{};
        for (std::size_t i = 0; i < formats::vemra::all_name_text_lotus.size(); ++i)
            a[i] = formats::vemra::all_name_text_lotus[i];
        return a;
    }
};

// The operands of a formula being translated: their texts one after another
// in one buffer, and for each the index of its last byte.
inline constexpr std::size_t formula_capacity = 512;
inline constexpr std::size_t operand_capacity = 256;

struct formula_buffer {
    std::array<byte, formula_capacity> text{};
    int last = -1;                                   // index of the last byte written
    std::array<std::uint16_t, operand_capacity> ends{};  // last byte of each operand
    std::array<byte, operand_capacity> joined_by{};  // operator code of the operator whose result it is; 0 for others
    std::array<bool, operand_capacity> mixed_chain{}; // other operators of that precedence stand open beside it
    int top = -1;                                    // index of the top operand
};

// Thrown by fatal_error and read_failed and caught where the conversion is
// run: the reason it ended with; the message is already in the log.
struct conversion_exit {
    formats::run_reason reason;
};

// How the record loop may have a batch of cell records converted in pieces
// at once: run(context, pieces, task, task_context) calls
// task(task_context, k) for every k in [0, pieces), each perhaps on a thread
// of its own, and returns when all have returned. Without `run` (or with
// pieces below 2) every cell is converted in turn.
struct piece_runner {
    std::size_t pieces = 1;       // the pieces a batch is cut into
    std::size_t least = 32768;    // input bytes of the shortest run of cells made a batch
    void (*run)(void* context, std::size_t pieces, void (*task)(void*, std::size_t), void* task_context) = nullptr;
    void* context = nullptr;
};

struct conversion {
    std::string log;               // messages of this run's log entry, line feeds as '\n'
    std::string last_message;      // the last of them on one line, as a summary shows it
    bool errors_logged = false;
    bool delete_output = false;
    std::string input_name;        // for "Error reading "
    std::string output_name;       // for "Error writing "

    formats::byte_source* in = nullptr;
    formats::byte_sink* out = nullptr;

    settings_store store;
    std::unique_ptr<settings_store> saved;  // the defaults while a conversion runs

    bool header_written = false;
    std::uint16_t cell_list_position = 0;  // P3
    std::uint64_t total_cell_bytes = 0;
    std::uint32_t last_row = 0;            // last written cell, 1-based
    std::uint32_t last_column = 0;

    // The cell being converted: 0-based column and row as the record gives them.
    std::uint16_t column = 0;
    std::uint16_t row = 0;

    formula_buffer formula;

    piece_runner runner;  // none unless the run's owner gives one
};

// Writes message `m` to the log as the table says: its text, then a file's
// name or the current cell's; kept as the last message too. A message after
// which the conversion goes on is an error.
void log_message(conversion& c, message m);

// Writes a message that ends the conversion (and " . . . Fatal Error") and
// leaves the conversion with the message's reason.
[[noreturn]] void fatal_error(conversion& c, message m);

// Writes "Error reading " and the input name to the log and leaves the
// conversion: when the system fails a read, the input has not ended, and
// nothing is made of the bytes read before.
[[noreturn]] void read_failed(conversion& c);

}  // namespace tavik
