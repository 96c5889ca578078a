#include "sheetdump/run.hpp"

#include <cerrno>
#include <cstring>

#include "sheet/sheet.hpp"
#include "sheetdump/writers.hpp"

#ifndef SUITE_VERSION
#define SUITE_VERSION "unknown"
#endif

namespace sheetdump {

namespace {

constexpr const char* usage_text =
    "usage: sheetdump [--json | --csv | --html] FILE\n"
    "       sheetdump --xlsx OUT.xlsx FILE\n"
    "       sheetdump --help | --version\n";

constexpr const char* help_text =
    "Shows what a Lotus 1-2-3 worksheet (WKS, WK1), a Vemra file or a Pryne file holds.\n"
    "\n"
    "  (no option)     plain text: format, settings, names, then one line per cell\n"
    "  --json          one JSON document with every setting, name and cell\n"
    "  --csv           the cell grid as CSV (RFC 4180)\n"
    "  --html          one self-contained HTML page showing the grid\n"
    "  --xlsx OUT      an Office Open XML workbook written to OUT\n"
    "  --help          this text\n"
    "  --version       the version of the suite\n"
    "\n"
    "Exit status: 0 the file was read whole, 1 it is damaged (what was read before\n"
    "the damage is shown, and where the damage begins), 2 a usage error or a file\n"
    "of none of the three formats.\n";

bool read_whole(const std::string& path, std::vector<formats::byte>& out, std::string& error) {
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    formats::byte block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.insert(out.end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    return true;
}

bool write_all(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(usage_text, out);
        std::fputs("\n", out);
        std::fputs(help_text, out);
        if (!xlsx_available()) std::fputs("\nThis build has no --xlsx: it was made without libxlsxwriter.\n", out);
        return exit_whole;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::fprintf(out, "sheetdump %s\n", SUITE_VERSION);
        return exit_whole;
    }
    enum class mode { text, json, csv, html, xlsx } m = mode::text;
    std::string file, xlsx_path;
    std::size_t i = 0;
    if (!args.empty() && args[0].size() > 2 && args[0].compare(0, 2, "--") == 0) {
        const std::string& o = args[0];
        if (o == "--json") m = mode::json;
        else if (o == "--csv") m = mode::csv;
        else if (o == "--html") m = mode::html;
        else if (o == "--xlsx") {
            m = mode::xlsx;
            if (args.size() < 2) {
                std::fprintf(err, "sheetdump: --xlsx needs the name of the workbook to write\n%s", usage_text);
                return exit_usage;
            }
            xlsx_path = args[1];
            ++i;
        } else {
            std::fprintf(err, "sheetdump: unknown option %s\n%s", o.c_str(), usage_text);
            return exit_usage;
        }
        ++i;
    }
    if (args.size() != i + 1) {
        std::fputs(args.size() <= i ? "sheetdump: no file given\n" : "sheetdump: one file at a time\n", err);
        std::fputs(usage_text, err);
        return exit_usage;
    }
    file = args[i];
    if (m == mode::xlsx && !xlsx_available()) {
        std::fputs("sheetdump: this build has no --xlsx: it was made without libxlsxwriter\n", err);
        return exit_usage;
    }
    std::vector<formats::byte> bytes;
    std::string error;
    if (!read_whole(file, bytes, error)) {
        std::fprintf(err, "sheetdump: %s: %s\n", file.c_str(), error.c_str());
        return exit_usage;
    }
    const sheet::sheet s = sheet::read_sheet(bytes);
    if (s.format == sheet::file_format::unknown) {
        std::fprintf(err, "sheetdump: %s: not a Lotus worksheet, Vemra file or Pryne file\n", file.c_str());
        return exit_usage;
    }
    bool written = true;
    switch (m) {
        case mode::text: written = write_all(out, write_text(s, file)); break;
        case mode::json: written = write_all(out, write_json(s, file)); break;
        case mode::csv: written = write_all(out, write_csv(s)); break;
        case mode::html: written = write_all(out, write_html(s, file)); break;
        case mode::xlsx:
            if (!write_xlsx(s, xlsx_path, error)) {
                std::fprintf(err, "sheetdump: %s\n", error.c_str());
                return exit_damage;
            }
            break;
    }
    if (!written) {
        std::fprintf(err, "sheetdump: error writing the output: %s\n", std::strerror(errno));
        return exit_damage;
    }
    if (s.damage) {
        std::fprintf(err, "sheetdump: %s: damaged at offset %zu: %s\n", file.c_str(), s.damage->offset, s.damage->message.c_str());
        return exit_damage;
    }
    return exit_whole;
}

}  // namespace sheetdump
