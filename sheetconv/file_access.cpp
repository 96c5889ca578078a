#include "sheetconv/file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/run_files.hpp"

namespace sheetconv {

namespace fs = std::filesystem;
using formats::byte;
using formats::bytes_view;

namespace {

file_id id_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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
int make_folder(const fs::path& folder, made_folders& made) {
    if (folder.empty()) return 0;
    std::string key = folder.string();
    if (made.count(key)) return 0;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.value();
    made.insert(std::move(key));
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

}  // namespace

std::string error_text(int error) { return std::strerror(error); }

int read_whole_file(const std::string& name, std::vector<byte>& out, file_id& id) {
    out.clear();
    struct stat info {};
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
    id = id_of(info);
    return 0;
}

bool find_file(const std::string& name, file_id& id) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return false;
    id = id_of(info);
    return true;
}

void read_creation_mask() { creation_mask(); }

// Writes the output through a temporary file in its folder, so that a reader
// never sees half a file: one without a name where the system has them,
// else "." + name + a random suffix, renamed over the name (with `replace`)
// or linked to it (without: an output that appeared meanwhile is left
// alone, EEXIST). The error's number, or 0.
int write_output_file(const std::string& name, bytes_view bytes, bool replace, made_folders& made) {
    const fs::path target(name);
    if (const int e = make_folder(target.parent_path(), made); e != 0) return e;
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

void append_log_beside(const std::string& output, std::string_view log_name, std::string_view entry,
                       made_folders& made) {
    const fs::path folder = fs::path(output).parent_path();
    make_folder(folder, made);
    files::append_log_entry((folder / log_name).string(), entry);
}

std::FILE* create_report(const std::string& name, int& error) {
    std::FILE* report = std::fopen(name.c_str(), "w");
    error = report ? 0 : errno;
    return report;
}

bool finish_report(std::FILE* report, std::string_view lines) {
    const bool written = std::fwrite(lines.data(), 1, lines.size(), report) == lines.size();
    return std::fclose(report) == 0 && written;
}

}  // namespace sheetconv
