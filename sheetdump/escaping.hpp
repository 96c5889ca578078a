// The texts of a sheet as the views write them. A file's texts are single
// bytes, shown as the characters ISO 8859-1 gives them, in UTF-8; JSON and
// HTML escape them on top of that.
#pragma once

#include <string>
#include <string_view>

namespace sheetdump {

// The bytes of a sheet's text in UTF-8.
void append_utf8(std::string& out, std::string_view bytes);
// The same as a view: `bytes` themselves when they are all ASCII (and so
// already UTF-8), else their UTF-8 made in `scratch`.
std::string_view utf8_view(std::string_view bytes, std::string& scratch);

// A sheet's text as a JSON string (see sheet/json_text.hpp).
void append_json_text(std::string& out, std::string_view bytes);
// The same written at `at`, with `scratch` for its UTF-8. It takes no more
// than sheet::json_string_bound(bytes.size()) bytes: a byte past ASCII
// becomes two bytes of UTF-8, which pass as they are.
char* put_json_text(char* at, std::string_view bytes, std::string& scratch);

// Text already in UTF-8 with the characters HTML gives a meaning escaped;
// the quotation mark too where the text stands in an attribute.
void append_html_escaped(std::string& out, std::string_view utf8, bool attribute = false);
// A sheet's text in UTF-8, escaped to stand anywhere in a page.
void append_html_text(std::string& out, std::string_view bytes);

}  // namespace sheetdump
