// The texts of the WKS exporter, as the quenby build has them. The two
// builds' texts share one name in their header; in this one module both are
// linked, so this unit gives its copy a name of its own.
#define LOTUS_EXPORT_WKS
#define this_program wks_program
#include "lotus_export/program_texts.hpp"
#include "web/wasm/lotus_texts.hpp"

std::string_view web::wks_extension() { return lotus_export::wks_program.extension; }
