#include "sheetconv/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "files/run_files.hpp"
#include "sheetconv/report.hpp"

namespace sheetconv {

namespace fs = std::filesystem;

namespace {

// A temporary file an output of the suite was being written to, left by a
// run that could not remove it (killed, or the machine went down): ".NAME."
// and six characters, NAME with a target's extension.
bool is_left_temporary(std::string_view name) {
    if (!files::is_temporary_name(name)) return false;
    const std::string_view output = name.substr(1, name.size() - 8);  // less "." and ".xxxxxx"
    return std::any_of(target_table.begin(), target_table.end(),
                       [&](const target_info& t) { return output.ends_with(t.extension); });
}

// True when the file of the report's name holds nothing or a report (of an
// earlier run): the walk passes it by. Anything else there is an input like
// any other, which the report may not replace.
bool holds_a_report(const std::string& name) {
    const files::whole_file start = files::read_file_start(name, report_line_start.size());
    if (start.status != files::whole_file_status::read) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(start.bytes.data()), start.bytes.size());
    return bytes.empty() || bytes == report_line_start;
}

}  // namespace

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
    const std::string extension_text(target_of(o.target).extension);
    std::error_code ec;
    fs::path out_root;
    if (!o.out_dir.empty()) out_root = fs::weakly_canonical(fs::absolute(o.out_dir, ec), ec);
    fs::path report_path;
    std::string report_name;
    if (!o.report.empty() && holds_a_report(o.report)) {
        report_path = fs::weakly_canonical(fs::absolute(o.report, ec), ec);
        report_name = report_path.filename().string();
    }

    auto add = [&](const fs::path& root, const fs::path& file, std::string relative, bool in_folder, bool link) {
        if (!in_shard(relative, o.shard, o.shards)) return;
        job j;
        j.given = !in_folder;
        j.link = link;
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
            j.failure = "cannot read: " + (ec ? ec.message() : std::string(std::strerror(ENOENT)));
            jobs.push_back(std::move(j));
            continue;
        }
        if (!fs::is_directory(st)) {
            add(root, root, root.filename().string(), false, false);
            continue;
        }
        std::vector<std::pair<std::string, bool>> found;  // below the root; a link to a file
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
                const fs::file_status own = e.symlink_status(entry_error);
                if (fs::is_directory(own)) {
                    if (!out_root.empty() && fs::weakly_canonical(fs::absolute(e.path(), entry_error), entry_error) == out_root)
                        continue;
                    pending.push_back(e.path());
                    continue;
                }
                // A link is a job only when it leads to a regular file; a
                // linked folder, a dangling link and a link to a device are
                // passed by, as any other file that is not a regular file.
                const bool link = fs::is_symlink(own);
                if (!fs::is_regular_file(link ? e.status(entry_error) : own)) continue;
                const std::string name = e.path().filename().string();
                if (is_log_name(name) || is_left_temporary(name)) continue;
                // The run's own report is not an input.
                if (!report_path.empty() && name == report_name &&
                    fs::weakly_canonical(fs::absolute(e.path(), entry_error), entry_error) == report_path)
                    continue;
                found.emplace_back(e.path().lexically_relative(root).generic_string(), link);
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
        for (auto& [rel, link] : found) add(root, root / rel, std::move(rel), true, link);
    }

    // Two inputs that would write one output: the first (in the order of the
    // run) has it; the others fail, so that none overwrites another.
    std::unordered_map<std::string, std::size_t> first;
    const fs::path here = fs::current_path(ec);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].failure.empty() || (jobs[i].link && !o.follow_links)) continue;
        const std::string key = (here / jobs[i].output).lexically_normal().string();
        auto [at, fresh] = first.emplace(key, i);
        if (!fresh) {
            jobs[i].duplicate = true;
            jobs[i].failure = "its output " + jobs[i].output + " is also the output of " + jobs[at->second].input;
        }
    }
    return jobs;
}

std::string input_replaced_by_report(const options& o, const std::vector<job>& jobs) {
    files::file_identity report;
    if (o.report.empty() || !files::identify_file(o.report, report)) return {};
    for (const job& j : jobs) {
        if (j.link && !o.follow_links) continue;  // not read: the link is no input
        files::file_identity input;
        if (files::identify_file(j.input, input) && input == report) return j.input;
    }
    return {};
}

}  // namespace sheetconv
