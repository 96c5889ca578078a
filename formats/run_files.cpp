#include "formats/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>

namespace formats {

namespace {

int error_number() { return errno != 0 ? errno : 1; }

// Reads until `want` bytes are in or the input ends; false on an error of
// the operating system.
bool read_fully(int fd, byte* into, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, into + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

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

bool append_log_entry(const std::string& log_name, std::string_view entry) {
    const std::string bytes = dos_text(entry);
    const int fd = ::open(log_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed;
}

std::string derive_output_name(std::string_view input_name, std::string_view extension) {
    std::string name(input_name.substr(0, input_name.find('.')));
    name += extension;
    return name;
}

std::FILE* open_input_file(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool names_open_file(std::FILE* input, const std::string& output_name) {
    struct stat in {}, out {};
    if (::fstat(::fileno(input), &in) != 0 || ::stat(output_name.c_str(), &out) != 0) return false;
    return S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

void remove_regular_file(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
}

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

int write_image_file(const std::string& name, bytes_view file) {
    const bool standard = name.empty();
    const int fd = standard ? STDOUT_FILENO : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return image_cannot_create;
    int status = image_ok;
    ssize_t n;
    do {
        n = ::write(fd, file.data(), file.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) != file.size()) status = image_write_failed;
    // Closed even when it is standard output, so that an error the system
    // reports only at the close is not lost; the run ends right after.
    if (::close(fd) != 0 && status == image_ok) status = error_number();
    return status;
}

}  // namespace formats
