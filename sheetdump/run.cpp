#include "sheetdump/run.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "files/program_help.hpp"
#include "sheet/sheet.hpp"
#include "sheetdump/dump.hpp"
#include "sheetdump/writers.hpp"

namespace sheetdump {

namespace {

constexpr const char* usage_text =
    "usage: sheetdump [--json | --csv | --html] FILE\n"
    "       sheetdump --csv --csv-raw-text FILE\n"
    "       sheetdump --xlsx OUT.xlsx FILE\n"
    "       sheetdump --help | --version\n";

constexpr const char* help_text =
    "Shows what a Lotus 1-2-3 worksheet (WKS, WK1), a Vemra file or a Pryne file holds.\n"
    "\n"
    "  (no option)     plain text: format, settings, names, then one line per cell\n"
    "  --json          one JSON document with every setting, name and cell\n"
    "  --csv           the cell grid as CSV (RFC 4180); a text a spreadsheet would\n"
    "                  take for a formula (=, +, -, @, tab, CR first) gets a ' before it\n"
    "  --csv-raw-text  with --csv (or alone): the texts as the file holds them\n"
    "  --html          one self-contained HTML page showing the grid\n"
    "  --xlsx OUT      an Office Open XML workbook written to OUT\n"
    "  --help          this text\n"
    "  --version       the version of the suite\n"
    "\n"
    "Exit status: 0 the file was read whole, 1 it is damaged (what was read before\n"
    "the damage is shown, and where the damage begins), 2 a usage error or a file\n"
    "of none of the three formats.\n";

// The bytes of the input: a regular file mapped into memory as it is (no
// copy), anything else (a pipe, standard input) read into a vector.
struct input_bytes {
    std::vector<formats::byte> copy;
    const formats::byte* mapped = nullptr;
    std::size_t mapped_size = 0;
    formats::bytes_view view() const {
        return mapped ? formats::bytes_view(mapped, mapped_size) : formats::bytes_view(copy);
    }
    void release() {
        if (mapped) ::munmap(const_cast<formats::byte*>(mapped), mapped_size);
        mapped = nullptr;
        copy.clear();
        copy.shrink_to_fit();
    }
    ~input_bytes() { release(); }
};

bool read_whole(const std::string& path, input_bytes& in, std::string& error) {
    const int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            in.mapped = static_cast<const formats::byte*>(m);
            in.mapped_size = static_cast<std::size_t>(st.st_size);
            if (fd != 0) ::close(fd);
            return true;
        }
    }
    formats::byte block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            if (fd != 0) ::close(fd);
            return false;
        }
        if (n == 0) break;
        in.copy.insert(in.copy.end(), block, block + n);
    }
    if (fd != 0) ::close(fd);
    return true;
}

// Hands each block to the stream; remembers a failed write.
struct stream_sink {
    std::FILE* out;
    bool ok = true;
    void operator()(std::string_view block) {
        if (ok && std::fwrite(block.data(), 1, block.size(), out) != block.size()) ok = false;
    }
};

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
        std::fputs(files::version_line("sheetdump").c_str(), out);
        return exit_whole;
    }
    enum class mode { text, json, csv, csv_raw, html, xlsx } m = mode::text;
    std::string file, xlsx_path;
    std::size_t i = 0;
    if (!args.empty() && args[0].size() > 2 && args[0].compare(0, 2, "--") == 0) {
        const std::string& o = args[0];
        if (o == "--json") m = mode::json;
        else if (o == "--csv") {
            m = mode::csv;
            if (args.size() > 1 && args[1] == "--csv-raw-text") {
                m = mode::csv_raw;
                ++i;
            }
        } else if (o == "--csv-raw-text") m = mode::csv_raw;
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
    input_bytes bytes;
    std::string error;
    if (!read_whole(file, bytes, error)) {
        std::fprintf(err, "sheetdump: %s: %s\n", file.c_str(), error.c_str());
        return exit_usage;
    }
    const sheet::sheet s = sheet::read_sheet(bytes.view());
    if (s.format == sheet::file_format::unknown) {
        std::fputs(not_a_sheet_message(file).c_str(), err);
        return exit_usage;
    }
    bytes.release();  // the sheet holds what it needs of the file
    stream_sink sink{out};
    const chunk_sink to_out = [&sink](std::string_view block) { sink(block); };
    std::string said;
    switch (m) {
        case mode::text: write_view(s, file, view::text, to_out, said); break;
        case mode::json: write_view(s, file, view::json, to_out, said); break;
        case mode::csv: write_view(s, file, view::csv, to_out, said); break;
        case mode::csv_raw: write_view(s, file, view::csv_raw, to_out, said); break;
        case mode::html: write_view(s, file, view::html, to_out, said); break;
        case mode::xlsx:
            // A write past the file size limit fails (EFBIG) and is reported,
            // rather than the signal ending the run.
            std::signal(SIGXFSZ, SIG_IGN);
            if (!write_xlsx(s, xlsx_path, error, said)) {
                std::fprintf(err, "sheetdump: %s\n", error.c_str());
                return exit_damage;
            }
            break;
    }
    std::fputs(said.c_str(), err);
    const bool written = sink.ok && std::fflush(out) == 0;
    if (!written) {
        std::fprintf(err, "sheetdump: error writing the output: %s\n", std::strerror(errno));
        return exit_damage;
    }
    said.clear();
    const int code = damage_outcome(s, file, said);
    std::fputs(said.c_str(), err);
    return code;
}

}  // namespace sheetdump
