// The run of the program: the two images, one read of the Vemra file, the
// conversion in memory, one write of the Pryne file, the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "formats/vemra_file.hpp"
#include "morlet/morlet.hpp"

namespace morlet {

namespace {

namespace v = formats::vemra;

struct images {
    std::unique_ptr<image> input;
    std::unique_ptr<image> output;
};

int error_number() { return errno != 0 ? errno : 1; }

// Obtains the input image, then the output image.
bool allocate_images(images& i) {
    i.input.reset(new (std::nothrow) image);
    if (i.input) i.output.reset(new (std::nothrow) image);
    return i.input && i.output;
}

// Reads until `want` bytes are in or the file ends; false on an error of
// the operating system.
bool read_fully(int fd, formats::byte* into, std::size_t want, std::size_t& got) {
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

// Opens, sizes, reads and tests the input. True when the bytes read may be
// converted; otherwise `status` holds the exit status. An input that cannot
// be opened gives the error's number: the run has nothing to convert, and
// that is not a success.
bool load_input(const std::string& name, image& input, std::size_t& size, int& status) {
    const bool standard = name.empty();
    const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        status = error_number();
        return false;
    }
    auto finish = [&](bool ok) {
        if (::close(fd) != 0 && ok) {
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
    const bool regular = S_ISREG(info.st_mode);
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
    const bool signature = size >= v::short_signature_length &&
                           std::equal(v::signature.begin(), v::signature.begin() + v::short_signature_length,
                                      input.begin());
    if (!signature) status = exit_not_vemra;
    return finish(signature);
}

// Creates the output and writes the file with one write.
int write_output(const std::string& name, formats::bytes_view file) {
    const bool standard = name.empty();
    const int fd = standard ? STDOUT_FILENO : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return exit_cannot_create;
    int status = exit_success;
    ssize_t n;
    do {
        n = ::write(fd, file.data(), file.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) != file.size()) status = exit_write_failed;
    if (::close(fd) != 0 && status == exit_success) status = error_number();
    return status;
}

}  // namespace

int run_morlet(const std::string& input_name, const std::string& output_name) {
    images i;
    if (!allocate_images(i)) return exit_no_memory;
    std::size_t size = 0;
    int status = exit_success;
    if (!load_input(input_name, *i.input, size, status)) return status;
    // Nothing is created or touched when the conversion fails.
    status = convert_sheet(formats::bytes_view(i.input->data(), size), *i.output);
    if (status != exit_success) return status;
    return write_output(output_name, formats::bytes_view(i.output->data(), formats::pryne::file_length(*i.output)));
}

}  // namespace morlet
