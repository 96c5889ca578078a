// Every message tavik writes to its log, in one table: the text, what the
// log adds after it, and the reason of a run it ends. The log lines, the
// reasons of the runs and the list --help gives are all made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/run_reasons.hpp"
#include "formats/run_texts.hpp"

namespace tavik {

enum class message : std::uint8_t {
    cannot_open,
    error_creating,
    error_writing,
    error_reading,
    not_lotus,
    no_memory,
    cannot_convert,
    column_outside,
    row_outside,
    unexpected_end,
    formula_stack_overflow,
    range_names_overflow,
    cells_out_of_order,
};

// What the log writes after a message's text.
enum class message_end : std::uint8_t {
    nothing,      // the text alone; what follows is on the same line
    input_name,   // the input's name
    output_name,  // the output's name
    cell,         // the current cell's name and a line feed
    fatal,        // " . . . Fatal Error": the conversion ends and its output is deleted
};

inline constexpr std::string_view fatal_error_text = " . . . Fatal Error";

struct message_info {
    message id;
    std::string_view text;
    message_end end;
    formats::run_reason ends_run;  // the reason of the run it ends; `converted` for one after which the run goes on
    std::string_view note;         // what --help says of it besides
};

// In the order of `message`, which is the order --help lists them in. A
// message after which the run goes on is an error: "No errors." is not
// written after it.
// message                          text                                          end                       ends the run with
inline constexpr auto message_table = std::to_array<message_info>({
    {message::cannot_open,            formats::cannot_open_text,                     message_end::input_name,  formats::run_reason::cannot_open, ""},
    {message::error_creating,         formats::error_creating_text,                  message_end::output_name, formats::run_reason::cannot_create, ""},
    {message::error_writing,          formats::error_writing_text,                   message_end::output_name, formats::run_reason::write_failed, ""},
    {message::error_reading,          formats::error_reading_text,                   message_end::input_name,  formats::run_reason::read_failed, ""},
    {message::not_lotus,              "Not a valid Lotus file",                      message_end::nothing,     formats::run_reason::not_its_format, ""},
    {message::no_memory,              "Not enough memory for conversion",            message_end::nothing,     formats::run_reason::no_memory, ""},
    {message::cannot_convert,         "CANNOT CONVERT cell ",                        message_end::cell,        formats::run_reason::converted, "the formula became a label"},
    {message::column_outside,         "Error: reference to column IU or IVin cell ", message_end::cell,        formats::run_reason::converted, ""},
    {message::row_outside,            "Error: reference to row 65536in cell ",       message_end::cell,        formats::run_reason::converted, ""},
    {message::unexpected_end,         "Error: unexpected end of file",               message_end::nothing,     formats::run_reason::converted, ""},
    {message::formula_stack_overflow, "Overflow in Formula Stack",                   message_end::fatal,       formats::run_reason::formula_stack_overflow, ""},
    {message::range_names_overflow,   "Overflow in Range Names Stack",               message_end::fatal,       formats::run_reason::range_names_overflow, ""},
    {message::cells_out_of_order,     "Cells out of order (use TREVAN instead) ",    message_end::fatal,       formats::run_reason::cells_out_of_order, ""},
});

constexpr const message_info& info_of(message m) { return message_table[static_cast<std::size_t>(m)]; }

constexpr bool table_in_order() {
    for (std::size_t i = 0; i < message_table.size(); ++i)
        if (static_cast<std::size_t>(message_table[i].id) != i) return false;
    return true;
}
static_assert(table_in_order());

// True for the reason of a fatal error: the conversion ended inside the
// sheet and its output is deleted.
constexpr bool is_fatal_error(formats::run_reason r) {
    for (const message_info& m : message_table)
        if (m.end == message_end::fatal && m.ends_run == r) return true;
    return false;
}

}  // namespace tavik
