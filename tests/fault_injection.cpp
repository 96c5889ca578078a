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
//                open-eacces   every open of the file (or folder) fails with
//                              EACCES, and so does every check of access to
//                              it but for its existence: the file is refused
//                              as permission bits refuse it to an ordinary
//                              user, to the superuser as well
//   FAULT_AFTER  bytes of that file that pass before writes or reads start
//                failing (0 when absent); a call that crosses the point is
//                cut there
//
// The system calls and the stdio functions the programs call are both
// caught: glibc's stdio calls its own read and write inside, past the
// reach of a preloaded library; its fopen and opendir open the file past
// it too.
//
// For open-eacces the path is matched as the call names it, made absolute
// (against the working folder, or the folder of the descriptor openat is
// given); a file made without a name (O_TMPFILE) is matched as a path in
// the folder it is made in, and mkstemp's files by their template. FAULT and
// FAULT_FILE are read at every such call, not once: a test program that has
// the library loaded refuses a file for one step of a test by setting them
// around that step.
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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

// True when open-eacces is asked for and `path`, made absolute against the
// folder `dirfd` names (and followed by "/" when `in_folder`), holds
// FAULT_FILE.
bool refused(int dirfd, const char* path, bool in_folder = false) {
    const char* kind = std::getenv("FAULT");
    const char* file = std::getenv("FAULT_FILE");
    if (!kind || std::string_view(kind) != "open-eacces" || !file || !*file || !path) return false;
    char full[2 * PATH_MAX];
    std::size_t at = 0;
    if (path[0] != '/') {
        if (dirfd == AT_FDCWD) {
            if (!::getcwd(full, PATH_MAX)) return false;
            at = std::strlen(full);
        } else {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = ::readlink(link, full, PATH_MAX);
            if (n <= 0) return false;
            at = static_cast<std::size_t>(n);
        }
        full[at++] = '/';
    }
    const std::size_t length = std::strlen(path);
    if (at + length + 1 >= sizeof full) return false;
    std::memcpy(full + at, path, length + 1);
    if (in_folder) std::strcat(full, "/");
    return std::strstr(full, file) != nullptr;
}

// A file without a name is made in the folder open is given.
bool nameless(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }
// open and openat take a third argument, the mode, only when they may create.
mode_t mode_argument(int flags, std::va_list rest) {
    return (flags & O_CREAT) != 0 || nameless(flags) ? va_arg(rest, mode_t) : 0;
}

int refuse() {
    errno = EACCES;
    return -1;
}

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

int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    return refused(AT_FDCWD, path, nameless(flags)) ? refuse() : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    return refused(AT_FDCWD, path, nameless(flags)) ? refuse() : real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    return refused(dirfd, path, nameless(flags)) ? refuse() : real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    return refused(dirfd, path, nameless(flags)) ? refuse() : real(dirfd, path, flags, mode);
}

std::FILE* fopen(const char* path, const char* how) {
    static auto real = next<std::FILE* (*)(const char*, const char*)>("fopen");
    if (!refused(AT_FDCWD, path)) return real(path, how);
    errno = EACCES;
    return nullptr;
}

std::FILE* fopen64(const char* path, const char* how) {
    static auto real = next<std::FILE* (*)(const char*, const char*)>("fopen64");
    if (!refused(AT_FDCWD, path)) return real(path, how);
    errno = EACCES;
    return nullptr;
}

int mkstemp(char* path) {
    static auto real = next<int (*)(char*)>("mkstemp");
    return refused(AT_FDCWD, path) ? refuse() : real(path);
}

int mkostemp(char* path, int flags) {
    static auto real = next<int (*)(char*, int)>("mkostemp");
    return refused(AT_FDCWD, path) ? refuse() : real(path, flags);
}

DIR* opendir(const char* path) {
    static auto real = next<DIR* (*)(const char*)>("opendir");
    if (!refused(AT_FDCWD, path)) return real(path);
    errno = EACCES;
    return nullptr;
}

int access(const char* path, int how) {
    static auto real = next<int (*)(const char*, int)>("access");
    return how != F_OK && refused(AT_FDCWD, path) ? refuse() : real(path, how);
}

int faccessat(int dirfd, const char* path, int how, int flags) {
    static auto real = next<int (*)(int, const char*, int, int)>("faccessat");
    return how != F_OK && refused(dirfd, path) ? refuse() : real(dirfd, path, how, flags);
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
