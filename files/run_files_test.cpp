// The run-file layer on real files: the output written beside the old file
// and put in its place only when kept, the whole-file reads and writes of
// the in-memory converters on pipes, full devices and read-only files.
#include "files/run_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;
using test_support::temp_dir;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

unsigned current_umask() {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

bool write_all(files::output_file& out, const std::string& text) {
    return ::write(out.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// ---- replacing the output ----

TEST(OutputFile, NewFileAppearsOnlyWhenKept) {
    temp_dir dir;
    const std::string name = (dir / "NEW.VMR").string();
    files::output_file out;
    ASSERT_TRUE(files::open_output(out, name));
    // Written beside it, under a name a user recognises: ".NEW.VMR." and six characters.
    ASSERT_FALSE(out.temporary.empty());
    const std::string temporary = fs::path(out.temporary).filename().string();
    EXPECT_EQ(temporary.substr(0, 9), ".NEW.VMR.");
    EXPECT_EQ(temporary.size(), 15u);
    EXPECT_EQ(fs::path(out.temporary).parent_path(), dir.path);
    EXPECT_EQ(mode_of(out.temporary), 0666u & ~current_umask());
    EXPECT_FALSE(fs::exists(name));
    ASSERT_TRUE(write_all(out, "new"));
    ASSERT_TRUE(files::keep_output(out));
    EXPECT_EQ(test_support::read_text(name), "new");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"NEW.VMR"});
}

TEST(OutputFile, DiscardLeavesTheOldFileAsItWas) {
    temp_dir dir;
    const std::string name = (dir / "OLD.VMR").string();
    test_support::write_text(name, "last year");
    files::output_file out;
    ASSERT_TRUE(files::open_output(out, name));
    ASSERT_TRUE(write_all(out, "this year, half"));
    files::discard_output(out);
    EXPECT_EQ(test_support::read_text(name), "last year");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OLD.VMR"});

    // And nothing of a new name is created at all.
    ASSERT_TRUE(files::open_output(out, (dir / "NONE.VMR").string()));
    files::discard_output(out);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OLD.VMR"});
}

TEST(OutputFile, ReplacedFileKeepsItsMode) {
    for (const unsigned mode : {0600u, 0640u, 0664u, 0755u}) {
        temp_dir dir;
        const std::string name = (dir / "M.WK1").string();
        test_support::write_text(name, "old");
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        files::output_file out;
        ASSERT_TRUE(files::open_output(out, name));
        EXPECT_EQ(mode_of(out.temporary), mode);
        ASSERT_TRUE(write_all(out, "new"));
        ASSERT_TRUE(files::keep_output(out));
        EXPECT_EQ(mode_of(name), mode) << std::oct << mode;
        EXPECT_EQ(test_support::read_text(name), "new");
    }
}

TEST(OutputFile, LinkStaysALinkAndItsFileIsReplaced) {
    temp_dir dir;
    fs::create_directory(dir / "real");
    test_support::write_text(dir / "real" / "S.VMR", "old");
    fs::create_symlink("real/S.VMR", dir / "S.VMR");
    files::output_file out;
    ASSERT_TRUE(files::open_output(out, (dir / "S.VMR").string()));
    EXPECT_EQ(fs::canonical(fs::path(out.temporary).parent_path()), fs::canonical(dir / "real"));
    ASSERT_TRUE(write_all(out, "new"));
    ASSERT_TRUE(files::keep_output(out));
    EXPECT_TRUE(fs::is_symlink(dir / "S.VMR"));
    EXPECT_EQ(test_support::read_text(dir / "real" / "S.VMR"), "new");
    EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"S.VMR"});
}

TEST(OutputFile, LongNameGetsAShortenedTemporaryName) {
    temp_dir dir;
    const std::string long_name(250, 'L');
    files::output_file out;
    ASSERT_TRUE(files::open_output(out, (dir / long_name).string()));
    EXPECT_LE(fs::path(out.temporary).filename().string().size(), 255u);
    ASSERT_TRUE(write_all(out, "x"));
    ASSERT_TRUE(files::keep_output(out));
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{long_name});
}

TEST(OutputFile, WhatCannotBeWrittenIsRefused) {
    temp_dir dir;
    files::output_file out;
    errno = 0;
    EXPECT_FALSE(files::open_output(out, (dir / "no" / "such" / "X.VMR").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(files::open_output(out, dir.path.string()));  // a folder
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{});
}

// A file the run could not have written is not replaced by a rename either,
// nor is one in a folder it cannot write. Run as an ordinary user (root
// drops to "nobody" in a child for it: permissions do not bind root).
TEST(OutputFile, FilesThatCouldNotBeWrittenAreRefused) {
    temp_dir dir;
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    test_support::write_text(dir / "open" / "RO.VMR", "kept");
    fs::permissions(dir / "open" / "RO.VMR", fs::perms(0444));
    fs::create_directory(dir / "closed");
    test_support::write_text(dir / "closed" / "RW.VMR", "kept");
    fs::permissions(dir / "closed" / "RW.VMR", fs::perms(0666));
    fs::permissions(dir / "closed", fs::perms(0555));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        int code = 0;
        for (const char* name : {"open/RO.VMR", "closed/RW.VMR", "closed/NEW.VMR"}) {
            files::output_file out;
            ++code;
            if (files::open_output(out, (dir / name).string())) ::_exit(10 + code);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11, 12, 13: the name that was opened";
    EXPECT_EQ(test_support::read_text(dir / "open" / "RO.VMR"), "kept");
    EXPECT_EQ(test_support::read_text(dir / "closed" / "RW.VMR"), "kept");
    EXPECT_EQ(names_in(dir / "open"), std::set<std::string>{"RO.VMR"});
    EXPECT_EQ(names_in(dir / "closed"), std::set<std::string>{"RW.VMR"});
    fs::permissions(dir / "closed", fs::perms::owner_all);
}

TEST(OutputFile, DevicesAndFifosAreWrittenDirectly) {
    files::output_file out;
    ASSERT_TRUE(files::open_output(out, "/dev/null"));
    EXPECT_TRUE(out.temporary.empty());
    ASSERT_TRUE(write_all(out, "gone"));
    EXPECT_TRUE(files::keep_output(out));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO: whoever reads it gets the bytes; it stays a FIFO.
    temp_dir dir;
    const fs::path fifo = dir / "PIPE.VMR";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[64];
        const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
        if (n > 0 && ::write(result[1], buffer, static_cast<std::size_t>(n)) != n) ::_exit(2);
        ::_exit(0);
    }
    ::close(result[1]);
    ASSERT_TRUE(files::open_output(out, fifo.string()));
    EXPECT_TRUE(out.temporary.empty());
    ASSERT_TRUE(write_all(out, "through"));
    EXPECT_TRUE(files::keep_output(out));
    char got[64] = {};
    EXPECT_EQ(::read(result[0], got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(result[0]);
    ::waitpid(reader, nullptr, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"PIPE.VMR"});
}

// ---- the sink whose full blocks a thread writes ----

// Bytes of a pattern no two blocks share, so that a block written twice,
// out of order or not at all shows.
bytes patterned(std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
    return b;
}

// Written in pieces of every kind (small ones, room claimed in place, one
// larger than a block) and patched at the start at the end, as the streaming
// converters write: the file holds the sink's bytes, whatever number of
// blocks the thread wrote.
TEST(OutputSink, WhatTheThreadWritesIsTheSinksBytes) {
    struct sizes {
        const char* what;
        std::size_t small_pieces;  // 100-byte pieces
        std::size_t large_piece;   // one piece written at once after them
    };
    for (const sizes& c : {sizes{"nothing", 0, 0}, sizes{"less than a block", 30, 0},
                           sizes{"blocks and a part", 9000, 0}, sizes{"a piece larger than a block", 2500, 700000},
                           sizes{"many blocks", 40000, 300}}) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string name = (dir / "OUT.VMR").string();
        test_support::write_text(name, "old");
        files::output_file out;
        ASSERT_TRUE(files::open_output_stream(out, name));
        formats::byte_sink sink = files::sink_to_output(out);
        const bytes all = patterned(c.small_pieces * 100 + c.large_piece);
        for (std::size_t i = 0; i < c.small_pieces; ++i) {
            const formats::bytes_view piece(all.data() + 100 * i, 100);
            if (i % 2 == 0) {
                formats::sink_write(sink, piece);
            } else {
                std::uint8_t* at = formats::sink_claim(sink, piece.size());
                ASSERT_NE(at, nullptr);
                std::memcpy(at, piece.data(), piece.size());
            }
        }
        formats::sink_write(sink, formats::bytes_view(all).subspan(c.small_pieces * 100));
        bytes expected = all;
        if (all.size() >= 4) {
            const std::array<std::uint8_t, 4> words{0xDE, 0xAD, 0xBE, 0xEF};
            formats::sink_patch(sink, 0, words);
            std::copy(words.begin(), words.end(), expected.begin());
        }
        ASSERT_TRUE(formats::sink_finish(sink));
        ASSERT_TRUE(files::keep_output(out));
        EXPECT_EQ(sink.written, all.size());
        EXPECT_TRUE(test_support::read_file(name) == expected);
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OUT.VMR"});
    }
}

// A run abandoned while the thread writes: the thread is ended before the
// file is closed, and the old file stays as it was.
TEST(OutputSink, DiscardWhileTheThreadWritesLeavesTheOldFile) {
    temp_dir dir;
    const std::string name = (dir / "OUT.VMR").string();
    test_support::write_text(name, "last year");
    files::output_file out;
    ASSERT_TRUE(files::open_output_stream(out, name));
    formats::byte_sink sink = files::sink_to_output(out);
    const bytes all = patterned(5'000'000);
    formats::sink_write(sink, formats::bytes_view(all).first(10));
    for (std::size_t at = 10; at + 4096 <= all.size(); at += 4096)
        formats::sink_write(sink, formats::bytes_view(all).subspan(at, 4096));
    files::discard_output(out);
    EXPECT_EQ(test_support::read_text(name), "last year");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OUT.VMR"});
}

// Standard output named by the system's own name is written where it goes,
// even when that is a regular file: the shell opened it, not the run.
TEST(OutputFile, StandardOutputByNameIsWrittenDirectly) {
    temp_dir dir;
    const fs::path redirected = dir / "redirected.vmr";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(redirected.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        if (fd < 0 || ::write(fd, "head ", 5) != 5 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(3);
        for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
            files::output_file out;
            if (!files::open_output(out, name) || !out.temporary.empty()) ::_exit(4);
            if (!write_all(out, "x") || !files::keep_output(out)) ::_exit(5);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"redirected.vmr"});
}

TEST(OutputFile, StreamIsClosedBeforeTheRename) {
    temp_dir dir;
    const std::string name = (dir / "S.WK1").string();
    test_support::write_text(name, "old");
    files::output_file out;
    ASSERT_TRUE(files::open_output_stream(out, name));
    ASSERT_NE(out.stream, nullptr);
    ASSERT_EQ(std::fputs("buffered, not yet written", out.stream), 1);
    EXPECT_EQ(test_support::read_text(name), "old");
    ASSERT_TRUE(files::keep_output(out));
    EXPECT_EQ(test_support::read_text(name), "buffered, not yet written");
}

// A stopping signal removes the temporary file and ends the process by the
// signal itself; an ignored signal stays ignored.
TEST(OutputFile, StoppingSignalRemovesTheTemporaryFile) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        const std::string name = (dir / "SIG.VMR").string();
        test_support::write_text(name, "old");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(signal_number, SIG_DFL);
            files::output_file out;
            if (!files::open_output(out, name) || !write_all(out, "half")) ::_exit(3);
            ::raise(signal_number);
            ::_exit(4);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"SIG.VMR"}) << signal_number;
        EXPECT_EQ(test_support::read_text(name), "old");
    }
    temp_dir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        files::output_file out;
        if (!files::open_output(out, (dir / "N.VMR").string())) ::_exit(3);
        ::raise(SIGHUP);
        ::_exit(files::keep_output(out) ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"N.VMR"});
}

// Many threads writing at once, one temporary file each: one stopping
// signal removes every one of them.
TEST(OutputFile, StoppingSignalRemovesTheTemporaryFileOfEveryThread) {
    temp_dir dir;
    constexpr int writers = 6;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGTERM, SIG_DFL);
        std::vector<files::output_file> outs(writers);
        std::vector<std::thread> threads;
        std::vector<char> opened(writers, 0);
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&, i] {
                opened[static_cast<std::size_t>(i)] =
                    files::open_output(outs[static_cast<std::size_t>(i)], (dir / ("T" + std::to_string(i))).string()) &&
                    write_all(outs[static_cast<std::size_t>(i)], "part");
            });
        for (auto& t : threads) t.join();
        for (char o : opened)
            if (!o) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{});
}

// Threads that make temporary files one after the other, as fast as they
// can, while the signal comes: whatever each was doing, nothing is left.
TEST(OutputFile, StoppingSignalLeavesNoTemporaryFileOfThreadsAtWork) {
    for (int run = 0; run < 20; ++run) {
        temp_dir dir;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            for (int i = 0; i < 8; ++i)
                std::thread([&dir, i] {
                    const std::string name = (dir / ("T" + std::to_string(i))).string();
                    for (;;) {
                        files::output_file out;
                        if (files::open_output(out, name)) files::discard_output(out);
                    }
                }).detach();
            for (;;) ::pause();
        }
        ::usleep(20000 + 1000 * run);
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{}) << "run " << run;
    }
}

// ---- the temporary files' names ----

struct temporary_name_case {
    const char* what;
    std::string name;
    bool temporary;
};

void PrintTo(const temporary_name_case& c, std::ostream* os) { *os << c.what; }

class TemporaryName : public testing::TestWithParam<temporary_name_case> {};

TEST_P(TemporaryName, IsToldByItsForm) { EXPECT_EQ(files::is_temporary_name(GetParam().name), GetParam().temporary); }

INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryName,
    testing::Values(temporary_name_case{"OfAnOutput", ".BUDGET.VMR.x3Zq9a", true},
                    temporary_name_case{"ShortestName", ".A.000000", true},
                    temporary_name_case{"NoName", "..x3Zq9a", false},
                    temporary_name_case{"NotHidden", "BUDGET.VMR.x3Zq9a", false},
                    temporary_name_case{"SuffixTooShort", ".BUDGET.VMR.x3Zq9", false},
                    temporary_name_case{"SuffixTooLong", ".BUDGET.VMR.x3Zq9ab", false},
                    temporary_name_case{"NotALetterInTheSuffix", ".BUDGET.VMR.x3Z-9a", false},
                    temporary_name_case{"NoDotBeforeTheSuffix", ".BUDGET_x3Zq9a", false}),
    test_support::case_name{});

TEST(TemporaryName, EveryTemporaryFileHasTheForm) {
    temp_dir dir;
    // A name as long as a name may be gets its own name cut in its temporary file's.
    for (const std::string& base : {std::string("A"), std::string("BUDGET.VMR"), std::string(250, 'n')}) {
        files::output_file out;
        ASSERT_TRUE(files::open_output(out, (dir / base).string()));
        EXPECT_TRUE(files::is_temporary_name(fs::path(out.temporary).filename().string())) << out.temporary;
        files::discard_output(out);
    }
}

// ---- a whole file put under its own name ----

struct place_case {
    const char* what;
    const char* there;  // what has the name already: "", "file", "link", "dangling link", "folder"
    files::existing_file existing;
    int error;
};

void PrintTo(const place_case& c, std::ostream* os) { *os << c.what; }

class PlacedFile : public testing::TestWithParam<place_case> {};

TEST_P(PlacedFile, TakesTheNameItselfOrLeavesWhatIsThere) {
    const place_case& k = GetParam();
    temp_dir dir;
    fs::create_directories(dir / "elsewhere");
    test_support::write_text(dir / "elsewhere/TARGET", "theirs");
    const fs::path name = dir / "in" / "A.VMR";
    fs::create_directories(name.parent_path());
    const std::string there = k.there;
    if (there == "file") test_support::write_text(name, "old");
    if (there == "link") fs::create_symlink(dir / "elsewhere/TARGET", name);
    if (there == "dangling link") fs::create_symlink(dir / "elsewhere/NEW", name);
    if (there == "folder") fs::create_directories(name);
    const bytes content = patterned(70000);
    EXPECT_EQ(files::place_whole_file(name.string(), content, k.existing), k.error);
    EXPECT_EQ(test_support::read_text(dir / "elsewhere/TARGET"), "theirs") << "a link was followed";
    EXPECT_FALSE(fs::exists(dir / "elsewhere/NEW")) << "a link was followed";
    EXPECT_EQ(names_in(dir / "in"), std::set<std::string>{"A.VMR"}) << "a temporary file is left";
    if (k.error == 0) {
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_TRUE(test_support::read_file(name) == content);
        EXPECT_EQ(mode_of(name), 0666u & ~current_umask());
    } else if (there == "file") {
        EXPECT_EQ(test_support::read_text(name), "old");
    } else if (there != "folder") {
        EXPECT_TRUE(fs::is_symlink(name));
    }
}

using files::existing_file;

INSTANTIATE_TEST_SUITE_P(
    Names, PlacedFile,
    testing::Values(place_case{"NewName", "", existing_file::kept, 0},
                    place_case{"FileKept", "file", existing_file::kept, EEXIST},
                    place_case{"LinkKept", "link", existing_file::kept, EEXIST},
                    place_case{"DanglingLinkKept", "dangling link", existing_file::kept, EEXIST},
                    place_case{"FolderKept", "folder", existing_file::kept, EEXIST},
                    place_case{"NewNameReplacing", "", existing_file::replaced, 0},
                    place_case{"FileReplaced", "file", existing_file::replaced, 0},
                    place_case{"LinkReplacedNotFollowed", "link", existing_file::replaced, 0},
                    place_case{"DanglingLinkReplaced", "dangling link", existing_file::replaced, 0},
                    place_case{"FolderIsNotReplaced", "folder", existing_file::replaced, EISDIR}),
    test_support::case_name{});

TEST(PlacedFile, AMissingFolderIsTheSystemsError) {
    temp_dir dir;
    EXPECT_EQ(files::place_whole_file((dir / "no/A.VMR").string(), patterned(10), files::existing_file::kept), ENOENT);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{});
}

// ---- the log ----

struct log_case {
    const char* what;
    void (*make)(const fs::path& log, const fs::path& elsewhere);
    int error;  // 0: appended
};

void PrintTo(const log_case& c, std::ostream* os) { *os << c.what; }

class LogFile : public testing::TestWithParam<log_case> {};

TEST_P(LogFile, IsAppendedToOnlyWhenARegularFile) {
    const log_case& k = GetParam();
    temp_dir dir;
    fs::create_directories(dir / "elsewhere");
    test_support::write_text(dir / "elsewhere/.profile", "#\n");
    const fs::path log = dir / "WKS2VMR.ERR";
    if (k.make) k.make(log, dir / "elsewhere");
    errno = 0;
    EXPECT_EQ(files::append_log_entry(log.string(), "\nA:\nNo errors."), k.error == 0);
    if (k.error != 0) {
        EXPECT_EQ(errno, k.error);
    }
    EXPECT_EQ(test_support::read_text(dir / "elsewhere/.profile"), "#\n");
    EXPECT_EQ(names_in(dir / "elsewhere"), std::set<std::string>{".profile"});
    if (k.error == 0) {
        EXPECT_TRUE(test_support::read_text(log).ends_with("\r\nA:\r\nNo errors.")) << test_support::read_text(log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogFile,
    testing::Values(
        log_case{"New", nullptr, 0},
        log_case{"Existing", [](const fs::path& log, const fs::path&) { test_support::write_text(log, "old"); }, 0},
        log_case{"LinkToAFile",
                 [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere / ".profile", log); },
                 ELOOP},
        log_case{"LinkToNothing",
                 [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "new", log); },
                 ELOOP},
        log_case{"Folder", [](const fs::path& log, const fs::path&) { fs::create_directories(log); }, EISDIR},
        log_case{"FifoWithoutReader", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); },
                 ENXIO},
        log_case{"Device", [](const fs::path& log, const fs::path&) { fs::create_symlink("/dev/null", log); }, ELOOP}),
    test_support::case_name{});

// A FIFO that someone reads is still no log: nothing is written to it.
TEST(LogFile, AFifoWithAReaderGetsNothing) {
    temp_dir dir;
    const fs::path log = dir / "WKS2VMR.ERR";
    ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    errno = 0;
    EXPECT_FALSE(files::append_log_entry(log.string(), "\nA:\nNo errors."));
    EXPECT_EQ(errno, EINVAL);
    char c = 0;
    EXPECT_LE(::read(reader, &c, 1), 0);
    ::close(reader);
}

// ---- whole files of the in-memory converters ----

// Feeds `size` bytes into a pipe from a child process, makes the pipe the
// standard input while `read` runs, and returns what it returns.
template <typename Read>
auto read_from_pipe(std::size_t size, Read read) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::vector<char> data(size, 'p');
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fds[1], data.data() + done, std::min<std::size_t>(size - done, 4096));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    const auto result = read();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return result;
}

int read_from_pipe(std::size_t size, std::size_t& got) {
    std::vector<formats::byte> image(65535);
    return read_from_pipe(size, [&] { return files::read_image_file("", image, got); });
}

TEST(ImageFiles, PipeOfOneByteMoreThanTheImageIsTooLong) {
    std::size_t got = 0;
    EXPECT_EQ(read_from_pipe(65535, got), formats::image_ok);
    EXPECT_EQ(got, 65535u);
    EXPECT_EQ(read_from_pipe(65536, got), formats::image_input_too_long);
    EXPECT_EQ(read_from_pipe(10, got), formats::image_ok);
    EXPECT_EQ(got, 10u);
}

TEST(ImageFiles, RegularFileSizes) {
    temp_dir dir;
    std::vector<formats::byte> image(65535);
    std::size_t got = 0;
    test_support::write_file(dir / "A", bytes(65535, 1));
    EXPECT_EQ(files::read_image_file((dir / "A").string(), image, got), formats::image_ok);
    EXPECT_EQ(got, 65535u);
    test_support::write_file(dir / "B", bytes(65536, 1));
    EXPECT_EQ(files::read_image_file((dir / "B").string(), image, got), formats::image_input_too_long);
    EXPECT_EQ(files::read_image_file((dir / "missing").string(), image, got), ENOENT);
    // A folder opens but cannot be read: the error's number.
    EXPECT_EQ(files::read_image_file(dir.path.string(), image, got), EISDIR);
}

TEST(ImageFiles, FullDeviceIsAFailedWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const bytes file(100, 7);
    EXPECT_EQ(files::write_image_file("/dev/full", file), formats::image_write_failed);
}

TEST(ImageFiles, WrittenWholeOverTheOldFileOrNotAtAll) {
    if (test_support::rerun_under_fault_library()) return;
    temp_dir dir;
    const std::string name = (dir / "OUT.PRN").string();
    test_support::write_text(name, "old");
    EXPECT_EQ(files::write_image_file(name, bytes{1, 2, 3, 4}), formats::image_ok);
    EXPECT_EQ(test_support::read_file(name), (bytes{1, 2, 3, 4}));
    EXPECT_EQ(files::write_image_file((dir / "no" / "OUT.PRN").string(), bytes{1}), formats::image_cannot_create);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OUT.PRN"});

    {
        const test_support::refused_path read_only(name, fs::perms(0444));
        EXPECT_EQ(files::write_image_file(name, bytes{9}), formats::image_cannot_create);
    }
    EXPECT_EQ(test_support::read_file(name), (bytes{1, 2, 3, 4}));
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"OUT.PRN"});
}

// ---- whole files for the tools ----

struct whole_case {
    const char* what;
    std::size_t size;   // of the file
    std::size_t limit;
    files::whole_file_status status;
};

class WholeFile : public ::testing::TestWithParam<whole_case> {};

// Regular files and pipes alike: every byte up to the limit, and one byte
// more is too large, whether the file tells its size first or a pipe
// delivers it.
TEST_P(WholeFile, ReadsEveryByteUpToTheLimit) {
    const whole_case& c = GetParam();
    temp_dir dir;
    const bytes content = patterned(c.size);
    test_support::write_file(dir / "IN", content);
    const files::whole_file from_file = files::read_whole_file((dir / "IN").string(), c.limit);
    EXPECT_EQ(from_file.status, c.status);
    EXPECT_EQ(from_file.error, 0);
    if (c.status == files::whole_file_status::read) {
        EXPECT_TRUE(from_file.bytes == content);
    }
    for (const char* standard : {"", "-"}) {
        SCOPED_TRACE(std::string("standard input as \"") + standard + "\"");
        const files::whole_file piped =
            read_from_pipe(c.size, [&] { return files::read_whole_file(standard, c.limit); });
        EXPECT_EQ(piped.status, c.status);
        if (c.status == files::whole_file_status::read) {
            EXPECT_TRUE(piped.bytes == bytes(c.size, 'p'));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeFile,
    ::testing::Values(whole_case{"empty", 0, 100, files::whole_file_status::read},
                      whole_case{"empty_with_no_room", 0, 0, files::whole_file_status::read},
                      whole_case{"one_byte_over_nothing", 1, 0, files::whole_file_status::too_large},
                      whole_case{"small", 1000, 65535, files::whole_file_status::read},
                      whole_case{"at_the_limit", 65535, 65535, files::whole_file_status::read},
                      whole_case{"one_past_the_limit", 65536, 65535, files::whole_file_status::too_large},
                      whole_case{"more_than_a_step", (std::size_t{3} << 20) + 5, std::size_t{64} << 20,
                                 files::whole_file_status::read},
                      whole_case{"far_past_the_limit", (std::size_t{3} << 20) + 5, std::size_t{1} << 20,
                                 files::whole_file_status::too_large},
                      whole_case{"no_limit", 70000, std::numeric_limits<std::size_t>::max(),
                                 files::whole_file_status::read}),
    [](const ::testing::TestParamInfo<whole_case>& param_info) { return std::string(param_info.param.what); });

TEST(WholeFile, WhatCannotBeReadGivesTheSystemsError) {
    temp_dir dir;
    const files::whole_file missing = files::read_whole_file((dir / "missing").string(), 100);
    EXPECT_EQ(missing.status, files::whole_file_status::failed);
    EXPECT_EQ(missing.error, ENOENT);
    const files::whole_file folder = files::read_whole_file(dir.path.string(), 100);
    EXPECT_EQ(folder.status, files::whole_file_status::failed);
    EXPECT_EQ(folder.error, EISDIR);
    EXPECT_TRUE(folder.bytes.empty());
}

// A tool reading a tree someone else made: only regular files, none through
// a link when it asks so, no FIFO waited for; one buffer for file after file.
TEST(WholeFile, RulesRefuseLinksAndWhatIsNoRegularFile) {
    temp_dir dir;
    test_support::write_text(dir / "big", std::string(5000, 'b'));
    test_support::write_text(dir / "small", "s");
    fs::create_symlink(dir / "big", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    files::read_rules strict;
    strict.regular_only = true;
    strict.follow_link = false;
    strict.standard_input = false;
    files::whole_file r;
    files::read_whole_file((dir / "big").string(), 100000, strict, r);
    ASSERT_EQ(r.status, files::whole_file_status::read);
    EXPECT_EQ(r.bytes.size(), 5000u);
    files::file_identity big;
    ASSERT_TRUE(files::identify_file((dir / "link").string(), big));
    EXPECT_EQ(r.identity, big);
    const auto* buffer = r.bytes.data();
    files::read_whole_file((dir / "small").string(), 100000, strict, r);
    ASSERT_EQ(r.status, files::whole_file_status::read);
    EXPECT_EQ(r.bytes.size(), 1u);
    EXPECT_EQ(r.bytes.data(), buffer) << "the buffer was not reused";
    EXPECT_NE(r.identity, big);
    struct refused {
        const char* name;
        int error;
    };
    for (const refused& k : {refused{"link", ELOOP}, refused{"fifo", EINVAL}, refused{".", EISDIR}, refused{"-", ENOENT}}) {
        files::read_whole_file((dir / k.name).string(), 100000, strict, r);
        EXPECT_EQ(r.status, files::whole_file_status::failed) << k.name;
        EXPECT_EQ(r.error, k.error) << k.name;
        EXPECT_TRUE(r.bytes.empty()) << k.name;
    }
    files::read_whole_file((dir / "link").string(), 100000, files::read_rules{}, r);
    EXPECT_EQ(r.status, files::whole_file_status::read) << "a link is followed by default";
    EXPECT_EQ(files::read_file_start((dir / "big").string(), 3).bytes, (bytes{'b', 'b', 'b'}));
    EXPECT_EQ(files::read_file_start((dir / "small").string(), 3).bytes, (bytes{'s'}));
    EXPECT_EQ(files::read_file_start((dir / "fifo").string(), 3).error, EINVAL);
}

// A file of the system tells a size of 0 and holds more: it is read to its
// end, not to the size it told.
TEST(WholeFile, AFileLargerThanItsToldSizeIsReadToItsEnd) {
    const char* name = "/proc/self/maps";
    if (!fs::exists(name)) GTEST_SKIP() << "no " << name;
    const files::whole_file r = files::read_whole_file(name, std::size_t{16} << 20);
    ASSERT_EQ(r.status, files::whole_file_status::read);
    ASSERT_GT(r.bytes.size(), 0u);
    EXPECT_EQ(r.bytes.back(), '\n');
    EXPECT_EQ(files::read_whole_file(name, 10).status, files::whole_file_status::too_large);
}

// ---- whole outputs for the tools ----

// An arbitrary buffer, larger than one write may take at once on some
// systems' pipes and devices, replaces the old file only when all of it was
// written; a failure leaves the old file and no temporary one.
TEST(WholeOutput, ReplacesTheOldFileOnlyWhenEveryByteIsWritten) {
    temp_dir dir;
    const std::string name = (dir / "BOOK.XLSX").string();
    test_support::write_text(name, "old");
    const bytes big = patterned((std::size_t{5} << 20) + 3);
    EXPECT_EQ(files::write_whole_output(name, big), 0);
    EXPECT_TRUE(test_support::read_file(name) == big);
    EXPECT_EQ(files::write_whole_output(name, bytes{}), 0);
    EXPECT_TRUE(test_support::read_file(name).empty());
    EXPECT_EQ(files::write_whole_output((dir / "no" / "BOOK.XLSX").string(), big), ENOENT);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"BOOK.XLSX"});
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(files::write_whole_output("/dev/full", big), ENOSPC);
    }
}

// A streaming writer of another format (a zip writer) writes through the
// descriptor in pieces and goes back to fill in what it learns at the end;
// the old file stays until keep_output, and stays for good when the writer
// gives up.
TEST(WholeOutput, AStreamingWriterWritesThroughTheDescriptor) {
    temp_dir dir;
    const std::string name = (dir / "BOOK.ZIP").string();
    test_support::write_text(name, "old");
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "given up");
        files::output_file out;
        ASSERT_TRUE(files::open_output(out, name));
        ASSERT_TRUE(write_all(out, "PK??"));
        ASSERT_TRUE(write_all(out, std::string(100000, 'z')));
        ASSERT_EQ(::pwrite(out.fd, "\x03\x04", 2, 2), 2);  // the header, filled in at the end
        EXPECT_EQ(test_support::read_text(name), "old");
        if (!kept) {
            files::discard_output(out);
            EXPECT_EQ(test_support::read_text(name), "old");
            continue;
        }
        ASSERT_TRUE(files::keep_output(out));
        EXPECT_EQ(test_support::read_text(name), "PK\x03\x04" + std::string(100000, 'z'));
    }
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"BOOK.ZIP"});
}

// A write of the thread that fails is the sink's failure: the finish says
// so, whether the failure came in the thread or in the last block.
TEST(OutputSink, AFailedWriteOfTheThreadFailsTheSink) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const std::size_t size : {std::size_t{10}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        files::output_file out;
        ASSERT_TRUE(files::open_output_stream(out, "/dev/full"));
        formats::byte_sink sink = files::sink_to_output(out);
        const bytes all = patterned(size);
        for (std::size_t at = 0; at < all.size(); at += 1000)
            formats::sink_write(sink, formats::bytes_view(all).subspan(at, std::min<std::size_t>(1000, all.size() - at)));
        EXPECT_FALSE(formats::sink_finish(sink));
        files::discard_output(out);
    }
}

}  // namespace
