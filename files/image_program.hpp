// The one run of the two in-memory converters: two images obtained, the
// whole input read into the first, the conversion from it into the second,
// the output written with one write, and the exit status; and their usage
// text. Each program describes itself in an image_program; neither has a
// run of its own.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/exit_codes.hpp"

namespace files {

// What a conversion left in the output image: the exit status, and when it
// is image_ok, the size of the file at the image's start.
struct image_conversion {
    int exit_status = formats::image_ok;
    std::size_t size = 0;
};

struct image_program {
    std::string_view name;        // "morlet"
    std::string_view input_kind;  // the format of its input, as the usage text names it ("Vemra")
    std::string_view output_kind; // the format of its output ("Pryne")
    std::string_view example;     // the arguments of the usage text's example
    std::span<const formats::exit_meaning> exit_meanings;
    std::size_t image_size;       // the bytes of each image
    // Tests the bytes read (their length, their signature) and converts them
    // into `output`, an image of image_size bytes.
    image_conversion (*convert)(formats::bytes_view input, formats::bytes_span output);
};

// The whole run: obtains the input image, then the output image
// (image_no_memory when either cannot be had), reads the file named
// `input_name` (standard input when empty), converts it and writes the file
// named `output_name` (standard output when empty). Nothing is created or
// touched when the conversion fails. Returns the exit status.
int run_image_program(const image_program& p, const std::string& input_name, const std::string& output_name);

// The usage text: the command line, what the run does, the exit codes of
// the program's table and an example.
std::string image_program_help(const image_program& p);

// The program: `--help` or `--version` alone is answered on standard
// output; any other command line is INPUT OUTPUT for run_image_program.
int run_image_command_line(const image_program& p, int argc, const char* const* argv);

}  // namespace files
