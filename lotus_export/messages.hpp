// Every message the exporter writes to its log, in one table: the text, the
// form the log gives it, and the reason of a run it ends. The log lines, the
// reasons of the runs and the list --help gives are all made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/run_reasons.hpp"
#include "formats/run_texts.hpp"

namespace lotus_export {

enum class message : std::uint8_t {
    cannot_open,
    error_creating,
    error_writing,
    error_reading,
    not_vemra,
    too_many_range_names,
    range_names_overflow,
    pointer_out_of_order,
    unexpected_end,
    formula_decoding_failed,
    formula_decoding_incomplete,
    row_beyond_lotus,
    column_zero,
    label_truncated,
    framing_label,
    framing_number,
    framing_formula,
};

// Where the log puts a message's text.
enum class message_form : std::uint8_t {
    input_name,   // where the log stands, then the input's name
    output_name,  // where the log stands, then the output's name
    text,         // where the log stands
    line,         // on a line of its own: a line feed, then the text
    cell,         // a line feed, the text, a line feed, "in cell ", the current cell's name and a line feed
};

inline constexpr std::string_view in_cell_text = "in cell ";

struct message_info {
    message id;
    std::string_view text;
    message_form form;
    formats::run_reason ends_run;  // the reason of the run it ends; `converted` for one after which the run goes on
    std::string_view note;         // what --help says of it besides
};

// In the order of `message`, which is the order --help lists them in. A
// message after which the run goes on is an error: "No errors." is not
// written after it. A fatal framing error ends the cell list, not the run.
// message                               text                                                             form                       ends the run with
inline constexpr auto message_table = std::to_array<message_info>({
    {message::cannot_open,                 formats::cannot_open_text,                                       message_form::input_name,  formats::run_reason::cannot_open, ""},
    {message::error_creating,              formats::error_creating_text,                                    message_form::output_name, formats::run_reason::cannot_create, ""},
    {message::error_writing,               formats::error_writing_text,                                     message_form::output_name, formats::run_reason::write_failed, ""},
    {message::error_reading,               formats::error_reading_text,                                     message_form::input_name,  formats::run_reason::read_failed, ""},
    {message::not_vemra,                   "Not a valid Vemra 3-D spreadsheet",                             message_form::text,        formats::run_reason::not_its_format, ""},
    {message::too_many_range_names,        "Warning: too many range names, range names not converted",     message_form::text,        formats::run_reason::converted, ""},
    {message::range_names_overflow,        "Warning: range names overflow, some range names not converted", message_form::text,        formats::run_reason::converted, ""},
    {message::pointer_out_of_order,        "Error: section pointer out of order",                           message_form::line,        formats::run_reason::converted, ""},
    {message::unexpected_end,              "Error: unexpected end of file",                                 message_form::line,        formats::run_reason::converted, ""},
    {message::formula_decoding_failed,     "Error: formula decoding failed",                                message_form::cell,        formats::run_reason::converted, "the formula became the label CANNOT CONVERT"},
    {message::formula_decoding_incomplete, "Error: formula decoding did not succeed",                       message_form::cell,        formats::run_reason::converted, "the formula became the label CANNOT CONVERT"},
    {message::row_beyond_lotus,            "Error: reference to row greater than 2048",                     message_form::cell,        formats::run_reason::converted, ""},
    {message::column_zero,                 "Error: reference to column 0",                                  message_form::cell,        formats::run_reason::converted, ""},
    {message::label_truncated,             "Warning: label truncated",                                      message_form::cell,        formats::run_reason::converted, ""},
    {message::framing_label,               "Fatal error in framing label",                                  message_form::cell,        formats::run_reason::converted, "the cells after it are lost"},
    {message::framing_number,              "Fatal error in framing number",                                 message_form::cell,        formats::run_reason::converted, "the cells after it are lost"},
    {message::framing_formula,             "Fatal error in framing formula",                                message_form::cell,        formats::run_reason::converted, "the cells after it are lost"},
});

constexpr const message_info& info_of(message m) { return message_table[static_cast<std::size_t>(m)]; }

constexpr bool table_in_order() {
    for (std::size_t i = 0; i < message_table.size(); ++i)
        if (static_cast<std::size_t>(message_table[i].id) != i) return false;
    return true;
}
static_assert(table_in_order());

}  // namespace lotus_export
