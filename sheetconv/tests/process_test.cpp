// sheetconv and the suite's programs run as processes: exit codes, the
// summary, the logs the single programs would write, the same outputs
// whatever the number of jobs, the shares of --shard, --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "sheetconv/tests/on_a_terminal.hpp"
#include "sheetconv/tests/output_tree.hpp"
#include "sheetconv/tests/sheet_tree.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"

namespace {

using test_support::bytes;
using test_support::program_path;
using test_support::read_file;
using test_support::read_text;
using test_support::run_program;
using test_support::temp_dir;
using test_support::write_file;
namespace fs = std::filesystem;

bytes small_wk1(double v = 42) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 0, 0, "'Total");
    test_support::lotus_number(w, 1, 0, v);
    test_support::lotus_eof(w);
    return w;
}

// The first `n` bytes.
bytes cut(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

bytes small_pryne() {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_add_label(b, 1, 1, "Budget");
    test_support::pryne_add_number(b, 2, 1, "12.5", 0x02, 0x00);
    return test_support::pryne_file_bytes(b);
}

// A Vemra file as the importer writes it, made by the importer program.
bytes small_vemra() {
    temp_dir d;
    write_file(d / "A.WK1", small_wk1());
    run_program(program_path("tavik"), {"A.WK1", "A.VMR"}, d.path);
    return read_file(d / "A.VMR");
}

using output_tree::files_under;
using output_tree::is_log;
using output_tree::tree_difference;

// ---- exit codes and what is printed ----

struct run_case {
    const char* name;
    std::vector<std::pair<std::string, bytes>> files;  // under "in"
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> out_has;  // texts the summary holds
    std::string err;                   // standard error, exactly
};

void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

class SheetconvRun : public testing::TestWithParam<run_case> {};

TEST_P(SheetconvRun, ExitCodeSummaryAndNothingElse) {
    const run_case& k = GetParam();
    temp_dir d;
    fs::create_directories(d / "in");
    for (const auto& [name, content] : k.files) {
        fs::create_directories((d / "in" / name).parent_path());
        write_file(d / "in" / name, content);
    }
    const auto r = run_program(program_path("sheetconv"), k.args, d.path);
    EXPECT_EQ(r.exit_code, k.exit_code) << r.out << r.err;
    for (const std::string& t : k.out_has) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\nin:\n" << r.out;
    EXPECT_EQ(r.err, k.err);
}

const std::string usage_hint = "Try 'sheetconv --help'.\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, SheetconvRun,
    testing::Values(
        run_case{"AllConverted", {{"a.wk1", small_wk1()}, {"sub/b.wk1", small_wk1(7)}}, {"--to", "pryne", "in"}, 0,
                 {"sheetconv: 2 files to pryne in ", "WK1               0              0             2        0        0        0        2\n"},
                 ""},
        run_case{"AllConvertedUnchecked", {{"a.wk1", small_wk1()}, {"sub/b.wk1", small_wk1(7)}},
                 {"--no-check", "--to", "pryne", "in"}, 0,
                 {"WK1               2              0             0        0        0        0        2\n"}, ""},
        run_case{"SomeWithMessages",
                 {{"a.wk1", small_wk1()}, {"b.wk1", cut(small_wk1(), 20)}},
                 {"--to", "vemra", "in"}, 1,
                 {"WK1               0              1             1        0        0        0        2\n"}, ""},
        run_case{"SomeFailed", {{"a.wk1", small_wk1()}, {"notes.txt", {'h', 'i', '\n'}}}, {"--to", "vemra", "in"}, 2,
                 {"none              0              0             0        0        0        1        1\n",
                  "failed: in/notes.txt: not a worksheet: neither WKS, WK1, Vemra nor Pryne\n"},
                 ""},
        run_case{"MissingPath", {}, {"--to", "vemra", "gone"}, 2,
                 {"failed: gone: cannot read: No such file or directory\n"}, ""},
        run_case{"AlreadyInTargetBeside", {{"p", small_pryne()}}, {"--to", "pryne", "in"}, 0,
                 {"Pryne             0              0             0        0        1        0        1\n",
                  "skipped 1: already in the target format\n"},
                 ""},
        run_case{"CopiedUnderOutdir", {{"p", small_pryne()}}, {"--to", "pryne", "-o", "out", "in"}, 0,
                 {"Pryne             0              0             0        1        0        0        1\n"}, ""},
        run_case{"NoTarget", {}, {"in"}, 64, {}, "sheetconv: --to FORMAT is required\n" + usage_hint},
        run_case{"UnknownOption", {}, {"--to", "pryne", "-x", "in"}, 64, {},
                 "sheetconv: unknown option -x\n" + usage_hint},
        run_case{"NoArguments", {}, {}, 64, {}, "sheetconv: --to FORMAT is required\n" + usage_hint},
        run_case{"FoldersKeepTheirNamesBelowOutdir",
                 {{"a/1980/X.WK1", small_wk1()}, {"b/1981/Y.WK1", small_wk1()}},
                 {"--to", "vemra", "-o", "out", "in/a/1980", "in/b/1981"}, 0,
                 {"WK1               0              0             2        0        0        0        2\n"}, ""},
        run_case{"FoldersOfOneNameBelowOutdir", {{"a/1980/X.WK1", small_wk1()}, {"b/1980/Y.WK1", small_wk1()}},
                 {"--to", "vemra", "-o", "out", "in/a/1980", "in/b/1980"}, 64, {},
                 "sheetconv: the folders in/a/1980 and in/b/1980 would both be written to out/1980\n" + usage_hint},
        run_case{"ReportCannotBeCreated", {{"a.wk1", small_wk1()}}, {"--to", "pryne", "--report", "no/such/r", "in"}, 2,
                 {}, "sheetconv: cannot create the report no/such/r: No such file or directory\n"}),
    [](const testing::TestParamInfo<run_case>& i) { return std::string(i.param.name); });

// ---- the logs and outputs of the single programs ----

struct single_case {
    const char* name;
    bytes (*input)();
    std::string target;
    std::string program;
    std::string log;
    std::string extension;
};

void PrintTo(const single_case& c, std::ostream* os) { *os << c.name; }

class AsTheSinglePrograms : public testing::TestWithParam<single_case> {};

TEST_P(AsTheSinglePrograms, WriteTheSameFileAndLogEntry) {
    const single_case& k = GetParam();
    temp_dir batch, single;
    for (const temp_dir* d : {&batch, &single}) {
        fs::create_directories(d->path / "in/sub");
        write_file(d->path / "in/sub/SHEET.SRC", k.input());
    }
    const auto r = run_program(program_path("sheetconv"), {"--to", k.target, "-o", "out", "in"}, batch.path);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The program given the same names, in the folder of the output.
    fs::create_directories(single.path / "out/sub");
    const auto s = run_program(program_path(k.program), {"in/sub/SHEET.SRC", "out/sub/SHEET" + k.extension},
                               single.path);
    ASSERT_EQ(s.exit_code, 0);
    EXPECT_EQ(read_file(batch / ("out/sub/SHEET" + k.extension)), read_file(single / ("out/sub/SHEET" + k.extension)));
    if (!k.log.empty()) {
        EXPECT_EQ(read_text(batch / ("out/sub/" + k.log)), read_text(single / k.log));
        EXPECT_EQ(read_text(batch / ("out/sub/" + k.log)), "\r\nin/sub/SHEET.SRC:\r\nNo errors.");
    }
    if (!k.log.empty()) {
        EXPECT_FALSE(fs::exists(batch / k.log)) << "a log in the current folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AsTheSinglePrograms,
    testing::Values(single_case{"Tavik", [] { return small_wk1(); }, "vemra", "tavik", "WKS2VMR.ERR", ".VMR"},
                    single_case{"Sornel", small_vemra, "wk1", "sornel", "VMR2WK1.ERR", ".WK1"},
                    single_case{"Quenby", small_vemra, "wks", "quenby", "VMR2WKS.ERR", ".WKS"},
                    single_case{"Morlet", small_vemra, "pryne", "morlet", "", ".PRY"},
                    single_case{"Dravin", small_pryne, "vemra", "dravin", "", ".VMR"}),
    [](const testing::TestParamInfo<single_case>& i) { return std::string(i.param.name); });

// The single programs append to the log in the current folder only when it
// is a regular file: a link there (to someone's .profile) is not followed,
// and the run converts as ever. The name the user typed is logged as typed,
// a line feed in it as every line feed of an entry (CR LF).
class SingleProgramLog : public testing::TestWithParam<single_case> {};

TEST_P(SingleProgramLog, IsNoLinkAndNamesTheInputAsTyped) {
    const single_case& k = GetParam();
    temp_dir d;
    fs::create_directories(d / "elsewhere");
    test_support::write_text(d / "elsewhere/.profile", "#\n");
    fs::create_symlink(d / "elsewhere/.profile", d / k.log);
    const std::string typed = "a\nb.in";
    write_file(d / typed, k.input());
    auto r = run_program(program_path(k.program), {typed, "OUT"}, d.path);
    // A linked log is no log: the entry goes to standard error instead, and
    // the exit status says so.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\r\na\r\nb.in:\r\nNo errors.");
    EXPECT_TRUE(fs::exists(d / "OUT"));
    EXPECT_EQ(read_text(d / "elsewhere/.profile"), "#\n");
    EXPECT_TRUE(fs::is_symlink(d / k.log));
    fs::remove(d / k.log);
    r = run_program(program_path(k.program), {typed, "OUT"}, d.path);
    EXPECT_EQ(read_text(d / k.log), "\r\na\r\nb.in:\r\nNo errors.");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SingleProgramLog,
    testing::Values(single_case{"Tavik", [] { return small_wk1(); }, "vemra", "tavik", "WKS2VMR.ERR", ".VMR"},
                    single_case{"Sornel", small_vemra, "wk1", "sornel", "VMR2WK1.ERR", ".WK1"},
                    single_case{"Quenby", small_vemra, "wks", "quenby", "VMR2WKS.ERR", ".WKS"}),
    [](const testing::TestParamInfo<single_case>& i) { return std::string(i.param.name); });

TEST(SheetconvRuns, AChainLogsTheLotusConvertersEntryBesideTheOutput) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/P", small_pryne());
    write_file(d / "in/W", small_wk1());
    const auto r = run_program(program_path("sheetconv"), {"--to", "wk1", "-o", "out", "in"}, d.path);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Pryne to WK1 is dravin, then sornel: sornel's entry names the input.
    EXPECT_EQ(read_text(d / "out/VMR2WK1.ERR"), "\r\nin/P:\r\nNo errors.");
    // A Lotus sheet is already a Lotus sheet: copied, no converter, no log.
    EXPECT_EQ(read_file(d / "out/W.WK1"), small_wk1());
    EXPECT_FALSE(fs::exists(d / "out/WKS2VMR.ERR"));
}

TEST(SheetconvRuns, ExistingOutputsStayUnlessForced) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/a.wk1", small_wk1());
    write_file(d / "in/a.VMR", {'o', 'l', 'd'});
    auto r = run_program(program_path("sheetconv"), {"--to", "vemra", "in/a.wk1"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("skipped 1: output exists (--force replaces it)\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "in/a.VMR"), (bytes{'o', 'l', 'd'}));
    r = run_program(program_path("sheetconv"), {"--force", "--to", "vemra", "in/a.wk1"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(read_file(d / "in/a.VMR"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(read_text(d / "in/WKS2VMR.ERR"), "\r\nin/a.wk1:\r\nNo errors.");
}

TEST(SheetconvRuns, ReportHasOneLinePerFile) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/a.wk1", small_wk1());
    write_file(d / "in/b", {'x'});
    write_file(d / "in/c", small_pryne());
    const auto r = run_program(program_path("sheetconv"), {"--to", "wk1", "--report", "r.jsonl", "in"}, d.path);
    EXPECT_EQ(r.exit_code, 2);
    const std::string report = read_text(d / "r.jsonl");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
    EXPECT_NE(report.find("{\"input\":\"in/a.wk1\",\"output\":null,\"input_format\":\"WK1\",\"target_format\":\"wk1\","
                          "\"outcome\":\"skipped\",\"message\":\"already in the target format\",\"steps\":[]}\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("{\"input\":\"in/b\",\"output\":null,\"input_format\":\"none\""), std::string::npos);
    EXPECT_NE(report.find("{\"input\":\"in/c\",\"output\":\"in/c.WK1\",\"input_format\":\"Pryne\",\"target_format\":"
                          "\"wk1\",\"outcome\":\"converted\",\"message\":\"\",\"steps\":[{\"program\":\"dravin\","
                          "\"exit_code\":0},{\"program\":\"sornel\",\"log\":\"VMR2WK1.ERR\",\"entry\":\"\\nin/c:\\nNo "
                          "errors.\"}],\"cells_read\":2,\"cells_written\":2,\"kept\":{\"cells\":2,\"equal\":2,"
                          "\"rounded\":0,\"max_relative_change\":0,\"text_changed\":0,\"format_changed\":0,"
                          "\"type_changed\":0,\"formula_changed\":0,\"formula_to_label\":0,\"formula_to_number\":0,"
                          "\"formula_value_dropped\":0,\"dropped\":0,\"added\":0,\"shown_hidden\":0,"
                          "\"columns_shown\":0,\"protection_changed\":0,\"names_dropped\":0,\"names_changed\":0,"
                          "\"settings_changed\":[]}}\n"),
              std::string::npos)
        << report;
}

// Checked, the Lotus sheet's number comes back in the Vemra default (comma
// 2, no longer General): the report's line says so, the summary totals it.
// Unchecked, neither says anything of what was kept.
TEST(SheetconvRuns, TheCheckIsOnUnlessNoCheckIsGiven) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/a.wk1", small_wk1());
    auto r = run_program(program_path("sheetconv"), {"--to", "vemra", "-o", "c", "--report", "c.jsonl", "in"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    std::string report = read_text(d / "c.jsonl");
    EXPECT_NE(report.find("\"outcome\":\"converted with changes\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"kept\":{\"cells\":2,\"equal\":1,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"format_changed\":1,"), std::string::npos) << report;
    EXPECT_NE(r.out.find("kept: 1 output checked, 1 of 2 cells equal\nchanged: format_changed 1\n"), std::string::npos)
        << r.out;
    r = run_program(program_path("sheetconv"), {"--no-check", "--to", "vemra", "-o", "u", "--report", "u.jsonl", "in"},
                    d.path);
    EXPECT_EQ(r.exit_code, 0);
    report = read_text(d / "u.jsonl");
    EXPECT_NE(report.find("\"outcome\":\"converted\",\"message\":\"\""), std::string::npos) << report;
    EXPECT_EQ(report.find("\"kept\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"cells_read\":2,\"cells_written\":2}\n"), std::string::npos) << report;
    EXPECT_EQ(r.out.find("kept:"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "u/a.VMR"), read_file(d / "c/a.VMR"));
    EXPECT_EQ(read_text(d / "u/WKS2VMR.ERR"), read_text(d / "c/WKS2VMR.ERR"));
}

// Today's formats: every input, whatever its format, becomes the view
// sheetdump gives of it, named with the target's extension in the same
// tree, with its line in the report.
struct view_case {
    const char* name;
    std::string target, extension, sheetdump_option;
};

void PrintTo(const view_case& c, std::ostream* os) { *os << c.name; }

class ToTodaysFormat : public testing::TestWithParam<view_case> {};

TEST_P(ToTodaysFormat, EveryInputIsWrittenAsSheetdumpShowsIt) {
    const view_case& k = GetParam();
    temp_dir d;
    fs::create_directories(d / "in/sub");
    write_file(d / "in/a.wk1", small_wk1());
    write_file(d / "in/sub/b.vmr", small_vemra());
    write_file(d / "in/c", small_pryne());
    write_file(d / "in/notes.txt", {'h', 'i', '\n'});
    const bool xlsx = k.target == "xlsx";
    const bool can_write = !xlsx || run_program(program_path("sheetdump"), {"--help"}, d.path).out.find("--xlsx") !=
                                        std::string::npos;
    const auto r = run_program(program_path("sheetconv"), {"--to", k.target, "-o", "out", "--report", "r.jsonl", "in"},
                               d.path);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;  // notes.txt fails
    EXPECT_EQ(r.err, "");
    const std::string report = read_text(d / "r.jsonl");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
    EXPECT_NE(r.out.find("failed: in/notes.txt: not a worksheet"), std::string::npos) << r.out;
    for (const std::string name : {"a.wk1", "sub/b.vmr", "c"}) {
        const fs::path input = fs::path("in") / name;
        fs::path output = fs::path("out") / name;
        output.replace_extension(k.extension);
        SCOPED_TRACE(output.string());
        EXPECT_NE(report.find("{\"input\":\"" + input.string() + "\",\"output\":" +
                              (can_write ? "\"" + output.string() + "\"" : std::string("null")) + ","),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("\"target_format\":\"" + k.target + "\""), std::string::npos);
        if (!can_write) {
            EXPECT_FALSE(fs::exists(d / output));
            continue;
        }
        const std::string written = read_text(d / output);
        if (xlsx) {
            EXPECT_EQ(written.substr(0, 2), "PK");  // a zip
            const auto check =
                run_program(program_path("sheetdump"), {"--xlsx", "again.xlsx", input.string()}, d.path);
            EXPECT_EQ(check.exit_code, 0) << check.err;
            EXPECT_TRUE(written == read_text(d / "again.xlsx")) << "not the bytes of sheetdump --xlsx";
        } else {
            const auto shown = run_program(program_path("sheetdump"), {k.sheetdump_option, input.string()}, d.path);
            EXPECT_EQ(shown.exit_code, 0);
            EXPECT_EQ(written, shown.out);
        }
    }
    // No log of a converter is written: no converter runs.
    EXPECT_FALSE(fs::exists(d / "out/WKS2VMR.ERR"));
    EXPECT_NE(report.find("\"steps\":[]"), std::string::npos);
    if (!can_write) return;
    // A second run leaves the outputs it finds as they are, as for every
    // target, unless --force; a file of the output's name is never clobbered.
    write_file(d / ("out/a" + k.extension), {'o', 'l', 'd'});
    const auto again = run_program(program_path("sheetconv"), {"--to", k.target, "-o", "out", "in"}, d.path);
    EXPECT_EQ(read_text(d / ("out/a" + k.extension)), "old") << again.out;
    EXPECT_NE(again.out.find("output exists"), std::string::npos) << again.out;
    const auto forced = run_program(program_path("sheetconv"), {"--force", "--to", k.target, "-o", "out", "in"}, d.path);
    EXPECT_NE(read_text(d / ("out/a" + k.extension)), "old") << forced.out;
}

INSTANTIATE_TEST_SUITE_P(Views, ToTodaysFormat,
                         testing::Values(view_case{"Csv", "csv", ".csv", "--csv"},
                                         view_case{"Json", "json", ".json", "--json"},
                                         view_case{"Xlsx", "xlsx", ".xlsx", ""}),
                         [](const testing::TestParamInfo<view_case>& i) { return std::string(i.param.name); });

// The CSV grid holds values alone: the number the Vemra sheet shows in its
// comma 2 default is a bare number there, and its range name is gone; the
// JSON document keeps the sheet whole.
TEST(ToTodaysFormat, TheReportSaysWhatTheViewCouldNotCarry) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/b.vmr", small_vemra());
    for (const std::string target : {"csv", "json"}) {
        const auto r = run_program(program_path("sheetconv"),
                                   {"--to", target, "-o", "out", "--report", target + ".jsonl", "in"}, d.path);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        const std::string report = read_text(d / (target + ".jsonl"));
        SCOPED_TRACE(report);
        if (target == "json") {
            EXPECT_NE(report.find("\"outcome\":\"converted\""), std::string::npos);
            EXPECT_NE(report.find("\"kept\":{\"cells\":2,\"equal\":2,"), std::string::npos);
        } else {
            EXPECT_NE(report.find("\"outcome\":\"converted with changes\""), std::string::npos);
            EXPECT_NE(report.find("\"kept\":{\"cells\":2,\"equal\":1,"), std::string::npos);
            EXPECT_NE(report.find("\"format_changed\":1,"), std::string::npos);
            EXPECT_NE(report.find("\"names_dropped\":1,"), std::string::npos);
        }
    }
}

// The workbook keeps a formula with no equal today (@CELLPOINTER) in the
// cell's note beside its value: the report counts it; a formula that has
// one is kept. A cell the worksheet leaves out (past its last column, or
// at an address a later record names again) is dropped, a text longer
// than a cell holds is cut, and a range name today's spreadsheets refuse
// is renamed: the writer counts each.
TEST(ToTodaysFormat, WhatTheWorkbookCannotHoldIsCountedInItsLine) {
    temp_dir d;
    if (run_program(program_path("sheetdump"), {"--help"}, d.path).out.find("--xlsx") == std::string::npos)
        GTEST_SKIP() << "sheetdump was built without its workbook writer";
    fs::create_directories(d / "in");
    bytes w;
    test_support::lotus_bof(w);
    // @CELLPOINTER("row") has no equal today: the workbook holds its value alone.
    const test_support::lotus_code err = test_support::from_hex("06 72 6F 77 00 4F");
    test_support::lotus_code sum;
    test_support::code_integer(sum, 1);
    test_support::code_integer(sum, 2);
    test_support::code_op(sum, formats::lotus::op_add);
    test_support::lotus_formula(w, 0, 0, err, 0.0, formats::lotus::format_general);
    test_support::lotus_formula(w, 0, 1, sum, 3.0, formats::lotus::format_general);
    // B1 twice, the first without an equal; C1 twice, the second without.
    test_support::lotus_formula(w, 1, 0, err, 0.0, formats::lotus::format_general);
    test_support::lotus_formula(w, 1, 0, sum, 3.0, formats::lotus::format_general);
    test_support::lotus_formula(w, 2, 0, sum, 3.0, formats::lotus::format_general);
    test_support::lotus_formula(w, 2, 0, err, 0.0, formats::lotus::format_general);
    // Past column XFD, where the workbook has no cell.
    test_support::lotus_formula(w, 20000, 0, err, 0.0, formats::lotus::format_general);
    // A label longer than a cell of today holds, and one that fits.
    test_support::lotus_label(w, 3, 0, std::string(40000, 'x'));
    test_support::lotus_label(w, 3, 1, "short");
    // A name that reads as a cell today, and one kept as it is.
    test_support::lotus_name(w, "AB1", 0, 0, 0, 0);
    test_support::lotus_name(w, "TOTAL", 0, 1, 0, 1);
    test_support::lotus_eof(w);
    write_file(d / "in/e.wk1", w);
    const auto r = run_program(program_path("sheetconv"), {"--to", "xlsx", "-o", "out", "--report", "r.jsonl", "in"}, d.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string report = read_text(d / "r.jsonl");
    EXPECT_NE(report.find("\"outcome\":\"converted with changes\""), std::string::npos) << report;
    // Nine cells: A1 and C1 written as their values, A2, B1, D2 kept, D1
    // cut; the first B1, the first C1 and the one past XFD left out.
    EXPECT_NE(report.find("\"kept\":{\"cells\":9,\"equal\":3,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"text_changed\":1,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"formula_to_number\":2,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"dropped\":3,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"names_changed\":1,"), std::string::npos) << report;
    EXPECT_NE(r.out.find("formula_to_number 2"), std::string::npos) << r.out;
}

// The report counts the cells that hold something on either side: a cell
// below the Pryne sheet's 999 rows is read and not written.
TEST(SheetconvRuns, ReportCountsTheCellsReadAndWritten) {
    temp_dir d;
    fs::create_directories(d / "in");
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 0, 0, "'kept");
    test_support::lotus_number(w, 1, 0, 1.5);
    test_support::lotus_number(w, 0, 1200, 7);  // row 1201: no Pryne row holds it
    test_support::lotus_eof(w);
    write_file(d / "in/a.wk1", w);
    const auto r = run_program(program_path("sheetconv"), {"--to", "pryne", "--report", "r.jsonl", "in"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    const std::string report = read_text(d / "r.jsonl");
    EXPECT_NE(report.find("\"cells_read\":3,\"cells_written\":2,\"kept\":{"), std::string::npos) << report;
}

TEST(SheetconvRuns, SeveralFoldersKeepTheirNamesBelowTheOutputFolder) {
    temp_dir d;
    for (const char* f : {"1980/A.WK1", "x/1981/sub/B.WK1"}) {
        fs::create_directories((d / f).parent_path());
        write_file(d / f, small_wk1());
    }
    const auto r = run_program(program_path("sheetconv"), {"--to", "vemra", "-o", "out", "1980", "x/1981/"}, d.path);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(files_under(d / "out").size(), 4u);  // two outputs, each with its log
    EXPECT_TRUE(fs::exists(d / "out/1980/A.VMR"));
    EXPECT_TRUE(fs::exists(d / "out/1981/sub/B.VMR"));
}

TEST(SheetconvRuns, TheReportInsideTheTreeIsNoInput) {
    temp_dir d;
    fs::create_directories(d / "in");
    write_file(d / "in/a.wk1", small_wk1());
    const auto r = run_program(program_path("sheetconv"), {"--to", "vemra", "--report", "in/r.jsonl", "in"}, d.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The heading, WK1 and total rows, and what the output kept of the one input.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
    EXPECT_NE(r.out.find("kept: 1 output checked, "), std::string::npos) << r.out;
    // An earlier report, one a signal stopped before any file was done, or
    // nothing: passed by. Anything else there is an input it may not replace.
    const std::pair<std::string, int> earlier[] = {
        {read_text(d / "in/r.jsonl"), 0},
        {"{\"interrupted\":\"SIGTERM\",\"files_reported\":0,\"files_planned\":1}\n", 0},
        {"", 0},
        {"{\"inp", 2},
        {"notes\n", 2}};
    for (const auto& [text, code] : earlier) {
        test_support::write_text(d / "in/r.jsonl", text);
        const auto again =
            run_program(program_path("sheetconv"), {"--force", "--to", "vemra", "--report", "in/r.jsonl", "in"}, d.path);
        EXPECT_EQ(again.exit_code, code) << text << again.err;
        if (code == 2) {
            EXPECT_EQ(again.err, "sheetconv: the report in/r.jsonl would replace the input in/r.jsonl\n");
        }
    }
}

TEST(SheetconvRuns, ProgressOnlyOnATerminal) {
    temp_dir d;
    fs::create_directories(d / "in");
    for (int i = 0; i < 5; ++i) write_file(d / "in" / ("s" + std::to_string(i) + ".wk1"), small_wk1(i));
    int code = -1;
    const std::string shown = sheet_tree::on_a_terminal({"--to", "vemra", "in"}, d.path, code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(shown.find("] 5/5  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" files/s  "), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n') << "the line is ended when the run is";
    // Not a terminal: nothing on standard error (the table above holds).
    const auto r = run_program(program_path("sheetconv"), {"--force", "--to", "vemra", "in"}, d.path);
    EXPECT_EQ(r.err, "");
}

// ---- the same tree, any number of jobs ----

TEST(SheetconvTree, OneJobAndEightJobsWriteTheSameFilesAndEntries) {
    temp_dir d;
    sheet_tree::make_tree(d / "tree", 200, 11);
    const auto one = run_program(program_path("sheetconv"), {"--to", "pryne", "-j", "1", "-o", "one", "tree"}, d.path, {}, 120);
    const auto eight = run_program(program_path("sheetconv"), {"--to", "pryne", "-j", "8", "-o", "eight", "tree"}, d.path, {}, 120);
    EXPECT_EQ(one.exit_code, 2);
    EXPECT_EQ(eight.exit_code, 2);
    const auto a = files_under(d / "one");
    ASSERT_GT(a.size(), 100u);
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const auto& f) { return is_log(f.first); }));
    EXPECT_EQ(tree_difference(a, files_under(d / "eight")), "");
    // The summaries differ only in the time taken.
    EXPECT_EQ(one.out.substr(one.out.find('\n')), eight.out.substr(eight.out.find('\n')));
}

TEST(SheetconvTree, ShardsTogetherAreTheWholeRunAndEachIsStable) {
    temp_dir d;
    sheet_tree::make_tree(d / "tree", 200, 5);
    run_program(program_path("sheetconv"), {"--to", "vemra", "-o", "all", "tree"}, d.path, {}, 120);
    const auto all = files_under(d / "all");
    std::map<std::string, bytes> joined;
    for (int k = 1; k <= 3; ++k) {
        const std::string share = std::to_string(k) + "/3";
        for (const char* run : {"a", "b"}) {
            const std::string out = std::string(run) + std::to_string(k);
            run_program(program_path("sheetconv"), {"--shard", share, "--to", "vemra", "-o", out, "tree"}, d.path, {}, 120);
        }
        const auto first = files_under(d / ("a" + std::to_string(k)));
        EXPECT_GT(first.size(), 20u) << "share " << share;
        EXPECT_EQ(tree_difference(first, files_under(d / ("b" + std::to_string(k)))), "") << "share " << share;
        for (const auto& [name, content] : first) {
            if (is_log(name))
                joined[name].insert(joined[name].end(), content.begin(), content.end());
            else
                EXPECT_TRUE(joined.emplace(name, content).second) << name << " in two shares";
        }
    }
    EXPECT_EQ(tree_difference(all, joined), "");
}

// ---- --help and --version ----

struct program_case {
    const char* name;
    const char* usage_start;
};

void PrintTo(const program_case& c, std::ostream* os) { *os << c.name; }

class HelpAndVersion : public testing::TestWithParam<program_case> {};

TEST_P(HelpAndVersion, AnsweredWhenAlone) {
    const std::string program = GetParam().name;
    temp_dir d;
    const auto help = run_program(program_path(program), {"--help"}, d.path);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(GetParam().usage_start, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Example: " + program + " "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("xit status"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const auto version = run_program(program_path(program), {"--version"}, d.path);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, program + " (worksheet converters) 1.0.0\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(fs::is_empty(d.path)) << "a file or log was written";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HelpAndVersion,
    testing::Values(program_case{"tavik", "Usage: tavik filename [outfilename]\n"},
                    program_case{"sornel", "Usage: sornel filename [outfilename]\n"},
                    program_case{"quenby", "Usage: quenby filename [outfilename]\n"},
                    program_case{"morlet", "Usage: morlet INPUT OUTPUT\n"},
                    program_case{"dravin", "Usage: dravin INPUT OUTPUT\n"},
                    program_case{"sheetconv", "Usage: sheetconv --to FORMAT"}),
    [](const testing::TestParamInfo<program_case>& i) { return std::string(i.param.name); });

// A file named like an option still converts when another argument follows.
struct named_case {
    const char* name;
    const char* program;
    bytes (*input)();
    std::string file;
};

void PrintTo(const named_case& c, std::ostream* os) { *os << c.name; }

class FileNamedLikeAnOption : public testing::TestWithParam<named_case> {};

TEST_P(FileNamedLikeAnOption, Converts) {
    const named_case& k = GetParam();
    temp_dir d;
    write_file(d / k.file, k.input());
    const auto r = run_program(program_path(k.program), {k.file, "OUT"}, d.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(d / "OUT"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FileNamedLikeAnOption,
    testing::Values(named_case{"TavikHelp", "tavik", [] { return small_wk1(); }, "--help"},
                    named_case{"SornelVersion", "sornel", small_vemra, "--version"},
                    named_case{"QuenbyHelp", "quenby", small_vemra, "--help"},
                    named_case{"MorletHelp", "morlet", small_vemra, "--help"},
                    named_case{"DravinVersion", "dravin", small_pryne, "--version"}),
    [](const testing::TestParamInfo<named_case>& i) { return std::string(i.param.name); });

TEST(FileNamedLikeAnOption, LotusLogNamesIt) {
    temp_dir d;
    write_file(d / "--help", small_wk1());
    run_program(program_path("tavik"), {"--help", "OUT"}, d.path);
    EXPECT_EQ(read_text(d / "WKS2VMR.ERR"), "\r\n--help:\r\nNo errors.");
    // Three arguments are still the usage line, not the help.
    const auto r = run_program(program_path("tavik"), {"--help", "a", "b"}, d.path);
    EXPECT_EQ(r.out, "Usage: tavik filename [outfilename]\n");
}

}  // namespace
