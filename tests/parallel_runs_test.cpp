// Many runs of one Lotus converter started at once in one folder, each on
// its own input: every log entry arrives whole and in one piece, and every
// output is what a run alone makes of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;

constexpr int runs = 64;

struct converter {
    const char* program;
    const char* input_extension;
    const char* output_extension;
    const char* log;
};
void PrintTo(const converter& c, std::ostream* os) { *os << c.program; }

constexpr converter converters[] = {
    {"tavik", ".WK1", ".VMR", "WKS2VMR.ERR"},
    {"sornel", ".VMR", ".WK1", "VMR2WK1.ERR"},
    {"quenby", ".VMR", ".WKS", "VMR2WKS.ERR"},
};

// Worksheet k: its own cells, and for some k a cell in column IU (a logged
// cell error) or cells out of order (the fatal error), so that the entries
// differ in length and kind.
bytes worksheet(int k) {
    bytes w;
    test_support::lotus_bof(w);
    const int rows = 20 + 7 * k;
    for (int row = 0; row < rows; ++row) {
        const auto r = static_cast<std::uint16_t>(row);
        test_support::lotus_label(w, 0, r, "'sheet " + std::to_string(k) + " row " + std::to_string(row));
        test_support::lotus_number(w, 1, r, k * 1000.0 + row / 4.0);
    }
    if (k % 4 == 1) test_support::lotus_label(w, 254, static_cast<std::uint16_t>(rows), "'IU");
    if (k % 8 == 3) test_support::lotus_number(w, 0, 0, 1.0);  // behind the last cell
    test_support::lotus_eof(w);
    return w;
}

std::string name_of(int k, const char* extension) { return "S" + std::to_string(k) + extension; }

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct parallel_runs : testing::TestWithParam<converter> {};

TEST_P(parallel_runs, KeepEveryEntryWholeAndEveryOutputRight) {
    const converter& c = GetParam();
    const auto program = test_support::program_path(c.program);
    test_support::temp_dir alone, together;

    // The inputs, and what each run makes of its input when it runs alone.
    std::vector<std::string> entries;
    std::vector<std::optional<bytes>> outputs(runs);
    for (int k = 0; k < runs; ++k) {
        const std::string in = name_of(k, c.input_extension), out = name_of(k, c.output_extension);
        if (std::string(c.program) == "tavik") {
            test_support::write_file(alone / in, worksheet(k));
        } else {
            // The Vemra file the importer makes of worksheet k; where it
            // makes none, the worksheet itself: not a Vemra file.
            test_support::write_file(alone / "L.WK1", worksheet(k));
            test_support::run_program(test_support::program_path("tavik"), {"L.WK1", in}, alone.path);
            if (!fs::exists(alone / in)) fs::copy_file(alone / "L.WK1", alone / in);
            fs::remove(alone / "WKS2VMR.ERR");
        }
        fs::copy_file(alone / in, together / in);
        const std::size_t before = fs::exists(alone / c.log) ? fs::file_size(alone / c.log) : 0;
        ASSERT_EQ(test_support::run_program(program, {in}, alone.path).exit_code, 0);
        entries.push_back(test_support::read_text(alone / c.log).substr(before));
        if (fs::exists(alone / out)) outputs[static_cast<std::size_t>(k)] = test_support::read_file(alone / out);
    }
    ASSERT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const auto& o) { return !o; }))
        << "some runs end without an output";

    // All at once.
    std::vector<int> pids;
    for (int k = 0; k < runs; ++k) pids.push_back(test_support::start_program(program, {name_of(k, c.input_extension)}, together.path));
    for (int pid : pids) {
        const auto r = test_support::wait_program(pid);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0);
    }

    // The log holds exactly the entries of the runs alone, each in one piece,
    // in any order: cut before every CR LF that begins an entry ("S" starts
    // every input name), a torn entry shows as pieces that are no run's.
    const std::string log = test_support::read_text(together / c.log);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t next = log.find("\r\nS", at + 2);
        if (next == std::string::npos) next = log.size();
        pieces.push_back(log.substr(at, next - at));
        at = next;
    }
    EXPECT_EQ(sorted(pieces), sorted(entries));

    for (int k = 0; k < runs; ++k) {
        const auto out = together / name_of(k, c.output_extension);
        const auto& expected = outputs[static_cast<std::size_t>(k)];
        if (expected) {
            ASSERT_TRUE(fs::exists(out)) << k;
            EXPECT_EQ(test_support::read_file(out), *expected) << k;
        } else {
            EXPECT_FALSE(fs::exists(out)) << k;
        }
    }
    // Inputs, outputs and the log; no temporary file of any run.
    for (const auto& e : fs::directory_iterator(together.path))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path().filename();
}

INSTANTIATE_TEST_SUITE_P(SixtyFourAtOnce, parallel_runs, testing::ValuesIn(converters),
                         [](const testing::TestParamInfo<converter>& param_info) { return std::string(param_info.param.program); });

}  // namespace
