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

// A sheet's text for a terminal: its UTF-8, with every control shown as a
// visible escape, so that no byte of a file reaches the terminal as a
// command: C0 controls (line feed and tab among them) and DEL as \xHH, the
// C1 controls U+0080..U+009F as \u00HH.
void append_terminal_text(std::string& out, std::string_view bytes);
// Text in UTF-8, or a name given to the program (a file name), for a
// terminal: its bytes as they are where they are well-formed UTF-8, the
// controls escaped as above, and a byte that is not UTF-8 as \xHH.
void append_terminal_utf8(std::string& out, std::string_view bytes);
// A name given to the program in UTF-8: its bytes as they are where they are
// well-formed UTF-8, a byte that is not as the character ISO 8859-1 gives it.
void append_name_utf8(std::string& out, std::string_view bytes);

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
