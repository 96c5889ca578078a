// The run of the program: the two images, one read of the Pryne file, the
// build in memory, one write of the Vemra file, the exit status.
#include <memory>
#include <new>

#include "dravin/dravin.hpp"
#include "dravin/run.hpp"
#include "files/program_help.hpp"
#include "files/run_files.hpp"

namespace dravin {

namespace {

// The usage text: the command line, what the run does, the exit codes of
// its table and an example.
std::string help_text() {
    std::string s =
        "Usage: dravin INPUT OUTPUT\n"
        "Converts a Pryne file into a Vemra file. Both names are used as they stand; an\n"
        "absent or empty INPUT is standard input, an absent or empty OUTPUT standard output.\n"
        "It prints nothing: the exit status is the report, and no output is written\n"
        "unless it is 0.\n"
        "\n";
    s += files::exit_code_lines(exit_meanings);
    s += "\nExample: dravin BUDGET.PRY BACK.VMR; echo $?\n";
    return s;
}


// Reads the input into the input image and tests its identification. False
// when there is nothing to convert; `status` then holds the exit status. An
// input that cannot be opened gives the error's number: the run has nothing
// to convert, and that is not a success.
bool read_pryne_file(const std::string& name, image& input, std::size_t& size, int& status) {
    status = files::read_image_file(name, input, size);
    if (status != exit_success) return false;
    status = check_pryne_input(formats::bytes_view(input.data(), size));
    return status == exit_success;
}

// Creates the output file and writes the finished Vemra file, the first P0
// bytes of the output image, with one write.
int write_vemra_file(const std::string& name, formats::bytes_view file) {
    return files::write_image_file(name, file);
}

}  // namespace

int run_dravin(const std::string& input_name, const std::string& output_name) {
    std::unique_ptr<image> input(new (std::nothrow) image);
    std::unique_ptr<image> output(input ? new (std::nothrow) image : nullptr);
    if (!input || !output) return exit_no_memory;

    std::size_t size = 0;
    int status = exit_success;
    if (!read_pryne_file(input_name, *input, size, status)) return status;
    conversion result = convert_to_vemra(formats::bytes_view(input->data(), size), *output);
    if (result.exit_status != exit_success) return result.exit_status;
    return write_vemra_file(output_name, formats::bytes_view(output->data(), result.size));
}

int run_command_line(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, "dravin", help_text())) return exit_success;
    const std::string input = argc > 1 ? argv[1] : "";
    const std::string output = argc > 2 ? argv[2] : "";
    return run_dravin(input, output);
}

}  // namespace dravin
