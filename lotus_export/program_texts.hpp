// The three texts that tell the two builds of the exporter apart. The build
// of the WKS exporter defines LOTUS_EXPORT_WKS; every other byte the two
// programs write is the same.
#pragma once

#include <string_view>

#include "formats/chains.hpp"

namespace lotus_export {

struct program_texts {
    std::string_view name;       // the program's
    std::string_view log_name;
    std::string_view extension;  // of the output, the suite's for the target
};

inline constexpr program_texts wk1_program = {formats::core_name(formats::core::sornel), "VMR2WK1.ERR",
                                              formats::extension_of(formats::target_format::wk1)};
inline constexpr program_texts wks_program = {formats::core_name(formats::core::quenby), "VMR2WKS.ERR",
                                              formats::extension_of(formats::target_format::wks)};

#if defined(LOTUS_EXPORT_WKS)
inline constexpr program_texts this_program = wks_program;
#else
inline constexpr program_texts this_program = wk1_program;
#endif

}  // namespace lotus_export
