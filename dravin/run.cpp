// The program on files: the whole Pryne file read into one image, the
// Vemra file built in the other and written with one write.
#include "dravin/run.hpp"

#include "dravin/dravin.hpp"
#include "formats/chains.hpp"

namespace dravin {

namespace {

files::image_conversion convert(formats::bytes_view input, formats::bytes_span output) {
    const conversion c = convert_to_vemra(input, output);
    return {c.exit_status, c.size};
}

}  // namespace

const files::image_program program = {
    formats::core_name(formats::core::dravin), "Pryne", "Vemra", "BUDGET.PRY BACK.VMR", exit_meanings, image_size, convert,
};

}  // namespace dravin
