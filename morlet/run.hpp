// The program on files: morlet as the shared run of the in-memory
// converters sees it (files/image_program.hpp).
#pragma once

#include "files/image_program.hpp"

namespace morlet {

// Its name, usage text and exit codes, and its conversion.
extern const files::image_program program;

}  // namespace morlet
