// The sheet's settings and range names as terms, a name and a value each:
// the one list the text view and the HTML view both show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheet/sheet.hpp"

namespace sheetdump {

struct term {
    std::string_view name;  // a word of this program's, or a range name as the file holds it
    std::string value;      // in the sheet's bytes (ISO 8859-1), as its texts are
};

struct settings_terms {
    std::vector<term> settings;  // "default width: 10", "header: ..."
    std::vector<term> names;     // "TOTAL: A1..B3"
};

// The terms of `s`, each setting the sheet has in a fixed order, then its
// range names in the file's order.
settings_terms terms_of(const sheet::sheet& s);

}  // namespace sheetdump
