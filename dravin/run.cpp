// The run of the program: the two images, one read of the Pryne file, the
// build in memory, one write of the Vemra file, the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "dravin/dravin.hpp"

namespace dravin {

namespace {

int error_number() { return errno != 0 ? errno : 1; }

// Reads until `want` bytes are in or the file ends; false on an error of
// the operating system.
bool read_fully(int fd, formats::byte* into, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, into + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens, sizes and reads the input into the input image and tests its
// identification. False when there is nothing to convert; `status` then
// holds the exit status (0 when the file cannot be opened).
bool read_pryne_file(const std::string& name, image& input, std::size_t& size, int& status) {
    bool standard = name.empty();
    int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    auto finish = [&](bool ok) {
        if (!standard && ::close(fd) != 0) {
            status = error_number();
            return false;
        }
        return ok;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        status = error_number();
        return finish(false);
    }
    bool regular = S_ISREG(info.st_mode);
    if (regular && static_cast<std::uintmax_t>(info.st_size) > image_size) {
        status = exit_input_too_long;
        return finish(false);
    }
    if (!read_fully(fd, input.data(), input.size(), size)) {
        status = error_number();
        return finish(false);
    }
    if (!regular && size == input.size()) {
        // A pipe tells its length only by ending: one byte more is too long.
        formats::byte extra = 0;
        std::size_t more = 0;
        if (!read_fully(fd, &extra, 1, more)) {
            status = error_number();
            return finish(false);
        }
        if (more != 0) {
            status = exit_input_too_long;
            return finish(false);
        }
    }
    formats::bytes_view bytes(input.data(), size);
    if (int checked = check_pryne_input(bytes); checked != exit_success) {
        status = checked;
        return finish(false);
    }
    return finish(true);
}

// Creates the output and writes the file with one write.
int write_vemra_file(const std::string& name, formats::bytes_view file) {
    bool standard = name.empty();
    int fd = standard ? STDOUT_FILENO : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return exit_cannot_create;
    int status = exit_success;
    ssize_t n;
    do {
        n = ::write(fd, file.data(), file.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) != file.size()) status = exit_write_failed;
    if (!standard && ::close(fd) != 0 && status == exit_success) status = error_number();
    return status;
}

}  // namespace

int run_dravin(const std::string& input_name, const std::string& output_name) {
    std::unique_ptr<image> input(new (std::nothrow) image);
    std::unique_ptr<image> output(input ? new (std::nothrow) image : nullptr);
    if (!input || !output) return exit_no_memory;

    std::size_t size = 0;
    int status = exit_success;
    if (!read_pryne_file(input_name, *input, size, status)) return status;
    conversion result = convert_to_vemra(formats::bytes_view(input->data(), size), *output);
    if (result.exit_status != exit_success) return result.exit_status;
    return write_vemra_file(output_name, formats::bytes_view(output->data(), result.size));
}

}  // namespace dravin
