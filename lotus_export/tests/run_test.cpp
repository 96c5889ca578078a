// The run in the process: file names, opening failures, the log entry it
// composes and how the entry is appended.
#include <gtest/gtest.h>

#include "files/run_files.hpp"
#include "formats/run_texts.hpp"

#include <filesystem>

#include "export_test_support.hpp"
#include "lotus_export/file_run.hpp"

namespace export_tests {
namespace {

using test_support::read_file;
using test_support::read_text;
using test_support::temp_dir;
using test_support::write_file;

// The file's own name is cut at its first "."; the folders before it stay
// as they stand, dots and all.
TEST(OutputName, IsTheOwnNameCutAtItsFirstDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"A.VMR", "A.WK1"},         {"A", "A.WK1"},          {"A.B.VMR", "A.WK1"},
        {"../A.VMR", "../A.WK1"},   {"./FARM.VMR", "./FARM.WK1"}, {"..\\A.VMR", "..\\A.WK1"},
        {"dir.d/A.VMR", "dir.d/A.WK1"}, {"q1.dir/SHEET.VMR", "q1.dir/SHEET.WK1"},
        {"budget.vmr", "budget.WK1"}, {".VMR", ".WK1"}, {"dir.d/", "dir.d/.WK1"}};
    for (auto [input, output] : cases) EXPECT_EQ(formats::derive_output_name(input, ".WK1"), output) << input;
    EXPECT_EQ(formats::derive_output_name("A.VMR", ".WKS"), "A.WKS");
}

TEST(Run, CleanConversionEndsWithNoErrors) {
    temp_dir dir;
    const std::string in = (dir / "IN.VMR").string(), out = (dir / "OUT.XYZ").string();
    write_file(in, vemra_without_names({}));
    std::string entry = lotus_export::run_export(in, out, ".WK1");
    EXPECT_EQ(entry, "\n" + in + ":\nNo errors.");
    EXPECT_EQ(read_file(out).size(), 1244u + 4);
}

TEST(Run, DerivesTheOutputNameWhenNoneIsGiven) {
    temp_dir dir;
    const std::string in = (dir / "IN.VMR").string();
    write_file(in, vemra_without_names({}));
    lotus_export::run_export(in, "", ".WKS");
    EXPECT_TRUE(std::filesystem::exists(dir / "IN.WKS"));
}

TEST(Run, MissingInputCreatesNoOutput) {
    temp_dir dir;
    const std::string in = (dir / "NONE.VMR").string();
    std::string entry = lotus_export::run_export(in, "", ".WK1");
    EXPECT_EQ(entry, "\n" + in + ":\nCannot open " + in);
    EXPECT_FALSE(std::filesystem::exists(dir / "NONE.WK1"));
}

TEST(Run, OutputThatCannotBeCreated) {
    temp_dir dir;
    const std::string in = (dir / "IN.VMR").string(), out = (dir / "no/such/dir/OUT.WK1").string();
    write_file(in, vemra_without_names({}));
    EXPECT_EQ(lotus_export::run_export(in, out, ".WK1"), "\n" + in + ":\nError creating " + out);
}

TEST(Run, NotAVemraFileCreatesNoOutput) {
    temp_dir dir;
    const std::string in = (dir / "IN.WK1").string(), out = (dir / "OUT.WK1").string();
    write_file(in, hex("00 00 02 00 04 04 01 00 00 00"));
    EXPECT_EQ(lotus_export::run_export(in, out, ".WK1"), "\n" + in + ":\nNot a valid Vemra 3-D spreadsheet");
    EXPECT_FALSE(std::filesystem::exists(out));
    write_file(out, hex("01 02 03"));
    lotus_export::run_export(in, out, ".WK1");
    EXPECT_EQ(read_file(out), hex("01 02 03"));  // an older file stays as it was
}

TEST(Run, WriteErrorsAreReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    const std::string in = (dir / "IN.VMR").string();
    test_support::vemra_sheet s;
    s.cells = test_support::vemra_number(1, 1, "1");
    write_file(in, test_support::build_vemra(s));
    EXPECT_EQ(lotus_export::run_export(in, "/dev/full", ".WK1"), "\n" + in + ":\nError writing /dev/full");
}

TEST(Run, WriteErrorFollowsTheCellMessages) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    const std::string in = (dir / "IN.VMR").string();
    test_support::vemra_sheet s;
    s.cells = test_support::vemra_number(3000, 1, "1");
    write_file(in, vemra_without_names(s));
    EXPECT_EQ(lotus_export::run_export(in, "/dev/full", ".WK1"),
              "\n" + in + ":\n\nError: reference to row greater than 2048\nin cell A3000\nError writing /dev/full");
}

TEST(LogEntry, LineFeedsAreStoredAsCrLfAndEntriesAppend) {
    temp_dir dir;
    const std::string log = (dir / "VMR2WK1.ERR").string();
    files::append_log_entry(log, "\nA.VMR:\nNo errors.");
    files::append_log_entry(log, "\nB.VMR:\n\nWarning: label truncated\nin cell A1\n");
    EXPECT_EQ(read_text(log),
              "\r\nA.VMR:\r\nNo errors.\r\nB.VMR:\r\n\r\nWarning: label truncated\r\nin cell A1\r\n");
}

TEST(LogEntry, ALogThatCannotBeOpenedIsLeftAlone) {
    temp_dir dir;
    files::append_log_entry((dir / "missing/VMR2WK1.ERR").string(), "\nA:\nNo errors.");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace export_tests
