// A workbook read back before it is kept. libxlsxwriter writes each part
// to a temporary file of its own first and does not look at the result of
// those writes, so a full disk or a file size limit can give a zip that is
// whole while a part inside it is cut short. Every XML part is inflated
// and must end with the closing tag of its root element.
#pragma once

#include <string>

#include "formats/bytes.hpp"

namespace sheetdump {

// True when `book` is a zip whose every entry inflates to the size its
// directory states and whose every XML part (.xml, .rels) ends with the end
// of its root element; false with what is wrong in `problem`.
bool workbook_parts_whole(formats::bytes_view book, std::string& problem);

}  // namespace sheetdump
