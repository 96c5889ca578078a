// sornel and quenby run as processes: command lines, files, log bytes, exit
// status, and bad inputs end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "export_test_support.hpp"

namespace export_tests {
namespace {

namespace fs = std::filesystem;
namespace vemra = formats::vemra;
using test_support::program_path;
using test_support::read_file;
using test_support::read_text;
using test_support::run_program;
using test_support::temp_dir;
using test_support::write_file;

struct program {
    const char* name;
    const char* log;
    const char* extension;
};
const program sornel = {"sornel", "VMR2WK1.ERR", ".WK1"};
const program quenby = {"quenby", "VMR2WKS.ERR", ".WKS"};
const program both[] = {sornel, quenby};

void require_programs() {
    for (const auto& p : both) ASSERT_TRUE(fs::exists(program_path(p.name))) << p.name << " is not built";
}

test_support::process_result run(const program& p, const std::vector<std::string>& args, const temp_dir& dir) {
    return run_program(program_path(p.name), args, dir.path);
}

TEST(Process, WrongArgumentCountsPrintOnlyTheUsageLine) {
    require_programs();
    for (const auto& p : both) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"A.VMR", "B.WK1", "C"}}) {
            temp_dir dir;
            auto r = run(p, args, dir);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, std::string("Usage: ") + p.name + " filename [outfilename]\n");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(fs::is_empty(dir.path)) << p.name << ": the log is not opened";
        }
    }
}

// A Vemra file whose derived output name is its own name (A.WK1 -> A.WK1),
// or named twice, is never truncated: the output is refused.
TEST(Process, AnOutputThatNamesTheInputIsRefused) {
    require_programs();
    const bytes input = vemra_without_names({});
    for (const auto& p : both) {
        temp_dir dir;
        const std::string name = std::string("A") + p.extension;
        write_file(dir / name, input);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{name}, std::vector<std::string>{name, name}}) {
            auto r = run(p, args, dir);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(read_file(dir / name), input) << p.name;
        }
        EXPECT_EQ(read_text(dir / p.log), "\r\n" + name + ":\r\nError creating " + name + "\r\n" + name +
                                              ":\r\nError creating " + name);
    }
}

TEST(Process, EmptySheetGivesTheFixedRecordsAndEofInBothPrograms) {
    require_programs();
    bytes input = vemra_without_names({});
    bytes outputs[2];
    for (int i = 0; i < 2; ++i) {
        temp_dir dir;
        write_file(dir / "EMPTY.VMR", input);
        auto r = run(both[i], {"EMPTY.VMR"}, dir);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        outputs[i] = read_file(dir / (std::string("EMPTY") + both[i].extension));
        EXPECT_EQ(read_text(dir / both[i].log), "\r\nEMPTY.VMR:\r\nNo errors.");
        ASSERT_EQ(outputs[i].size(), 1248u);
        EXPECT_EQ(hex_of(bytes(outputs[i].begin(), outputs[i].begin() + 6)), "00 00 02 00 04 04");
        EXPECT_EQ(hex_of(bytes(outputs[i].end() - 4, outputs[i].end())), "01 00 00 00");
        EXPECT_EQ(hex_of(outputs[i]), hex_of(convert(input).out));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

bytes rich_sheet() {
    test_support::vemra_sheet s;
    s.texts[vemra::footer_section - 1] = "Page %P";
    s.texts[vemra::header_section - 1] = "%D";
    s.fixed[vemra::column_widths + 2] = 14;
    s.names.push_back({"TOTAL", 1, 3, 1, 1});
    using test_support::append;
    s.cells = test_support::vemra_label(1, 1, "Item", vemra::align_centre);
    append(s.cells, test_support::vemra_number(2, 1, "12.5"));
    append(s.cells,
           test_support::vemra_formula(3, 1, test_support::from_hex("A0 21 B0 01 00 01 00 02 00 01 00 29 00"), 12.5));
    append(s.cells, test_support::vemra_number(3000, 1, "1"));
    return test_support::build_vemra(s);
}

TEST(Process, BothProgramsWriteTheSameBytesUnderTheirOwnNames) {
    require_programs();
    temp_dir dir;
    write_file(dir / "R.VMR", rich_sheet());
    for (const auto& p : both) EXPECT_EQ(run(p, {"R.VMR"}, dir).exit_code, 0);
    EXPECT_EQ(read_file(dir / "R.WK1"), read_file(dir / "R.WKS"));
    EXPECT_EQ(read_file(dir / "R.WK1"), convert(rich_sheet()).out);
    const std::string entry = "\r\nR.VMR:\r\n\r\nError: reference to row greater than 2048\r\nin cell A3000\r\n";
    EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"), entry);
    EXPECT_EQ(read_text(dir / "VMR2WKS.ERR"), entry);
}

TEST(Process, OutputNamesAsGivenOrDerived) {
    require_programs();
    temp_dir dir;
    fs::create_directory(dir / "sub.d");
    write_file(dir / "sub.d" / "A.B.VMR", vemra_without_names({}));
    write_file(dir / "IN.VMR", vemra_without_names({}));
    EXPECT_EQ(run(sornel, {"sub.d/A.B.VMR"}, dir).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "sub.d" / "A.WK1"));  // the file's own name cut at its first "."
    EXPECT_FALSE(fs::exists(dir / "sub.WK1"));
    EXPECT_EQ(run(quenby, {"IN.VMR", "OUT.XYZ"}, dir).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "OUT.XYZ"));
    EXPECT_EQ(run(quenby, {"IN.VMR", ""}, dir).exit_code, 0);  // an empty name is no name
    EXPECT_TRUE(fs::exists(dir / "IN.WKS"));
    EXPECT_EQ(read_text(dir / "VMR2WKS.ERR"), "\r\nIN.VMR:\r\nNo errors.\r\nIN.VMR:\r\nNo errors.");
    // "./" and "../" names keep their folder: no hidden ".WK1" for both.
    fs::create_directory(dir / "sub");
    EXPECT_EQ(run_program(program_path(sornel.name), {"../IN.VMR"}, dir / "sub").exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "IN.WK1"));
    EXPECT_EQ(run(sornel, {"./IN.VMR"}, dir).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / ".WK1"));
    EXPECT_FALSE(fs::exists(dir / "sub" / ".WK1"));
}

TEST(Process, RunsAppendTheirEntriesToTheLog) {
    require_programs();
    temp_dir dir;
    write_file(dir / "A.VMR", vemra_without_names({}));
    test_support::write_text(dir / "VMR2WK1.ERR", "old entry");
    run(sornel, {"A.VMR"}, dir);
    run(sornel, {"MISSING.VMR"}, dir);
    EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"),
              "old entry\r\nA.VMR:\r\nNo errors.\r\nMISSING.VMR:\r\nCannot open MISSING.VMR");
    EXPECT_FALSE(fs::exists(dir / "MISSING.WK1"));
}

TEST(Process, ParallelRunsDoNotInterleaveTheirEntries) {
    require_programs();
    temp_dir dir;
    test_support::vemra_sheet s;
    for (int i = 0; i < 40; ++i) test_support::append(s.cells, test_support::vemra_number(3000, 1, "1"));
    write_file(dir / "A.VMR", vemra_without_names(s));
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            auto r = run_program(program_path("sornel"), {"A.VMR", "OUT" + std::to_string(i)}, dir.path);
            ::_exit(r.exit_code == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string one = "\r\nA.VMR:\r\n";
    for (int i = 0; i < 40; ++i) one += "\r\nError: reference to row greater than 2048\r\nin cell A3000\r\n";
    std::string all;
    for (int i = 0; i < 6; ++i) all += one;
    EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"), all);
}

TEST(Process, ALogThatCannotBeWrittenGoesToStandardErrorWithExitStatus1) {
    require_programs();
    temp_dir dir;
    write_file(dir / "A.VMR", vemra_without_names({}));
    fs::create_directory(dir / "VMR2WK1.ERR");  // a folder where the log should be
    auto r = run(sornel, {"A.VMR"}, dir);
    // The entry goes to standard error byte for byte as the log would hold
    // it, and the exit status says the log could not be written.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\r\nA.VMR:\r\nNo errors.");
    EXPECT_EQ(read_file(dir / "A.WK1").size(), 1248u);
}

TEST(Process, NotAVemraFile) {
    require_programs();
    temp_dir dir;
    write_file(dir / "L.WKX", hex("00 00 02 00 06 04 01 00 00 00"));
    auto r = run(quenby, {"L.WKX"}, dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_text(dir / "VMR2WKS.ERR"), "\r\nL.WKX:\r\nNot a valid Vemra 3-D spreadsheet");
    EXPECT_FALSE(fs::exists(dir / "L.WKS"));  // nothing converted, nothing created
    write_file(dir / "L.WKS", hex("01 02 03"));
    run(quenby, {"L.WKX"}, dir);
    EXPECT_EQ(read_file(dir / "L.WKS"), hex("01 02 03"));  // an older file stays
}

TEST(Process, OutputThatCannotBeCreated) {
    require_programs();
    temp_dir dir;
    write_file(dir / "A.VMR", vemra_without_names({}));
    run(sornel, {"A.VMR", "no/such/OUT.WK1"}, dir);
    EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"), "\r\nA.VMR:\r\nError creating no/such/OUT.WK1");
}

TEST(Process, WriteErrorsAreLogged) {
    require_programs();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    write_file(dir / "R.VMR", rich_sheet());
    auto r = run(sornel, {"R.VMR", "/dev/full"}, dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"),
              "\r\nR.VMR:\r\n\r\nError: reference to row greater than 2048\r\nin cell A3000\r\n"
              "Error writing /dev/full");
}

// Damaged inputs: each gives a complete worksheet, its message and exit 0.
struct damage_case {
    const char* name;
    bytes input;
    std::string log;  // after the heading line, LF form
    std::size_t cells;
};

std::string dos(const std::string& s) {
    std::string d;
    for (char c : s) {
        if (c == '\n') d += '\r';
        d += c;
    }
    return d;
}

TEST(Process, DamagedInputsHaveADefinedOutcome) {
    require_programs();
    const bytes rich = rich_sheet();
    std::vector<damage_case> cases;
    cases.push_back({"cut inside the third cell", bytes(rich.begin(), rich.end() - 7 - 20 - 10),
                     "\nError: unexpected end of file", 2});
    {
        bytes f = rich;
        set_pointer(f, vemra::p_header_text, 600);
        cases.push_back({"header pointer behind the settings", f,
                         "\nError: section pointer out of order"
                         "\nError: reference to row greater than 2048\nin cell A3000\n",
                         3});
    }
    {
        test_support::vemra_sheet s;
        s.cells = test_support::vemra_number(4, 0, "1");
        test_support::append(s.cells, test_support::vemra_number(4, 2, "1"));
        cases.push_back({"column byte 0", vemra_without_names(s), "\nError: reference to column 0\nin cell ?4\n", 1});
    }
    {
        test_support::vemra_sheet s;
        s.cells = test_support::vemra_number(1, 1, "2" + std::string(80, '0'));
        cases.push_back({"number text of 81 characters", vemra_without_names(s), "", 1});
    }
    {
        bytes f = rich;
        set_pointer(f, vemra::p_tag, static_cast<std::uint16_t>(pointer(f, vemra::p_range_names) + 1));
        cases.push_back({"range-name block of size -1", f,
                         "\nError: reference to row greater than 2048\nin cell A3000\n", 3});
    }
    for (const auto& dc : cases) {
        temp_dir dir;
        write_file(dir / "D.VMR", dc.input);
        auto r = run(sornel, {"D.VMR"}, dir);
        EXPECT_EQ(r.exit_code, 0) << dc.name;
        EXPECT_EQ(r.signal, 0) << dc.name;
        EXPECT_EQ(read_text(dir / "VMR2WK1.ERR"), dos("\nD.VMR:\n" + (dc.log.empty() ? "No errors." : dc.log)))
            << dc.name;
        bytes out = read_file(dir / "D.WK1");
        EXPECT_EQ(cell_records(out).size(), dc.cells) << dc.name;
    }
}

// ---- --help says what the log says ----

TEST(Process, HelpListsEveryMessageAsTheLogWritesIt) {
    require_programs();
    test_support::vemra_sheet cells;
    test_support::append(cells.cells, test_support::vemra_label(1, 1, std::string(241, 'x')));       // truncated
    test_support::append(cells.cells, test_support::vemra_formula(2, 1, hex("A0 25 00")));           // FNNULL
    test_support::append(cells.cells, test_support::vemra_label(3000, 1, "below row 2048"));
    test_support::append(cells.cells, test_support::vemra_label(4, 0, "column byte 0"));
    bytes cut = vemra_without_names(cells);
    const std::string last_text = "column byte 0";
    cut.resize(static_cast<std::size_t>(std::search(cut.begin(), cut.end(), last_text.begin(), last_text.end()) - cut.begin()));
    test_support::vemra_sheet named;
    for (int i = 0; i < 80; ++i) named.names.push_back({"N" + std::to_string(i), 1, 1, 1, 1});
    bytes pointer_behind = vemra_without_names({});
    set_pointer(pointer_behind, vemra::p_header_text, 600);
    const std::string text = "not a sheet";
    const struct {
        const char* what;
        bytes input;  // empty: no input file
        std::size_t lines;
    } runs[] = {
        {"cell messages and the end of the input", cut, 7},
        {"range names past what a worksheet holds", test_support::build_vemra(named), 1},
        {"a section pointer behind", pointer_behind, 1},
        {"not a Vemra file", bytes(text.begin(), text.end()), 1},
        {"no input", {}, 1},
    };
    for (const program& p : both) {
        temp_dir dir;
        std::string help = run(p, {"--help"}, dir).out;
        for (char& c : help)
            if (c == '\n') c = ' ';
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(p.name) + ": " + r.what);
            temp_dir d;
            if (!r.input.empty()) write_file(d / "IN.VMR", r.input);
            run(p, {"IN.VMR", "OUT"}, d);
            std::string entry = read_text(d / p.log);
            const std::string heading = "\r\nIN.VMR:\r\n";
            ASSERT_EQ(entry.rfind(heading, 0), 0u) << entry;
            entry.erase(0, heading.size());
            std::size_t count = 0;
            for (std::size_t at = 0; at < entry.size();) {
                const std::size_t end = std::min(entry.find("\r\n", at), entry.size());
                std::string line = entry.substr(at, end - at);
                at = end + 2;
                if (line.empty()) continue;  // the line feed a message begins with
                ++count;
                if (line.ends_with("IN.VMR")) line.replace(line.size() - 6, 6, "NAME");
                if (line.starts_with("in cell ")) line = "in cell CELL";
                EXPECT_NE(help.find(line), std::string::npos) << line;
                if (line != "in cell CELL") {
                    bool listed = false;  // as a whole item of the list
                    for (const char* after : {";", ",", ".", " ("})
                        listed = listed || help.find(" " + line + after) != std::string::npos;
                    EXPECT_TRUE(listed) << line;
                }
            }
            EXPECT_EQ(count, r.lines) << entry;
        }
    }
}

}  // namespace
}  // namespace export_tests
