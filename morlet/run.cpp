// The run of the program: the two images, one read of the Vemra file, the
// conversion in memory, one write of the Pryne file, the exit status.
#include <memory>
#include <new>

#include "formats/run_files.hpp"
#include "morlet/morlet.hpp"

namespace morlet {

namespace {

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
    status = formats::read_image_file(name, input, size);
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
    return formats::write_image_file(output_name,
                                     formats::bytes_view(i.output->data(), formats::pryne::file_length(*i.output)));
}

}  // namespace morlet
