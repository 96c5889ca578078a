// The program on files: the whole Vemra file read into one image, the
// Pryne file built in the other and written with one write.
#include "morlet/run.hpp"

#include "formats/chains.hpp"
#include "morlet/morlet.hpp"

namespace morlet {

namespace {

files::image_conversion convert(formats::bytes_view input, formats::bytes_span output) {
    if (const int status = check_vemra_input(input); status != exit_success) return {status, 0};
    const int status = convert_sheet(input, output);
    if (status != exit_success) return {status, 0};
    return {exit_success, formats::pryne::file_length(output)};
}

}  // namespace

const files::image_program program = {
    formats::core_name(formats::core::morlet), "Vemra", "Pryne", "BUDGET.VMR BUDGET.PRY", exit_meanings, image_size, convert,
};

}  // namespace morlet
