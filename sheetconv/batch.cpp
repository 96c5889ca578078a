#include "sheetconv/batch.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "lotus_export/program_texts.hpp"
#include "sheet/sheet.hpp"
#include "tavik/import_run.hpp"

namespace sheetconv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view help_text =
    "Usage: sheetconv --to FORMAT [-o OUTDIR] [-j N] [--force] [--keep-going | --fail-fast]\n"
    "                 [--report FILE] [--shard K/N] PATH...\n"
    "Converts worksheets (files, or folders walked recursively) to FORMAT: vemra, wk1,\n"
    "wks or pryne. Each input's format is told by its content, not its name.\n"
    "\n"
    "  --to FORMAT     the target: vemra (.VMR), wk1 (.WK1), wks (.WKS), pryne (.PRY)\n"
    "  -o OUTDIR       write under OUTDIR, mirroring each folder's tree (default: beside each input)\n"
    "  -j N            convert N files at a time (default: the number of processors)\n"
    "  --force         replace outputs that exist (default: such files are skipped)\n"
    "  --keep-going    a failed file does not stop the others (the default)\n"
    "  --fail-fast     stop starting files after the first failure\n"
    "  --report FILE   one JSON line per file: input, output, formats, outcome, logs, cells, time\n"
    "  --shard K/N     only the K-th of N stable shares of the inputs (K from 1 to N)\n"
    "\n"
    "Each output takes its input's name with the target's extension. The Lotus\n"
    "converters' log entries go to WKS2VMR.ERR, VMR2WK1.ERR or VMR2WKS.ERR in the\n"
    "output's folder, as the single programs write them. A file already in the\n"
    "target format is copied under OUTDIR, and skipped when there is none.\n"
    "\n"
    "Exit status: 0 every file converted, 1 some converted with messages,\n"
    "2 some failed, 64 a wrong command line.\n"
    "\n"
    "Example: sheetconv --to pryne -o converted --report report.jsonl archive\n";

constexpr std::string_view usage_hint = "Try 'sheetconv --help'.\n";

// The logs the Lotus converters write; a walk passes them by.
constexpr auto log_names = std::to_array<std::string_view>(
    {tavik::log_file_name, lotus_export::wk1_program.log_name, lotus_export::wks_program.log_name});

bool is_log_name(std::string_view name) {
    return std::find(log_names.begin(), log_names.end(), name) != log_names.end();
}

std::string_view log_name_of(core c) {
    switch (c) {
        case core::tavik: return tavik::log_file_name;
        case core::sornel: return lotus_export::wk1_program.log_name;
        case core::quenby: return lotus_export::wks_program.log_name;
        default: return {};
    }
}

bool parse_count(std::string_view text, unsigned& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string error_text(int error) { return std::strerror(error); }

// Reads the whole file; the error's number, or 0. `info` is what the
// system says of the file read.
int read_whole_file(const std::string& name, std::vector<byte>& out, struct stat& info) {
    out.clear();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    // The file as long as it was when asked: one read for the whole of it.
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    ::close(fd);
    return 0;
}

// The process's file creation mask, read once before the workers start
// (reading it means setting it).
mode_t creation_mask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

int write_all(int fd, bytes_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the output's folder once per worker. The error's number, or 0.
int make_folder(const fs::path& folder, worker& w) {
    if (folder.empty()) return 0;
    std::string key = folder.string();
    if (w.folders.count(key)) return 0;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.value();
    w.folders.insert(std::move(key));
    return 0;
}

// Without `replace`: the bytes in a file of the output's folder that has no
// name until it is whole, then linked under the output name, which must not
// exist (EEXIST). The error's number, or 0; -1 when the system cannot make
// or link such a file there.
int link_new_output(const std::string& name, const fs::path& folder, bytes_view bytes) {
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    const int fd = ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? -1 : errno;
    int error = write_all(fd, bytes);
    if (error == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Without /proc, or on any other refusal than an existing name, the
        // file with a name is the way.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            error = errno == EEXIST ? EEXIST : -1;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Writes the output through a temporary file in its folder, so that a reader
// never sees half a file: one without a name where the system has them,
// else "." + name + a random suffix, renamed over the name (with `replace`)
// or linked to it (without: an output that appeared meanwhile is left
// alone, EEXIST). The error's number, or 0.
int write_output_file(const std::string& name, bytes_view bytes, bool replace, worker& w) {
    const fs::path target(name);
    if (const int e = make_folder(target.parent_path(), w); e != 0) return e;
    if (!replace) {
        const int e = link_new_output(name, target.parent_path(), bytes);
        if (e >= 0) return e;
    }
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = write_all(fd, bytes);
    // The permissions a newly created output would have.
    if (error == 0 && ::fchmod(fd, 0666 & ~creation_mask()) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        if (replace) {
            if (::rename(temp.c_str(), name.c_str()) != 0) error = errno;
        } else if (::link(temp.c_str(), name.c_str()) != 0) {
            error = errno;
        }
    }
    if (error != 0 || !replace) ::unlink(temp.c_str());
    return error;
}

// The entry of a Lotus converter whose output could not be written: what
// the single program logs when its output fails.
void log_write_failure(step_report& r, const std::string& output_name) {
    if (r.program != core::tavik && r.program != core::sornel && r.program != core::quenby) return;
    constexpr std::string_view no_errors = "No errors.";
    if (r.log_entry.size() >= no_errors.size() &&
        r.log_entry.compare(r.log_entry.size() - no_errors.size(), no_errors.size(), no_errors) == 0)
        r.log_entry.resize(r.log_entry.size() - no_errors.size());
    r.log_entry += "Error writing " + output_name;
}

void append_logs(const job& j, const file_result& r, worker& w) {
    const fs::path folder = fs::path(j.output).parent_path();
    for (std::size_t i = 0; i < r.step_count; ++i) {
        const std::string_view log = log_name_of(r.steps[i].program);
        if (log.empty()) continue;
        make_folder(folder, w);
        files::append_log_entry((folder / log).string(), r.steps[i].log_entry);
    }
}

void json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        auto escaped = [&](unsigned v) {
            out += "\\u00";
            out += hex[v >> 4];
            out += hex[v & 15];
        };
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            escaped(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Whole UTF-8 sequences pass; any other byte is shown as the
            // character of its value, so that every line stays valid JSON.
            std::size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool whole = n != 0 && i + n <= s.size();
            for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (whole) {
                out.append(s.substr(i, n));
                i += n - 1;
            } else {
                escaped(c);
            }
        }
    }
    out += '"';
}

constexpr auto outcome_names = std::to_array<std::string_view>(
    {"converted", "converted with messages", "copied", "skipped", "failed"});

std::string_view outcome_name(outcome o) { return outcome_names[static_cast<std::size_t>(o)]; }

}  // namespace

std::string parse_arguments(const std::vector<std::string_view>& args, options& o) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            o.paths.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // --name=value, --name value, -j8, -j 8, -oDIR, -o DIR
        std::string_view name = a, value;
        bool inline_value = false;
        if (a.rfind("--", 0) == 0) {
            if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inline_value = true;
            }
        } else if (a.size() > 2) {
            name = a.substr(0, 2);
            value = a.substr(2);
            inline_value = true;
        }
        auto take_value = [&]() -> bool {
            if (inline_value) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        const bool flag = name == "--force" || name == "--keep-going" || name == "--fail-fast";
        if (flag) {
            if (inline_value) return "option " + std::string(name) + " takes no value";
            if (name == "--force") o.force = true;
            else o.fail_fast = name == "--fail-fast";
            continue;
        }
        if (name != "--to" && name != "-o" && name != "--output" && name != "-j" && name != "--jobs" &&
            name != "--report" && name != "--shard")
            return "unknown option " + std::string(a);
        if (!take_value()) return "option " + std::string(name) + " needs a value";
        if (name == "--to") {
            const target_info* t = find_target(value);
            if (!t) return "unknown format '" + std::string(value) + "' (vemra, wk1, wks or pryne)";
            o.target = t->target;
            o.target_given = true;
        } else if (name == "-o" || name == "--output") {
            if (value.empty()) return "the output folder is an empty name";
            o.out_dir = std::string(value);
        } else if (name == "-j" || name == "--jobs") {
            if (!parse_count(value, o.jobs) || o.jobs == 0) return "-j needs a whole number of at least 1";
        } else if (name == "--report") {
            if (value.empty()) return "the report is an empty name";
            o.report = std::string(value);
        } else {
            const std::size_t slash = value.find('/');
            if (slash == std::string_view::npos || !parse_count(value.substr(0, slash), o.shard) ||
                !parse_count(value.substr(slash + 1), o.shards) || o.shards == 0 || o.shard == 0 ||
                o.shard > o.shards)
                return "--shard needs K/N with 1 <= K <= N";
        }
    }
    if (!o.target_given) return "--to FORMAT is required";
    if (o.paths.empty()) return "no file or folder to convert";
    return {};
}

std::uint64_t path_hash(std::string_view relative) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : relative) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

bool in_shard(std::string_view relative, unsigned k, unsigned n) {
    return n == 0 || path_hash(relative) % n == k - 1u;
}

std::vector<job> plan_jobs(const options& o) {
    std::vector<job> jobs;
    const std::string& extension_text = std::string(target_of(o.target).extension);
    std::error_code ec;
    fs::path out_root;
    if (!o.out_dir.empty()) out_root = fs::weakly_canonical(fs::absolute(o.out_dir, ec), ec);
    fs::path report_path;
    std::string report_name;
    if (!o.report.empty()) {
        report_path = fs::weakly_canonical(fs::absolute(o.report, ec), ec);
        report_name = report_path.filename().string();
    }

    auto add = [&](const fs::path& root, const fs::path& file, std::string relative, bool in_folder) {
        if (!in_shard(relative, o.shard, o.shards)) return;
        job j;
        j.input = in_folder ? (root / relative).string() : file.string();
        fs::path out = o.out_dir.empty() ? fs::path(j.input) : fs::path(o.out_dir) / relative;
        out.replace_extension(extension_text);
        j.output = out.string();
        j.relative = std::move(relative);
        jobs.push_back(std::move(j));
    };

    for (const std::string& given : o.paths) {
        const fs::path root(given);
        const fs::file_status st = fs::status(root, ec);
        if (ec || !fs::exists(st)) {
            job j;
            j.input = j.relative = given;
            j.failure = "cannot read: " + (ec ? ec.message() : error_text(ENOENT));
            jobs.push_back(std::move(j));
            continue;
        }
        if (!fs::is_directory(st)) {
            add(root, root, root.filename().string(), false);
            continue;
        }
        std::vector<std::string> found;
        std::vector<job> unreadable;
        // Folder by folder, so that one that cannot be read is reported and
        // the walk goes on; linked folders are not entered.
        std::vector<fs::path> pending{root};
        while (!pending.empty()) {
            const fs::path folder = std::move(pending.back());
            pending.pop_back();
            std::error_code walk_error;
            fs::directory_iterator it(folder, walk_error), end;
            for (; !walk_error && it != end; it.increment(walk_error)) {
                const fs::directory_entry& e = *it;
                std::error_code entry_error;
                if (fs::is_directory(e.symlink_status(entry_error))) {
                    if (!out_root.empty() && fs::weakly_canonical(fs::absolute(e.path(), entry_error), entry_error) == out_root)
                        continue;
                    pending.push_back(e.path());
                    continue;
                }
                if (!e.is_regular_file(entry_error)) continue;
                const std::string name = e.path().filename().string();
                if (is_log_name(name)) continue;
                // The run's own report is not an input.
                if (!report_path.empty() && name == report_name &&
                    fs::weakly_canonical(fs::absolute(e.path(), entry_error), entry_error) == report_path)
                    continue;
                found.push_back(e.path().lexically_relative(root).generic_string());
            }
            if (walk_error) {
                job j;
                j.input = folder.string();
                j.relative = folder.lexically_relative(root).generic_string();
                j.failure = "cannot read the folder: " + walk_error.message();
                unreadable.push_back(std::move(j));
            }
        }
        std::sort(unreadable.begin(), unreadable.end(), [](const job& x, const job& y) { return x.relative < y.relative; });
        for (job& j : unreadable) jobs.push_back(std::move(j));
        std::sort(found.begin(), found.end());
        for (std::string& rel : found) add(root, root / rel, std::move(rel), true);
    }

    // Two inputs that would write one output: the first (in the order of the
    // run) has it; the others fail, so that none overwrites another.
    std::unordered_map<std::string, std::size_t> first;
    const fs::path here = fs::current_path(ec);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].failure.empty()) continue;
        const std::string key = (here / jobs[i].output).lexically_normal().string();
        auto [at, fresh] = first.emplace(key, i);
        if (!fresh) {
            jobs[i].duplicate = true;
            jobs[i].failure = "its output " + jobs[i].output + " is also the output of " + jobs[at->second].input;
        }
    }
    return jobs;
}

namespace {

std::size_t cells_holding_something(bytes_view file) {
    const sheet::sheet s = sheet::read_sheet(file);
    return static_cast<std::size_t>(std::count_if(s.cells.begin(), s.cells.end(),
                                                  [](const sheet::cell& c) { return c.type != sheet::cell_type::blank; }));
}

void count_cells(bytes_view input, bytes_view output, file_result& r) {
    r.cells_counted = true;
    r.cells_read = cells_holding_something(input);
    r.cells_written = cells_holding_something(output);
}

}  // namespace

void convert_job(const options& o, const job& j, worker& w, file_result& r) {
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](outcome res, std::string message) {
        r.result = res;
        r.message = std::move(message);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    r = file_result{};
    if (!j.failure.empty()) return finish(outcome::failed, j.failure);

    scratch& s = w.buffers;
    std::vector<byte>& input = s.input;
    struct stat in_info {};
    if (const int e = read_whole_file(j.input, input, in_info); e != 0)
        return finish(outcome::failed, "cannot read: " + error_text(e));
    r.from = detect_format(input);
    if (r.from == sheet_format::none) return finish(outcome::failed, "not a worksheet: neither WKS, WK1, Vemra nor Pryne");

    struct stat out_info {};
    const bool exists = ::stat(j.output.c_str(), &out_info) == 0;
    const bool same_file = exists && out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino;
    const std::string exists_text = "output exists (--force replaces it)";
    if (already_in_target(r.from, o.target)) {
        if (o.out_dir.empty() || same_file) return finish(outcome::skipped, "already in the target format");
        if (!o.force && exists) return finish(outcome::skipped, exists_text);
        if (const int e = write_output_file(j.output, input, o.force, w); e != 0)
            return finish(e == EEXIST ? outcome::skipped : outcome::failed,
                          e == EEXIST ? exists_text : "cannot write " + j.output + ": " + error_text(e));
        if (!o.report.empty()) count_cells(input, input, r);
        return finish(outcome::copied, "already in the target format");
    }
    if (same_file) return finish(outcome::failed, "the output " + j.output + " would replace its input");
    if (!o.force && exists) return finish(outcome::skipped, exists_text);

    const chain* ch = find_chain(r.from, o.target);
    if (!ch) return finish(outcome::failed, "no conversion from this format");
    file_conversion& c = s.conversion;
    convert_file(*ch, input, j.input, j.output, s, c);
    r.steps = std::move(c.steps);
    r.step_count = c.step_count;
    if (c.cells_reordered) r.note = "cells reordered";
    if (c.failed) {
        append_logs(j, r, w);
        return finish(outcome::failed, c.message);
    }
    if (const int e = write_output_file(j.output, c.output, o.force, w); e != 0) {
        if (e == EEXIST) return finish(outcome::skipped, exists_text);
        log_write_failure(r.steps[r.step_count - 1], j.output);
        append_logs(j, r, w);
        return finish(outcome::failed, "cannot write " + j.output + ": " + error_text(e));
    }
    append_logs(j, r, w);
    if (!o.report.empty()) count_cells(input, c.output, r);
    if (!c.messages) return finish(outcome::converted, {});
    std::string message;
    for (std::size_t i = 0; i < r.step_count; ++i)
        if (r.steps[i].messages) message = std::string(core_name(r.steps[i].program)) + ": " + step_message(r.steps[i]);
    finish(outcome::converted_with_messages, std::move(message));
}

std::vector<std::size_t> work_order(const std::vector<job>& jobs) {
    // Runs of jobs with one output folder, as the walk gives them.
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // first, end
    std::string_view folder;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string_view out = jobs[i].output;
        const std::string_view here = out.substr(0, out.rfind('/') == std::string_view::npos ? 0 : out.rfind('/'));
        if (runs.empty() || here != folder) runs.emplace_back(i, i);
        folder = here;
        runs.back().second = i + 1;
    }
    std::vector<std::size_t> order;
    order.reserve(jobs.size());
    for (std::size_t k = 0; order.size() < jobs.size(); ++k)
        for (const auto& [first, end] : runs)
            if (first + k < end) order.push_back(first + k);
    return order;
}

namespace {

struct progress_state {
    std::FILE* out = nullptr;
    std::size_t total = 0;
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> current{0};  // the file last started
    std::chrono::steady_clock::time_point start;
    std::mutex m;
    std::condition_variable wake;
    bool finished = false;
};

void draw_progress(progress_state& p, const std::vector<job>& jobs) {
    unsigned width = 80;
    struct winsize ws {};
    if (::ioctl(::fileno(p.out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) width = ws.ws_col;
    const std::size_t done = p.done.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
    constexpr std::size_t bar = 20;
    const std::size_t filled = p.total ? done * bar / p.total : bar;
    std::string line = "\r[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] ";
    line += std::to_string(done) + "/" + std::to_string(p.total);
    char rate[32];
    std::snprintf(rate, sizeof rate, "  %.1f files/s  ", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    line += rate;
    const std::size_t at = p.current.load();
    std::string name = at < jobs.size() ? jobs[at].input : "";
    const std::size_t room = width > line.size() + 1 ? width - line.size() : 0;
    if (name.size() > room) name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
    line += name;
    line += "\033[K";
    std::fputs(line.c_str(), p.out);
    std::fflush(p.out);
}

}  // namespace

std::vector<file_result> run_jobs(const options& o, const std::vector<job>& jobs, std::FILE* progress) {
    std::vector<file_result> results(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<char> taken(jobs.size(), 0);  // each written only by the worker that takes its index
    creation_mask();

    progress_state p;
    p.out = progress;
    p.total = jobs.size();
    p.start = std::chrono::steady_clock::now();

    const std::vector<std::size_t> order = work_order(jobs);
    auto work = [&]() {
        worker w;
        for (;;) {
            if (stop.load()) return;
            const std::size_t k = next.fetch_add(1);
            if (k >= order.size()) return;
            const std::size_t i = order[k];
            taken[i] = 1;
            p.current.store(i);
            convert_job(o, jobs[i], w, results[i]);
            if (results[i].result == outcome::failed && o.fail_fast) stop.store(true);
            p.done.fetch_add(1);
        }
    };

    std::thread drawer;
    if (progress) {
        drawer = std::thread([&]() {
            std::unique_lock lock(p.m);
            while (!p.finished) {
                draw_progress(p, jobs);
                p.wake.wait_for(lock, std::chrono::milliseconds(200));
            }
            draw_progress(p, jobs);
            std::fputs("\n", p.out);
        });
    }
    unsigned n = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(jobs.size(), 1)));
    std::vector<std::thread> workers;
    for (unsigned k = 1; k < n; ++k) workers.emplace_back(work);
    work();
    for (std::thread& t : workers) t.join();
    if (progress) {
        {
            std::lock_guard lock(p.m);
            p.finished = true;
        }
        p.wake.notify_all();
        drawer.join();
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (taken[i]) continue;
        results[i] = file_result{};
        results[i].result = outcome::skipped;
        results[i].message = "not started: an earlier file failed (--fail-fast)";
    }
    return results;
}

int exit_code_of(const std::vector<file_result>& results) {
    int code = batch_ok;
    for (const file_result& r : results) {
        if (r.result == outcome::failed) return batch_failed;
        if (r.result == outcome::converted_with_messages) code = batch_messages;
    }
    return code;
}

std::string summary_text(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results,
                         double seconds) {
    constexpr std::size_t outcomes = outcome_names.size();
    std::array<std::array<std::size_t, outcomes + 1>, sheet_format_count + 1> counts{};
    for (const file_result& r : results) {
        const auto f = static_cast<std::size_t>(r.from);
        const auto k = static_cast<std::size_t>(r.result);
        ++counts[f][k];
        ++counts[f][outcomes];
        ++counts[sheet_format_count][k];
        ++counts[sheet_format_count][outcomes];
    }
    std::string s;
    char line[160];
    std::snprintf(line, sizeof line, "sheetconv: %zu files to %s in %.2f s\n", results.size(),
                  std::string(target_of(o.target).name).c_str(), seconds);
    s += line;
    std::snprintf(line, sizeof line, "%-8s %10s %14s %8s %8s %8s %8s\n", "input", "converted", "with messages",
                  "copied", "skipped", "failed", "total");
    s += line;
    // Rows in the order of the formats, those without files left out.
    constexpr auto row_order = std::to_array<sheet_format>(
        {sheet_format::wks, sheet_format::wk1, sheet_format::vemra, sheet_format::pryne, sheet_format::none});
    auto row = [&](std::string_view name, const std::array<std::size_t, outcomes + 1>& c) {
        std::snprintf(line, sizeof line, "%-8s %10zu %14zu %8zu %8zu %8zu %8zu\n", std::string(name).c_str(), c[0],
                      c[1], c[2], c[3], c[4], c[5]);
        s += line;
    };
    for (sheet_format f : row_order)
        if (counts[static_cast<std::size_t>(f)][outcomes] != 0) row(format_name(f), counts[static_cast<std::size_t>(f)]);
    row("total", counts[sheet_format_count]);

    std::map<std::string, std::size_t> skipped;
    for (const file_result& r : results)
        if (r.result == outcome::skipped) ++skipped[r.message];
    for (const auto& [why, count] : skipped) s += "skipped " + std::to_string(count) + ": " + why + "\n";
    std::size_t reordered = 0;
    for (const file_result& r : results) reordered += !r.note.empty();
    if (reordered) s += "cells reordered: " + std::to_string(reordered) + "\n";
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].result == outcome::failed) s += "failed: " + jobs[i].input + ": " + results[i].message + "\n";
    return s;
}

std::string report_lines(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results) {
    std::string s;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const file_result& r = results[i];
        s += "{\"input\":";
        json_string(s, jobs[i].input);
        s += ",\"output\":";
        if (r.result == outcome::converted || r.result == outcome::converted_with_messages || r.result == outcome::copied)
            json_string(s, jobs[i].output);
        else
            s += "null";
        s += ",\"input_format\":";
        json_string(s, format_name(r.from));
        s += ",\"target_format\":";
        json_string(s, target_of(o.target).name);
        s += ",\"outcome\":";
        json_string(s, outcome_name(r.result));
        s += ",\"message\":";
        json_string(s, r.message);
        if (!r.note.empty()) {
            s += ",\"note\":";
            json_string(s, r.note);
        }
        s += ",\"steps\":[";
        for (std::size_t k = 0; k < r.step_count; ++k) {
            const step_report& st = r.steps[k];
            if (k) s += ',';
            s += "{\"program\":";
            json_string(s, core_name(st.program));
            if (log_name_of(st.program).empty()) {
                s += ",\"exit_code\":" + std::to_string(st.exit_code);
            } else {
                s += ",\"log\":";
                json_string(s, log_name_of(st.program));
                s += ",\"entry\":";
                json_string(s, st.log_entry);
            }
            s += '}';
        }
        s += ']';
        if (r.cells_counted)
            s += ",\"cells_read\":" + std::to_string(r.cells_read) + ",\"cells_written\":" + std::to_string(r.cells_written);
        char t[48];
        std::snprintf(t, sizeof t, ",\"seconds\":%.6f}\n", r.seconds);
        s += t;
    }
    return s;
}

int run(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, "sheetconv", help_text)) return batch_ok;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    options o;
    if (const std::string wrong = parse_arguments(args, o); !wrong.empty()) {
        const std::string text = "sheetconv: " + wrong + "\n" + std::string(usage_hint);
        std::fputs(text.c_str(), stderr);
        return batch_usage_error;
    }
    std::FILE* report = nullptr;
    if (!o.report.empty()) {
        report = std::fopen(o.report.c_str(), "w");
        if (!report) {
            const std::string text = "sheetconv: cannot create the report " + o.report + ": " + error_text(errno) + "\n";
            std::fputs(text.c_str(), stderr);
            return batch_failed;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<job> jobs = plan_jobs(o);
    const std::vector<file_result> results = run_jobs(o, jobs, ::isatty(STDERR_FILENO) ? stderr : nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = exit_code_of(results);
    if (report) {
        const std::string lines = report_lines(o, jobs, results);
        const bool written = std::fwrite(lines.data(), 1, lines.size(), report) == lines.size();
        if (std::fclose(report) != 0 || !written) {
            const std::string text = "sheetconv: cannot write the report " + o.report + "\n";
            std::fputs(text.c_str(), stderr);
            code = batch_failed;
        }
    }
    const std::string summary = summary_text(o, jobs, results, seconds);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    std::fflush(stdout);
    return code;
}

}  // namespace sheetconv
