// A library the tests load into a converter with LD_PRELOAD to make the
// operating system fail on one file, the way a full disk, a flaky disk or a
// broken network share fails:
//
//   FAULT_FILE   a text the file's path contains ("OUT.VMR" also finds the
//                temporary file ".OUT.VMR.x3Zq9a" the output is written to)
//   FAULT        write-enospc  every write fails with ENOSPC
//                write-short   one write writes half its bytes
//                close-eio     the close fails with EIO (after closing)
//                read-eio      every read fails with EIO
//   FAULT_AFTER  bytes of that file that pass before writes or reads start
//                failing (0 when absent); a call that crosses the point is
//                cut there
//
// The system calls and the stdio functions the programs call are both
// caught: glibc's stdio calls its own read and write inside, past the
// reach of a preloaded library.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum class fault_kind { none, write_enospc, write_short, close_eio, read_eio };

struct fault_plan {
    fault_kind kind = fault_kind::none;
    const char* file = nullptr;
    unsigned long long after = 0;
    unsigned long long passed = 0;  // bytes of the file that went through so far
    bool short_done = false;
};

fault_plan& plan() {
    static fault_plan p = [] {
        fault_plan q;
        const char* file = std::getenv("FAULT_FILE");
        const char* kind = std::getenv("FAULT");
        const char* after = std::getenv("FAULT_AFTER");
        if (!file || !*file || !kind) return q;
        const std::string_view k(kind);
        if (k == "write-enospc") q.kind = fault_kind::write_enospc;
        else if (k == "write-short") q.kind = fault_kind::write_short;
        else if (k == "close-eio") q.kind = fault_kind::close_eio;
        else if (k == "read-eio") q.kind = fault_kind::read_eio;
        q.file = file;
        if (after) q.after = std::strtoull(after, nullptr, 10);
        return q;
    }();
    return p;
}

// True when the descriptor is open on a file whose path holds FAULT_FILE.
bool targeted(int fd) {
    const fault_plan& p = plan();
    if (p.kind == fault_kind::none || fd < 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strstr(path, p.file) != nullptr;
}

bool targeted(std::FILE* f) { return f && targeted(::fileno(f)); }

// How many of `wanted` bytes may still pass before the fault.
std::size_t allowance(std::size_t wanted) {
    fault_plan& p = plan();
    if (p.passed >= p.after) return 0;
    const unsigned long long left = p.after - p.passed;
    return left < wanted ? static_cast<std::size_t>(left) : wanted;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void mark_error(std::FILE* f) { f->_flags |= _IO_ERR_SEEN; }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, std::size_t n) {
    static auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    fault_plan& p = plan();
    const bool hit = (p.kind == fault_kind::write_enospc || p.kind == fault_kind::write_short) && targeted(fd);
    if (!hit) return real(fd, data, n);
    const std::size_t free_bytes = allowance(n);
    if (free_bytes == n) {
        const ssize_t done = real(fd, data, n);
        if (done > 0) p.passed += static_cast<unsigned long long>(done);
        return done;
    }
    if (p.kind == fault_kind::write_short && !p.short_done) {
        p.short_done = true;
        const std::size_t half = free_bytes + (n - free_bytes) / 2;
        const ssize_t done = real(fd, data, half);
        if (done > 0) p.passed += static_cast<unsigned long long>(done);
        return done;
    }
    if (p.kind == fault_kind::write_short) return real(fd, data, n);
    if (free_bytes > 0) {
        const ssize_t done = real(fd, data, free_bytes);
        if (done > 0) p.passed += static_cast<unsigned long long>(done);
        return done;
    }
    errno = ENOSPC;
    return -1;
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    static auto real = next<std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    fault_plan& p = plan();
    const bool hit = (p.kind == fault_kind::write_enospc || p.kind == fault_kind::write_short) && size != 0 &&
                     targeted(f);
    if (!hit) return real(data, size, count, f);
    const std::size_t n = size * count;
    const std::size_t free_bytes = allowance(n);
    std::size_t items = count;
    if (free_bytes < n) {
        if (p.kind == fault_kind::write_short && !p.short_done) {
            p.short_done = true;
            items = (free_bytes + (n - free_bytes) / 2) / size;
        } else if (p.kind == fault_kind::write_short) {
            items = count;
        } else {
            items = free_bytes / size;
        }
    }
    const std::size_t done = items ? real(data, size, items, f) : 0;
    p.passed += static_cast<unsigned long long>(done) * size;
    if (done == items && items < count) {  // cut here, not by the system
        errno = ENOSPC;
        mark_error(f);
    }
    return done;
}

ssize_t read(int fd, void* into, std::size_t n) {
    static auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
    fault_plan& p = plan();
    if (p.kind != fault_kind::read_eio || !targeted(fd)) return real(fd, into, n);
    const std::size_t free_bytes = allowance(n);
    if (free_bytes == 0 && n > 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t done = real(fd, into, free_bytes);
    if (done > 0) p.passed += static_cast<unsigned long long>(done);
    return done;
}

std::size_t fread(void* into, std::size_t size, std::size_t count, std::FILE* f) {
    static auto real = next<std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*)>("fread");
    fault_plan& p = plan();
    if (p.kind != fault_kind::read_eio || size == 0 || !targeted(f)) return real(into, size, count, f);
    const std::size_t items = allowance(size * count) / size;
    const std::size_t done = items ? real(into, size, items, f) : 0;
    p.passed += static_cast<unsigned long long>(done) * size;
    if (done == items && items < count) {  // cut here, not by the end of the file
        errno = EIO;
        mark_error(f);
    }
    return done;
}

int close(int fd) {
    static auto real = next<int (*)(int)>("close");
    const bool hit = plan().kind == fault_kind::close_eio && targeted(fd);
    const int result = real(fd);
    if (!hit) return result;
    errno = EIO;
    return -1;
}

int fclose(std::FILE* f) {
    static auto real = next<int (*)(std::FILE*)>("fclose");
    const bool hit = plan().kind == fault_kind::close_eio && targeted(f);
    const int result = real(f);
    if (!hit) return result;
    errno = EIO;
    return EOF;
}

}  // extern "C"
