// morlet: a Vemra file in, a Pryne file out, built in memory from the empty
// Pryne sheet and reported by exit code alone.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/pryne_file.hpp"
#include "formats/exit_codes.hpp"

namespace morlet {

// Both files live whole in fixed images of this size.
inline constexpr std::size_t image_size = formats::pryne::image_size;
using image = formats::pryne::file_image;

// The exit status is the program's only report. An error of the operating
// system while opening, reading or closing a file gives the error's number.
enum exit_code : int {
    exit_success = formats::image_ok,                       // the Pryne file was written
    exit_input_too_long = formats::image_input_too_long,    // more than 65,535 bytes
    exit_not_vemra = formats::image_wrong_signature,        // the input does not begin with "TARV V"
    exit_cannot_create = formats::image_cannot_create,      // the output file cannot be created
    exit_write_failed = formats::image_write_failed,        // the one write failed or was short
    exit_no_memory = formats::image_no_memory,              // the two images cannot be obtained
    exit_damaged_input = formats::image_damaged_input,      // an offset, length or text end lies outside what it must
    exit_output_too_large = formats::image_output_too_large // the Pryne file would pass 65,535 bytes
};

// The meaning of each exit code, as the usage text says it.
inline constexpr auto exit_meanings = std::to_array<formats::exit_meaning>({
    {exit_success, "the Pryne file was written"},
    {exit_input_too_long, "the input is longer than 65,535 bytes"},
    {exit_not_vemra, "the input does not begin with \"TARV V\""},
    {exit_cannot_create, "the output cannot be created"},
    {exit_write_failed, "the output could not be written"},
    {exit_no_memory, "not enough memory"},
    {exit_damaged_input, "the input is damaged"},
    {exit_output_too_large, "the Pryne file would pass 65,535 bytes"},
});

// The conversion core: builds the Pryne file in `output` (an image of
// 65,535 bytes) from `input`, the bytes read of a Vemra file whose signature
// has been tested. Returns exit_success, when the file is the first
// formats::pryne::file_length(output) bytes of `output` (its length word at
// offset 0 set), exit_damaged_input or exit_output_too_large.
int convert_sheet(formats::bytes_view input, formats::bytes_span output);

// The tests a run makes on the bytes read: more than 65,535 bytes
// (exit_input_too_long), the six-character signature (exit_not_vemra).
int check_vemra_input(formats::bytes_view input);

// check_vemra_input, then convert_sheet. On exit_success `output`
// holds exactly the Pryne file; otherwise it is left empty.
int convert_in_memory(formats::bytes_view input, std::vector<formats::byte>& output);

}  // namespace morlet
