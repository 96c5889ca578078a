// Names as sheetconv shows them, on the terminal and in the logs it writes:
// a control byte of a name (a line feed, ESC, BEL) would start a new line
// of a log or move the terminal's cursor, so each is shown as a visible
// escape instead, "\x1b". The controls are C0 (0x00..0x1F), DEL, C1 in its
// UTF-8 form (C2 80..C2 9F, each byte escaped) and the bytes 0x80..0x9F that
// are not part of a well-formed UTF-8 sequence (a terminal of 8-bit
// characters takes them as C1). Every other byte stays as it is, so a name
// without controls is shown as it was.
#pragma once

#include <string>
#include <string_view>

namespace sheetconv {

void append_visible(std::string& out, std::string_view text);
std::string visible(std::string_view text);

}  // namespace sheetconv
