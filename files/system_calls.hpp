// The calls of the system every file of this room makes the same way: a
// read that goes on until it has what it asked for, a write of every byte,
// and the error number of a failed call. Private to files/.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "formats/bytes.hpp"

namespace files::system_calls {

using formats::byte;
using formats::bytes_view;

inline int error_number() { return errno != 0 ? errno : 1; }

// Reads until `want` bytes are in or the input ends; false on an error of
// the operating system.
inline bool read_fully(int fd, byte* into, std::size_t want, std::size_t& got) {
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

// Writes all the bytes; 0, or the error number of the write that failed.
inline int write_all(int fd, bytes_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? error_number() : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace files::system_calls
