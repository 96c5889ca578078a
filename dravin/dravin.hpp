// dravin: a Pryne file in, a Vemra file out, built in memory from a fixed
// empty-sheet template and reported by exit code alone.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/pryne_file.hpp"
#include "formats/exit_codes.hpp"

namespace dravin {

// Both files live whole in fixed images of this size; no offset of either
// format can go beyond it.
inline constexpr std::size_t image_size = formats::pryne::image_size;
using image = std::array<formats::byte, image_size>;

// The exit status is the program's only report. An error of the operating
// system while opening, reading or closing a file gives the error's number.
enum exit_code : int {
    exit_success = formats::image_ok,                       // the Vemra file was written
    exit_input_too_long = formats::image_input_too_long,    // more than 65,535 bytes
    exit_not_pryne = formats::image_wrong_signature,        // bytes 2..18 are not "Pryne Spreadsheet"
    exit_cannot_create = formats::image_cannot_create,      // the output file cannot be created
    exit_write_failed = formats::image_write_failed,        // the one write failed or was short
    exit_no_memory = formats::image_no_memory,              // the two images cannot be obtained
    exit_damaged_input = formats::image_damaged_input,      // an offset, length or text end lies outside what it must
    exit_output_too_large = formats::image_output_too_large // the Vemra file would pass 65,535 bytes
};

// The meaning of each exit code, as the usage text says it.
inline constexpr auto exit_meanings = std::to_array<formats::exit_meaning>({
    {exit_success, "the Vemra file was written"},
    {exit_input_too_long, "the input is longer than 65,535 bytes"},
    {exit_not_pryne, "bytes 2 to 18 are not \"Pryne Spreadsheet\""},
    {exit_cannot_create, "the output cannot be created"},
    {exit_write_failed, "the output could not be written"},
    {exit_no_memory, "not enough memory"},
    {exit_damaged_input, "the input is damaged"},
    {exit_output_too_large, "the Vemra file would pass 65,535 bytes"},
});

struct conversion {
    int exit_status = exit_success;
    std::size_t size = 0;        // bytes of the finished Vemra file at the start of the image
};

// The tests of an input that look at its bytes: more than 65,535 of them
// (what a pipe can deliver) give exit_input_too_long, bytes 2..18 other than
// "Pryne Spreadsheet" give exit_not_pryne, fewer bytes than the fixed head
// give 133 (damaged); exit_success when the file may be converted.
int check_pryne_input(formats::bytes_view input);

// The conversion core on bytes in memory: `input` is what was read of the
// Pryne file, `output` (an image of image_size bytes) receives the Vemra
// file, built from the template. Makes the tests of check_pryne_input
// first, so it may be given any bytes. The file is the first `size` bytes
// of `output` when `exit_status` is 0; otherwise nothing of the image is
// meant to be written.
conversion convert_to_vemra(formats::bytes_view input, formats::bytes_span output);

// convert_to_vemra into `output`: on exit_success it holds exactly the
// Vemra file; otherwise it is left empty.
int convert_in_memory(formats::bytes_view input, std::vector<formats::byte>& output);

}  // namespace dravin
