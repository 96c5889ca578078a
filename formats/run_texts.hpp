// Two texts of the programs' interface that are no file format's: the form
// in which a Lotus converter's log stores an entry, and the output name a
// run derives from its input name. The page makes them as the programs do.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The entry as the log stores it: every line feed becomes CR LF; nothing
// else is translated.
std::string dos_text(std::string_view entry);

// The input name cut before its first "." (wherever it stands, a folder part
// included) with `extension` appended.
std::string derive_output_name(std::string_view input_name, std::string_view extension);

}  // namespace formats
