// The output extensions of the two builds of the Lotus exporter, as their
// programs derive output names. The WKS build's texts come from a unit of
// their own (wks_texts.cpp), compiled as that build is.
#pragma once

#include <string_view>

namespace web {

std::string_view wk1_extension();
std::string_view wks_extension();

}  // namespace web
