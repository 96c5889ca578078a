// Why a run of a converter ended as it did, as a value: what the tools
// above the programs branch on and name in their summaries, so that none of
// them reads a program's log to find out. The Lotus converters say it in
// their log as well, the in-memory converters by their exit code; the one
// reason stands for both.
#pragma once

#include <cstdint>

#include "formats/exit_codes.hpp"

namespace formats {

enum class run_reason : std::uint8_t {
    converted,               // the output is whole (a Lotus converter may have logged messages about it)
    not_its_format,          // "Not a valid Lotus file", "Not a valid Vemra 3-D spreadsheet"; exit code 129
    input_too_long,          // exit code 128
    damaged_input,           // exit code 133
    output_too_large,        // exit code 134
    no_memory,               // "Not enough memory for conversion"; exit code 132
    cells_out_of_order,      // tavik's fatal error: a cell does not follow the one before in row order
    formula_stack_overflow,  // tavik's fatal error: "Overflow in Formula Stack"
    range_names_overflow,    // tavik's fatal error: "Overflow in Range Names Stack"
    cannot_open,             // "Cannot open "; an error number of the system for the input
    cannot_create,           // "Error creating "; exit code 130
    read_failed,             // "Error reading "; an error number of the system while reading
    write_failed,            // "Error writing "; exit code 131
    system_error,            // an in-memory converter's run on files: the error number of the system
};

// The reason an exit code of an in-memory converter stands for; any code
// but its own is an error number of the system (opening, reading, closing
// or renaming a file).
constexpr run_reason reason_of_exit_code(int code) {
    switch (code) {
        case image_ok: return run_reason::converted;
        case image_input_too_long: return run_reason::input_too_long;
        case image_wrong_signature: return run_reason::not_its_format;
        case image_cannot_create: return run_reason::cannot_create;
        case image_write_failed: return run_reason::write_failed;
        case image_no_memory: return run_reason::no_memory;
        case image_damaged_input: return run_reason::damaged_input;
        case image_output_too_large: return run_reason::output_too_large;
        default: return run_reason::system_error;
    }
}

}  // namespace formats
