#include "files/image_program.hpp"

#include <memory>
#include <new>

#include "files/program_help.hpp"
#include "files/run_files.hpp"

namespace files {

int run_image_program(const image_program& p, const std::string& input_name, const std::string& output_name) {
    const std::unique_ptr<formats::byte[]> input(new (std::nothrow) formats::byte[p.image_size]);
    const std::unique_ptr<formats::byte[]> output(input ? new (std::nothrow) formats::byte[p.image_size] : nullptr);
    if (!input || !output) return formats::image_no_memory;
    // An input that cannot be opened gives the error's number: the run has
    // nothing to convert, and that is not a success.
    std::size_t size = 0;
    if (const int status = read_image_file(input_name, formats::bytes_span(input.get(), p.image_size), size);
        status != formats::image_ok)
        return status;
    const image_conversion c =
        p.convert(formats::bytes_view(input.get(), size), formats::bytes_span(output.get(), p.image_size));
    if (c.exit_status != formats::image_ok) return c.exit_status;
    return write_image_file(output_name, formats::bytes_view(output.get(), c.size));
}

std::string image_program_help(const image_program& p) {
    std::string s = "Usage: " + std::string(p.name) + " INPUT OUTPUT\n";
    s += "Converts a " + std::string(p.input_kind) + " file into a " + std::string(p.output_kind) +
         " file. Both names are used as they stand; an\n"
         "absent or empty INPUT is standard input, an absent or empty OUTPUT standard output.\n"
         "It prints nothing: the exit status is the report, and no output is written\n"
         "unless it is 0.\n"
         "\n";
    s += exit_code_lines(p.exit_meanings);
    s += "\nExample: " + std::string(p.name) + ' ' + std::string(p.example) + "; echo $?\n";
    return s;
}

int run_image_command_line(const image_program& p, int argc, const char* const* argv) {
    if (answer_help_or_version(argc, argv, p.name, image_program_help(p))) return formats::image_ok;
    const std::string input = argc > 1 ? argv[1] : "";
    const std::string output = argc > 2 ? argv[2] : "";
    return run_image_program(p, input, output);
}

}  // namespace files
