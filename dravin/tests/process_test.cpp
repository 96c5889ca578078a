// dravin run as a process: files, standard input and output, exit codes.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "dravin_test_support.hpp"

namespace {

using dravin_test::bytes;
using test_support::from_hex;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::temp_dir;
using test_support::write_file;
namespace fs = std::filesystem;

bytes empty_sheet() { return bytes(formats::pryne::empty_sheet.begin(), formats::pryne::empty_sheet.end()); }

bytes sample_sheet() {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_set_text(b, 6, "six");
    test_support::pryne_add_label(b, 1, 1, "Budget");
    test_support::pryne_add_number(b, 2, 1, "12.5", 0x02, 0x00);
    test_support::pryne_add_formula(b, 3, 1, from_hex("80 00 02 01 00 93 32"));
    test_support::pryne_add_link(b, 4, 1, 7, 2, "BUDGET");
    return test_support::pryne_file_bytes(b);
}

std::string as_text(const bytes& b) { return std::string(b.begin(), b.end()); }
bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

const bytes& sample_vemra() {
    static const bytes v = dravin_test::convert(sample_sheet()).file;
    return v;
}

TEST(DravinProcess, ConvertsAFileSilently) {
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    auto r = run_program(program_path("dravin"), {"IN", "OUT.VMR"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(sample_vemra().empty());
    EXPECT_EQ(read_file(d / "OUT.VMR"), sample_vemra());
}

TEST(DravinProcess, NamesAreUsedAsTheyStand) {
    temp_dir d;
    write_file(d / "in.pry", sample_sheet());
    auto r = run_program(program_path("dravin"), {"in.pry", "back", "ignored"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(d / "back"));
    EXPECT_FALSE(fs::exists(d / "back.VMR"));
    EXPECT_FALSE(fs::exists(d / "ignored"));
}

TEST(DravinProcess, ReplacesAnExistingOutputWhole) {
    temp_dir d;
    write_file(d / "IN", empty_sheet());
    write_file(d / "OUT", bytes(5000, 0x55));
    auto r = run_program(program_path("dravin"), {"IN", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT").size(), 873u);
}

// Nothing to convert is not a success: the error's number is the exit code,
// and no output is created or touched.
TEST(DravinProcess, MissingInputGivesTheErrorNumberAndNoOutput) {
    temp_dir d;
    auto r = run_program(program_path("dravin"), {"NOFILE", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, ENOENT);
    EXPECT_FALSE(fs::exists(d / "OUT"));
    EXPECT_EQ(r.out + r.err, "");
    write_file(d / "KEEP", {'k'});
    EXPECT_EQ(run_program(program_path("dravin"), {"NOFILE", "KEEP"}, d.path).exit_code, ENOENT);
    EXPECT_EQ(read_file(d / "KEEP"), (test_support::bytes{'k'}));
}

TEST(DravinProcess, ReadOnlyInputIsConverted) {
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    fs::permissions(d / "IN", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto r = run_program(program_path("dravin"), {"IN", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT"), sample_vemra());
}

// Failures before the output is created leave a file of the output name as it was.
struct refused_case {
    const char* what;
    bytes input;
    int status;
};

// Cases show as their description in test output.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.what; }

class DravinRefused : public ::testing::TestWithParam<refused_case> {};

TEST_P(DravinRefused, LeavesTheOutputUntouched) {
    temp_dir d;
    write_file(d / "IN", GetParam().input);
    write_file(d / "OUT", as_bytes("keep me"));
    auto r = run_program(program_path("dravin"), {"IN", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, GetParam().status);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(as_text(read_file(d / "OUT")), "keep me");
    auto r2 = run_program(program_path("dravin"), {"IN", "NEW"}, d.path);
    EXPECT_EQ(r2.exit_code, GetParam().status);
    EXPECT_FALSE(fs::exists(d / "NEW"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DravinRefused,
    ::testing::Values(
        refused_case{"too_long", [] { bytes f = empty_sheet(); f.resize(65536, 0); return f; }(), 128},
        refused_case{"other_case", [] {
                         bytes f = empty_sheet();
                         std::string id = "PRYNE SPREADSHEET";
                         std::copy(id.begin(), id.end(), f.begin() + 2);
                         return f;
                     }(), 129},
        refused_case{"short", [] { bytes f = empty_sheet(); f.resize(18); return f; }(), 129},
        refused_case{"damaged", [] { bytes f = empty_sheet(); f.resize(150); return f; }(), 133},
        // Shorter than the fixed head, with every section at zero bytes inside
        // what was read: damaged all the same.
        refused_case{"short_head", [] {
                         bytes f = empty_sheet();
                         f.resize(formats::pryne::head_size - 2);
                         const std::size_t at = 128;
                         std::fill_n(f.begin() + at, formats::pryne::list_record_size + 2, 0);
                         for (unsigned k = 4; k <= 9; ++k)
                             formats::store_be16(&f[formats::pryne::section_slot_offset(k)], static_cast<std::uint16_t>(at));
                         return f;
                     }(), 133},
        refused_case{"oversized", [] {
                         auto b = test_support::make_pryne_sheet();
                         bytes r = from_hex("00 0A 00 01 01 00 00 00 00 0A");
                         for (int i = 0; i < 6000; ++i) test_support::pryne_add_record(b, r);
                         return test_support::pryne_file_bytes(b);
                     }(), 134}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(DravinProcess, FileOf65535BytesIsAccepted) {
    temp_dir d;
    bytes f = empty_sheet();
    f.resize(65535, 0);
    write_file(d / "IN", f);
    auto r = run_program(program_path("dravin"), {"IN", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT").size(), 873u);
}

TEST(DravinProcess, OneArgumentWritesToStandardOutput) {
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    auto r = run_program(program_path("dravin"), {"IN"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(as_bytes(r.out), sample_vemra());
}

TEST(DravinProcess, EmptyNamesMeanStandardInputAndOutput) {
    temp_dir d;
    auto r = run_program(program_path("dravin"), {}, d.path, as_text(sample_sheet()));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(as_bytes(r.out), sample_vemra());
    auto r2 = run_program(program_path("dravin"), {"", "OUT"}, d.path, as_text(sample_sheet()));
    EXPECT_EQ(r2.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT"), sample_vemra());
}

// A pipe has no size to ask: up to 65,536 bytes are read, and the 65,536th
// makes the input too long.
TEST(DravinProcess, PipeOfMoreThan65535BytesIsTooLong) {
    temp_dir d;
    bytes f = empty_sheet();
    f.resize(65535, 0);
    auto ok = run_program(program_path("dravin"), {"", "OUT"}, d.path, as_text(f));
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT").size(), 873u);
    f.push_back(0);
    auto r = run_program(program_path("dravin"), {"", "OUT2"}, d.path, as_text(f));
    EXPECT_EQ(r.exit_code, 128);
    EXPECT_FALSE(fs::exists(d / "OUT2"));
    f.resize(200000, 0);
    auto r3 = run_program(program_path("dravin"), {"", "OUT3"}, d.path, as_text(f));
    EXPECT_EQ(r3.exit_code, 128);
    EXPECT_FALSE(fs::exists(d / "OUT3"));
}

// Standard input that is a regular file is sized like any file.
TEST(DravinProcess, RedirectedStandardInputIsSized) {
    temp_dir d;
    bytes f = empty_sheet();
    f.resize(70000, 0);
    write_file(d / "BIG", f);
    write_file(d / "IN", sample_sheet());
    auto shell = fs::path("/bin/sh");
    std::string dravin = program_path("dravin").string();
    auto big = run_program(shell, {"-c", "'" + dravin + "' '' OUT < BIG"}, d.path);
    EXPECT_EQ(big.exit_code, 128);
    EXPECT_FALSE(fs::exists(d / "OUT"));
    auto ok = run_program(shell, {"-c", "'" + dravin + "' '' OUT < IN"}, d.path);
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(read_file(d / "OUT"), sample_vemra());
}

TEST(DravinProcess, OutputThatCannotBeCreatedIs130) {
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    fs::create_directory(d / "DIR");
    auto r = run_program(program_path("dravin"), {"IN", "NODIR/OUT"}, d.path);
    EXPECT_EQ(r.exit_code, 130);
    auto r2 = run_program(program_path("dravin"), {"IN", "DIR"}, d.path);
    EXPECT_EQ(r2.exit_code, 130);
    EXPECT_EQ(r.out + r.err + r2.out + r2.err, "");
}

TEST(DravinProcess, ReadOnlyOutputIs130) {
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    write_file(d / "OUT", as_bytes("keep"));
    {
        const test_support::refused_path read_only(d / "OUT", fs::perms::owner_read);
        auto r = test_support::run_program_with_environment(program_path("dravin"), {"IN", "OUT"}, d.path,
                                                            read_only.environment());
        EXPECT_EQ(r.exit_code, 130);
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_EQ(as_text(read_file(d / "OUT")), "keep");
}

TEST(DravinProcess, FullDiskIs131) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    temp_dir d;
    write_file(d / "IN", sample_sheet());
    auto r = run_program(program_path("dravin"), {"IN", "/dev/full"}, d.path);
    EXPECT_EQ(r.exit_code, 131);
    EXPECT_EQ(r.out + r.err, "");
}

// An error of the operating system while reading ends the run with its number.
TEST(DravinProcess, ReadErrorGivesItsErrorNumber) {
    temp_dir d;
    fs::create_directory(d / "DIR");
    auto r = run_program(program_path("dravin"), {"DIR", "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, EISDIR);
    EXPECT_FALSE(fs::exists(d / "OUT"));
}

TEST(DravinProcess, InputAndOutputMayBeTheSameFile) {
    temp_dir d;
    write_file(d / "SHEET", sample_sheet());
    auto r = run_program(program_path("dravin"), {"SHEET", "SHEET"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(d / "SHEET"), sample_vemra());
}

}  // namespace
