#include "formats/run_texts.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace formats {

std::string dos_text(std::string_view entry) {
    // Sized once and filled line by line: the entry of a sheet whose every
    // cell is refused runs to tens of megabytes, and its DOS form is the
    // one copy of it the run makes.
    const auto lines = static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n'));
    std::string s(entry.size() + lines, '\0');
    char* o = s.data();
    std::size_t at = 0;
    while (at < entry.size()) {
        const void* line_feed = std::memchr(entry.data() + at, '\n', entry.size() - at);
        const std::size_t end =
            line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - entry.data()) : entry.size();
        std::memcpy(o, entry.data() + at, end - at);
        o += end - at;
        if (!line_feed) break;
        *o++ = '\r';
        *o++ = '\n';
        at = end + 1;
    }
    return s;
}

std::string derive_output_name(std::string_view input_name, std::string_view extension) {
    const std::size_t slash = input_name.find_last_of("/\\");
    const std::size_t own = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = input_name.find('.', own);
    std::string name(input_name.substr(0, dot));
    name += extension;
    return name;
}

}  // namespace formats
