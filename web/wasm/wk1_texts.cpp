// The texts of the WK1 exporter, as the sornel build has them.
#include "lotus_export/program_texts.hpp"
#include "web/wasm/lotus_texts.hpp"

std::string_view web::wk1_extension() { return lotus_export::this_program.extension; }
