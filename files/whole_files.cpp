// Whole files read into memory: the input image of the two in-memory
// converters, and the inputs of the tools, each under a limit.
#include "files/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "files/system_calls.hpp"
#include "formats/exit_codes.hpp"

namespace files {

using formats::byte;
using formats::image_input_too_long;
using formats::image_ok;
using namespace system_calls;

int read_image_file(const std::string& name, bytes_span image, std::size_t& size) {
    size = 0;
    const bool standard = name.empty();
    const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_number();
    int status = image_ok;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        status = error_number();
    } else if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > image.size()) {
        status = image_input_too_long;
    } else if (!read_fully(fd, image.data(), image.size(), size)) {
        status = error_number();
    } else if (!S_ISREG(info.st_mode) && size == image.size()) {
        // A pipe tells its length only by ending: one byte more is too long.
        byte extra = 0;
        std::size_t more = 0;
        if (!read_fully(fd, &extra, 1, more)) status = error_number();
        else if (more != 0) status = image_input_too_long;
    }
    if (!standard && ::close(fd) != 0 && status == image_ok) status = error_number();
    return status;
}

namespace {

// Bytes a read asks for when the file does not tell its size: a pipe, a
// device, a file that grew past the size it told.
constexpr std::size_t whole_file_step = std::size_t{1} << 20;

file_identity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The read failed: the buffer is emptied and kept for the next read.
void fail(whole_file& r, int error) {
    r.status = whole_file_status::failed;
    r.error = error;
    r.bytes.clear();
}

// Reads `fd` to its end into r.bytes, never more than one byte past
// `limit`. `told`: the size the file told (0 when none): the reads ask for
// what is left of it and one byte more, which tells its end (or that it
// grew); past it, or without it, they go in steps.
void read_to_end(int fd, std::size_t told, std::size_t limit, whole_file& r) {
    std::vector<byte>& b = r.bytes;
    for (;;) {
        const std::size_t want = told != 0 && told >= b.size() ? told - b.size() + 1 : whole_file_step;
        const std::size_t at = b.size();
        if (at > limit) {
            r.status = whole_file_status::too_large;
            b.clear();
            return;
        }
        const std::size_t room = limit - at >= want ? want : limit - at + 1;
        b.resize(at + room);
        const ssize_t n = ::read(fd, b.data() + at, room);
        if (n < 0) {
            b.resize(at);
            if (errno == EINTR) continue;
            fail(r, error_number());
            return;
        }
        b.resize(at + static_cast<std::size_t>(n));
        if (n == 0) return;
    }
}

}  // namespace

whole_file read_whole_file(const std::string& name, std::size_t limit) {
    whole_file r;
    read_whole_file(name, limit, read_rules{}, r);
    return r;
}

void read_whole_file(const std::string& name, std::size_t limit, const read_rules& rules, whole_file& r) {
    r.status = whole_file_status::read;
    r.error = 0;
    r.bytes.clear();
    r.identity = {};
    const bool standard = rules.standard_input && (name.empty() || name == "-");
    int flags = O_RDONLY | O_CLOEXEC;
    if (!rules.follow_link) flags |= O_NOFOLLOW;
    if (rules.regular_only) flags |= O_NONBLOCK;  // a FIFO is refused, not waited for
    const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), flags);
    if (fd < 0) return fail(r, error_number());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(r, error_number());
    } else if (S_ISDIR(info.st_mode)) {
        fail(r, EISDIR);
    } else if (rules.regular_only && !S_ISREG(info.st_mode)) {
        fail(r, EINVAL);
    } else if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > limit) {
        r.status = whole_file_status::too_large;
    } else {
        r.identity = identity_of(info);
        // A pipe, a device or a file of /proc tells no size (or 0).
        const std::size_t told = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
        try {
            read_to_end(fd, told, limit, r);
        } catch (const std::bad_alloc&) {
            fail(r, ENOMEM);
        }
    }
    if (!standard && ::close(fd) != 0 && r.status == whole_file_status::read) fail(r, error_number());
}

whole_file read_file_start(const std::string& name, std::size_t size) {
    whole_file r;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(r, error_number());
        return r;
    }
    struct stat info {};
    std::size_t got = 0;
    if (::fstat(fd, &info) != 0) {
        fail(r, error_number());
    } else if (!S_ISREG(info.st_mode)) {
        fail(r, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    } else {
        r.identity = identity_of(info);
        r.bytes.resize(size);
        if (read_fully(fd, r.bytes.data(), size, got))
            r.bytes.resize(got);
        else
            fail(r, error_number());
    }
    ::close(fd);
    return r;
}

bool identify_file(const std::string& name, file_identity& id) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return false;
    id = identity_of(info);
    return true;
}

}  // namespace files
