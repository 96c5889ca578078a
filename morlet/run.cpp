// The run of the program: the two images, one read of the Vemra file, the
// conversion in memory, one write of the Pryne file, the exit status.
#include <memory>
#include <new>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "morlet/morlet.hpp"
#include "morlet/run.hpp"

namespace morlet {

namespace {

// The usage text: the command line, what the run does, the exit codes of
// its table and an example.
std::string help_text() {
    std::string s =
        "Usage: morlet INPUT OUTPUT\n"
        "Converts a Vemra file into a Pryne file. Both names are used as they stand; an\n"
        "absent or empty INPUT is standard input, an absent or empty OUTPUT standard output.\n"
        "It prints nothing: the exit status is the report, and no output is written\n"
        "unless it is 0.\n"
        "\n";
    s += files::exit_code_lines(exit_meanings);
    s += "\nExample: morlet BUDGET.VMR BUDGET.PRY; echo $?\n";
    return s;
}

struct images {
    std::unique_ptr<image> input;
    std::unique_ptr<image> output;
};

// Obtains the input image, then the output image.
bool allocate_images(images& i) {
    i.input.reset(new (std::nothrow) image);
    if (i.input) i.output.reset(new (std::nothrow) image);
    return i.input && i.output;
}

// Reads and tests the input. True when the bytes read may be converted;
// otherwise `status` holds the exit status. An input that cannot be opened
// gives the error's number: the run has nothing to convert, and that is not
// a success.
bool load_input(const std::string& name, image& input, std::size_t& size, int& status) {
    status = files::read_image_file(name, input, size);
    if (status != exit_success) return false;
    status = check_vemra_input(formats::bytes_view(input.data(), size));
    return status == exit_success;
}

}  // namespace

int run_morlet(const std::string& input_name, const std::string& output_name) {
    images i;
    if (!allocate_images(i)) return exit_no_memory;
    std::size_t size = 0;
    int status = exit_success;
    if (!load_input(input_name, *i.input, size, status)) return status;
    // Nothing is created or touched when the conversion fails.
    status = convert_sheet(formats::bytes_view(i.input->data(), size), *i.output);
    if (status != exit_success) return status;
    return files::write_image_file(output_name,
                                     formats::bytes_view(i.output->data(), formats::pryne::file_length(*i.output)));
}

int run_command_line(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, "morlet", help_text())) return exit_success;
    const std::string input = argc > 1 ? argv[1] : "";
    const std::string output = argc > 2 ? argv[2] : "";
    return run_morlet(input, output);
}

}  // namespace morlet
