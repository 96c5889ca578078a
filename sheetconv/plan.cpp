#include "sheetconv/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "sheetconv/file_access.hpp"

namespace sheetconv {

namespace fs = std::filesystem;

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

}  // namespace sheetconv
