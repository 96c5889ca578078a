// The two questions every program of the suite answers, --help and
// --version, and the list of exit codes the usage texts of the in-memory
// converters carry. Each question is recognised only when it is the one
// argument, so that every other command line keeps its meaning (a file
// named "--help" still converts when an output name follows it).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "formats/exit_codes.hpp"

#ifndef SUITE_VERSION
#define SUITE_VERSION "unknown"
#endif

namespace files {

inline constexpr std::string_view suite_version = SUITE_VERSION;

// The version line: the program's name, the suite and its version.
inline std::string version_line(std::string_view program) {
    std::string s(program);
    s += " (worksheet converters) ";
    s += suite_version;
    s += '\n';
    return s;
}

// True when the command line is `program --help` or `program --version`;
// the usage text or the version line has then been written to standard
// output, and the program ends with 0.
inline bool answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                                   std::string_view help_text) {
    if (argc != 2) return false;
    const std::string_view option = argv[1];
    std::string text;
    if (option == "--help")
        text = help_text;
    else if (option == "--version")
        text = version_line(program);
    else
        return false;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
}

// A paragraph of a usage text as lines of at most `width` characters,
// broken at its spaces (a run of spaces counts as one; a word longer than a
// line stands alone on its line), each ended by a line feed.
inline std::string wrap_paragraph(std::string_view paragraph, std::size_t width = 80) {
    std::string s;
    std::size_t line = 0;  // characters on the current line
    while (!paragraph.empty()) {
        const std::size_t space = paragraph.find(' ');
        const std::string_view word = paragraph.substr(0, space);
        paragraph.remove_prefix(space == std::string_view::npos ? paragraph.size() : space + 1);
        if (word.empty()) continue;
        if (line != 0 && line + 1 + word.size() > width) {
            s += '\n';
            line = 0;
        }
        if (line != 0) {
            s += ' ';
            ++line;
        }
        s += word;
        line += word.size();
    }
    if (line != 0) s += '\n';
    return s;
}

// The usage text's list of the exit codes, one line each ("  133  the input
// is damaged"), the error numbers of the system after 0.
inline std::string exit_code_lines(std::span<const formats::exit_meaning> table) {
    std::string s;
    auto line = [&s](std::string_view code, std::string_view text) {
        s += "  ";
        s += code;
        s.append(code.size() < 21 ? 21 - code.size() : 1, ' ');
        s += text;
        s += '\n';
    };
    for (const auto& e : table) {
        line(std::to_string(e.code), e.text);
        if (e.code == formats::image_ok)
            line("2 and other numbers", "the error of the operating system (2: the input does not exist)");
    }
    return s;
}

}  // namespace files
