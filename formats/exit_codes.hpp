// The exit codes the two in-memory converters share, and the table form in
// which each converter says what its codes mean. They are a fact of the
// programs' interface: the usage texts, the tools above the programs and the
// page read them, and the checked image cursor keeps them as a run's status.
#pragma once

#include <span>
#include <string_view>

namespace formats {

// The codes above the error numbers of the system, which a run gives for a
// failed open, read or close.
enum image_exit_code : int {
    image_ok = 0,
    image_input_too_long = 128,    // more than the image holds
    image_wrong_signature = 129,   // the input does not begin as a file of its format begins
    image_cannot_create = 130,     // the output file cannot be created
    image_write_failed = 131,      // the one write failed or was short
    image_no_memory = 132,         // the two images cannot be obtained
    image_damaged_input = 133,     // an offset, length or text end lies outside what it must lie in
    image_output_too_large = 134,  // the output would pass 65,535 bytes
};

// What an exit code of an in-memory converter means, as its usage text and
// the tools above the programs say it. Each converter keeps one table.
struct exit_meaning {
    int code;
    std::string_view text;
};

// The text of `code` in `table`; empty for an error number of the system.
inline std::string_view exit_meaning_of(std::span<const exit_meaning> table, int code) {
    for (const auto& e : table)
        if (e.code == code) return e.text;
    return {};
}

}  // namespace formats
