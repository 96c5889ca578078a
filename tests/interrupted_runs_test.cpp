// Conversions of the large timing sheet stopped by a signal while their
// output is being written. The file of the output name holds last year's
// file or the whole new one, never a part of it. SIGKILL can leave the
// temporary file behind (under its recognisable name); SIGINT, SIGTERM and
// SIGHUP remove it, and the run ends by the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/test_support.hpp"
#include "tests/timing_sheet.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;

struct converter {
    const char* program;
    const char* input;
    const char* output;
};
void PrintTo(const converter& c, std::ostream* os) { *os << c.program; }

constexpr converter converters[] = {
    {"tavik", "BIG.WK1", "BIG.VMR"},
    {"sornel", "BIG.VMR", "BIG.WK1"},
    {"quenby", "BIG.VMR", "BIG.WKS"},
};

struct stop_case {
    const char* name;
    int signal_number;
    int percent;  // how much of the whole output the temporary file holds when the signal is sent
};
void PrintTo(const stop_case& s, std::ostream* os) { *os << s.name; }

constexpr stop_case stops[] = {
    {"kill_when_created", SIGKILL, 0},  {"kill_at_a_quarter", SIGKILL, 25}, {"kill_at_half", SIGKILL, 50},
    {"kill_near_the_end", SIGKILL, 90}, {"term_at_half", SIGTERM, 50},      {"int_at_a_quarter", SIGINT, 25},
    {"hup_near_the_end", SIGHUP, 90},
};

// The timing sheet and what each converter makes of its input, once.
struct big_files {
    bytes lotus, vemra, wk1, wks;
};

const big_files& files() {
    static const big_files f = [] {
        big_files b;
        b.lotus = test_support::timing_sheet();
        test_support::temp_dir dir;
        test_support::write_file(dir / "BIG.WK1", b.lotus);
        auto make = [&](const char* program, const char* in, const char* out) {
            test_support::run_program(test_support::program_path(program), {in, out}, dir.path, {}, 120);
            return test_support::read_file(dir / out);
        };
        b.vemra = make("tavik", "BIG.WK1", "BIG.VMR");
        b.wk1 = make("sornel", "BIG.VMR", "BIG.WK1");
        b.wks = make("quenby", "BIG.VMR", "BIG.WKS");
        return b;
    }();
    return f;
}

const bytes& input_of(const converter& c) { return c.input == std::string("BIG.WK1") ? files().lotus : files().vemra; }
const bytes& output_of(const converter& c) {
    const std::string p = c.program;
    return p == "tavik" ? files().vemra : p == "sornel" ? files().wk1 : files().wks;
}

// The temporary file of `output` in `dir`, if there is one: ".NAME." and a suffix.
std::optional<fs::path> temporary_of(const fs::path& dir, const std::string& output) {
    const std::string prefix = "." + output + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) return e.path();
    }
    return std::nullopt;
}

bool has_exited(int pid) {
    // Not reaped: a zombie counts as ended.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct stopped_run : testing::TestWithParam<std::tuple<converter, stop_case>> {};

TEST_P(stopped_run, LeavesTheOldFileOrTheWholeNewOne) {
    const auto& [c, s] = GetParam();
    const bytes& input = input_of(c);
    const bytes& whole = output_of(c);
    ASSERT_GT(whole.size(), 1000000u);
    const bytes last_year = test_support::from_hex("4F 4C 44");  // "OLD"

    test_support::temp_dir dir;
    test_support::write_file(dir / c.input, input);
    test_support::write_file(dir / c.output, last_year);
    const auto want = whole.size() * static_cast<std::size_t>(s.percent) / 100;

    const int pid = test_support::start_program(test_support::program_path(c.program), {c.input, c.output}, dir.path);
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_exited(pid) && std::chrono::steady_clock::now() < deadline) {
        // The file being written: the temporary one, or the output name
        // itself if the program wrote over it.
        const auto temporary = temporary_of(dir.path, c.output);
        std::error_code ec;
        const auto size = fs::file_size(temporary ? *temporary : dir / c.output, ec);
        if (ec || (!temporary && size == last_year.size()) || size < want) continue;
        ::kill(pid, s.signal_number);
        sent = true;
        break;
    }
    const auto r = test_support::wait_program(pid);

    const bytes now = test_support::read_file(dir / c.output);
    EXPECT_TRUE(now == last_year || now == whole) << "the output name holds " << now.size() << " bytes";
    EXPECT_EQ(test_support::read_file(dir / c.input), input);
    if (!sent || r.signal == 0) {
        // The run ended before the point was seen: then it ended well.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(now, whole);
        EXPECT_FALSE(temporary_of(dir.path, c.output));
        return;
    }
    EXPECT_EQ(r.signal, s.signal_number) << "the run ends by the signal's own action";
    if (s.signal_number != SIGKILL) {
        EXPECT_FALSE(temporary_of(dir.path, c.output)) << "the temporary file outlived the run";
    }
    // Nothing but the input, the old output, the log and (after SIGKILL) the
    // temporary file of the recognisable name.
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string name = e.path().filename().string();
        const bool log = name.size() > 4 && name.substr(name.size() - 4) == ".ERR";
        const bool temporary = name.rfind(std::string(".") + c.output + ".", 0) == 0;
        EXPECT_TRUE(s.signal_number == SIGKILL || !temporary) << name;
        const bool expected = name == c.input || name == c.output || log || temporary;
        EXPECT_TRUE(expected) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(LargeSheet, stopped_run, testing::Combine(testing::ValuesIn(converters), testing::ValuesIn(stops)),
                         [](const testing::TestParamInfo<stopped_run::ParamType>& param_info) {
                             return std::string(std::get<0>(param_info.param).program) + "_" + std::get<1>(param_info.param).name;
                         });

// Over many runs at least some signals must land while the output is being
// written, or the cases above test nothing.
TEST(StoppedRuns, SignalsLandWhileTheOutputIsWritten) {
    const bytes& input = files().lotus;
    int landed = 0;
    for (int attempt = 0; attempt < 10 && landed < 3; ++attempt) {
        test_support::temp_dir dir;
        test_support::write_file(dir / "BIG.WK1", input);
        const int pid = test_support::start_program(test_support::program_path("tavik"), {"BIG.WK1"}, dir.path);
        while (!has_exited(pid)) {
            if (temporary_of(dir.path, "BIG.VMR")) {
                ::kill(pid, SIGTERM);
                break;
            }
        }
        const auto r = test_support::wait_program(pid);
        if (r.signal == SIGTERM) {
            ++landed;
            EXPECT_FALSE(fs::exists(dir / "BIG.VMR"));
            EXPECT_FALSE(temporary_of(dir.path, "BIG.VMR"));
        }
    }
    EXPECT_GE(landed, 3);
}

}  // namespace
