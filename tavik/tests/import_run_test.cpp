// The import run as a process: command line, file names, the log file and
// what is left on disk in every outcome.
#include "tavik/import_run.hpp"

#include <gtest/gtest.h>

#include "files/byte_files.hpp"
#include "formats/run_texts.hpp"
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "formats/lotus_records.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_support;
using tavik_test::cells_of;
using tavik_test::sheet;

const fs::path tavik_program = program_path("tavik");

// The temporary folder is the child's working directory, so relative names, the derived output and
// the log all land there, and the tests can judge a run by what the folder holds afterwards.
process_result tavik(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(tavik_program, args, dir.path);
}

// Two cells in row order, A1 and B1, both inside the sheet, so converting them gives no message.
// sheet() puts the beginning and end records around them.
bytes small_sheet() {
    bytes r;
    lotus_label(r, 0, 0, "'hello");
    lotus_number(r, 1, 0, 2.5);
    return sheet(r);
}

// An absent log gives a text of its own, so a failed comparison tells "no log was written" from
// "the log is empty". The error_code overload keeps exists() from throwing.
std::string log_of(const temp_dir& dir) {
    std::error_code ec;
    if (!fs::exists(dir / "WKS2VMR.ERR", ec)) return "<no log>";
    return read_text(dir / "WKS2VMR.ERR");
}

TEST(ImportRun, DerivedOutputNames) {
    struct row {
        const char* input;
        const char* output;
    };
    const row rows[] = {
        {"SHEET.WK1", "SHEET.VMR"},
        {"BUDGET", "BUDGET.VMR"},
        {"C:\\Q1.DIR\\SHEET.WK1", "C:\\Q1.DIR\\SHEET.VMR"},
        {"..\\SHEET.WK1", "..\\SHEET.VMR"},
        {"./FARM.WK1", "./FARM.VMR"},
        {"../SHEET.WK1", "../SHEET.VMR"},
        {"q1.dir/SHEET.WK1", "q1.dir/SHEET.VMR"},
        {"a.b.c", "a.VMR"},
        {"a.b.wk1", "a.VMR"},
        {"dir.d/sheet", "dir.d/sheet.VMR"},
        {"", ".VMR"},
    };
    for (const auto& r : rows) EXPECT_EQ(tavik::derive_output_name(r.input), r.output) << r.input;
}

TEST(ImportRun, LogEntriesAreStoredWithCrLf) {
    // Messages are collected with a bare LF and get their CR when they are stored. That is why the
    // logs read from disk here hold CR LF, while the conversion's own log in the read error cases
    // below has LF alone.
    EXPECT_EQ(formats::dos_text("\nA.WK1:\nCANNOT CONVERT cell B2\nNo errors."),
              "\r\nA.WK1:\r\nCANNOT CONVERT cell B2\r\nNo errors.");
    EXPECT_EQ(formats::dos_text("a\rb"), "a\rb");  // nothing else is translated
}

TEST(ImportRun, UsageLineForOtherArgumentCounts) {
    temp_dir dir;
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"},
                             std::vector<std::string>{"a", "b", "c", "d"}}) {
        auto r = tavik(dir, args);
        // The exit code is 0 here as it is after a failed open or a fatal error, so a caller
        // learns the outcome from the log and the files, not from the status.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Usage: tavik filename [outfilename]\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::is_empty(dir.path));  // no log, no output
}

TEST(ImportRun, ConvertsAndLogsNoErrors) {
    temp_dir dir;
    write_file(dir / "SHEET.WK1", small_sheet());
    auto r = tavik(dir, {"SHEET.WK1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // An entry starts with a line break and ends without one. The break in front of the next entry
    // is what separates the two, so nothing may be added after "No errors.".
    EXPECT_EQ(log_of(dir), "\r\nSHEET.WK1:\r\nNo errors.");
    bytes out = read_file(dir / "SHEET.VMR");
    auto c = tavik_test::convert(small_sheet());
    EXPECT_EQ(to_hex(out), to_hex(c.output));  // the run writes what the core makes

    // A second run appends its entry; an explicit output name and an empty
    // one (as if none were given).
    tavik(dir, {"SHEET.WK1", "other.vmr"});
    tavik(dir, {"SHEET.WK1", ""});
    EXPECT_EQ(log_of(dir), "\r\nSHEET.WK1:\r\nNo errors.\r\nSHEET.WK1:\r\nNo errors.\r\nSHEET.WK1:\r\nNo errors.");
    EXPECT_EQ(read_file(dir / "other.vmr"), out);
    // SHEET.VMR existed when the third run wrote it. Equal bytes show that an older output is
    // replaced, not appended to as the log is.
    EXPECT_EQ(read_file(dir / "SHEET.VMR"), out);
}

// A name in another folder keeps its folder: ../SHEET.WK1 gives
// ../SHEET.VMR beside its input, and two "./" runs no longer share one
// hidden ".VMR".
TEST(ImportRun, OutputNameKeepsTheInputsFolder) {
    temp_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "SHEET.WK1", small_sheet());
    write_file(dir / "sub" / "FARM.WK1", small_sheet());
    auto r = run_program(tavik_program, {"../SHEET.WK1"}, dir / "sub");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "SHEET.VMR"));
    r = run_program(tavik_program, {"./FARM.WK1"}, dir / "sub");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "sub" / "FARM.VMR"));
    EXPECT_FALSE(fs::exists(dir / "sub" / ".VMR"));
    EXPECT_EQ(read_text(dir / "sub" / "WKS2VMR.ERR"), "\r\n../SHEET.WK1:\r\nNo errors.\r\n./FARM.WK1:\r\nNo errors.");
}

TEST(ImportRun, MissingInput) {
    temp_dir dir;
    auto r = tavik(dir, {"NOPE.WK1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(log_of(dir), "\r\nNOPE.WK1:\r\nCannot open NOPE.WK1");
    EXPECT_FALSE(fs::exists(dir / "NOPE.VMR"));
    // A folder is not a worksheet.
    fs::create_directory(dir / "FOLDER.WK1");
    // On POSIX systems opening a folder for reading can succeed, with only the reads failing. The
    // expected message is still the one for a failed open, not "Error reading".
    tavik(dir, {"FOLDER.WK1"});
    EXPECT_FALSE(fs::exists(dir / "FOLDER.VMR"));
    EXPECT_EQ(log_of(dir), "\r\nNOPE.WK1:\r\nCannot open NOPE.WK1\r\nFOLDER.WK1:\r\nCannot open FOLDER.WK1");
}

TEST(ImportRun, OutputThatCannotBeCreated) {
    temp_dir dir;
    write_file(dir / "S.WK1", small_sheet());
    // The folder "missing" does not exist, and the run reports that instead of creating it.
    tavik(dir, {"S.WK1", "missing/S.VMR"});
    EXPECT_EQ(log_of(dir), "\r\nS.WK1:\r\nError creating missing/S.VMR");
    // The input named as its own output is not truncated.
    tavik(dir, {"S.WK1", "S.WK1"});
    // Opening the output for writing would empty the file before a byte of it was read. The clash
    // has to be noticed first, and it is logged with the same "Error creating" text as the missing
    // folder.
    EXPECT_EQ(read_file(dir / "S.WK1"), small_sheet());
    EXPECT_EQ(log_of(dir), "\r\nS.WK1:\r\nError creating missing/S.VMR\r\nS.WK1:\r\nError creating S.WK1");
}

// A run that converts nothing creates no output, and an older file of the
// output name stays as it was.
TEST(ImportRun, NotALotusFileCreatesNoOutput) {
    struct row {
        const char* what;
        bytes input;
    };
    // A beginning record is type 0, length 2 and a version word, low bytes first. The first three
    // rows break one of these each: "00 10" reads as version 0x1000, "FF 00" as type 0x00FF, and
    // "03 00" as length 3 although version 0x0406 follows. The last two end before the record is
    // complete.
    const row rows[] = {
        {"version 0x1000", from_hex("00 00 02 00 00 10 01 00")},
        {"first type 0x00FF", from_hex("FF 00 02 00 04 04 01 00")},
        {"length 3", from_hex("00 00 03 00 06 04 00 01 00")},
        {"three bytes", from_hex("00 00 02")},
        {"empty file", {}},
    };
    for (const auto& r : rows) {
        temp_dir dir;
        write_file(dir / "X.WKS", r.input);
        tavik(dir, {"X.WKS"});
        EXPECT_EQ(log_of(dir), "\r\nX.WKS:\r\nNot a valid Lotus file") << r.what;
        EXPECT_FALSE(fs::exists(dir / "X.VMR")) << r.what;
        write_file(dir / "X.VMR", from_hex("01 02 03"));
        tavik(dir, {"X.WKS"});
        EXPECT_EQ(to_hex(read_file(dir / "X.VMR")), "01 02 03") << r.what;
        // The three entries are the input, the older output and the log, so no temporary file is
        // left behind either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3) << r.what;
    }
    // Version 0x0405 is a Lotus file like 0x0404 and 0x0406.
    temp_dir dir;
    bytes w;
    lotus_bof(w, 0x0405);
    lotus_eof(w);
    write_file(dir / "V.WK1", w);
    tavik(dir, {"V.WK1"});
    EXPECT_EQ(log_of(dir), "\r\nV.WK1:\r\nNo errors.");
    // This input has no cell records, so 764 bytes is the size of a converted file without cells.
    EXPECT_EQ(fs::file_size(dir / "V.VMR"), 764u);
}

// The cells run down column A and then return to row 1. A1 and A2 are accepted and B1 is the fatal
// one, so the conversion is already under way when it stops.
bytes out_of_order_sheet() {
    bytes r;
    lotus_label(r, 0, 0, "'A1");
    lotus_label(r, 0, 1, "'A2");
    lotus_label(r, 1, 0, "'B1");
    return sheet(r);
}

// The fatal path removes what it wrote; an older file of the output name
// stays as it was.
TEST(ImportRun, FatalErrorLeavesNoOutput) {
    temp_dir dir;
    write_file(dir / "ORDER.WK1", out_of_order_sheet());
    write_file(dir / "ORDER.VMR", from_hex("01 02 03"));  // last year's file
    auto r = tavik(dir, {"ORDER.WK1"});
    EXPECT_EQ(r.exit_code, 0);
    // The old bytes must survive although two cells were converted before the error. The output
    // name may therefore be touched only once the conversion has succeeded.
    EXPECT_EQ(to_hex(read_file(dir / "ORDER.VMR")), "01 02 03");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3);  // and the log
    EXPECT_EQ(log_of(dir), "\r\nORDER.WK1:\r\nCells out of order (use TREVAN instead)  . . . Fatal Error");

    // Messages before the fatal one stay in the entry.
    bytes s;
    // IV1 lies outside the sheet, so it is logged and dropped and does not count for the order. B2
    // is then accepted, and A2 goes back within row 2, which is fatal. The entry holds both
    // messages.
    lotus_label(s, 255, 0, "'IV1");
    lotus_label(s, 1, 1, "'B2");
    lotus_label(s, 0, 1, "'A2");
    write_file(dir / "TWO.WK1", sheet(s));
    tavik(dir, {"TWO.WK1", "two.out"});
    EXPECT_FALSE(fs::exists(dir / "two.out"));
    EXPECT_EQ(log_of(dir),
              "\r\nORDER.WK1:\r\nCells out of order (use TREVAN instead)  . . . Fatal Error"
              "\r\nTWO.WK1:\r\nError: reference to column IU or IVin cell IV1\r\n"
              "Cells out of order (use TREVAN instead)  . . . Fatal Error");
}

TEST(ImportRun, FatalErrorNeverRemovesADevice) {
    temp_dir dir;
    write_file(dir / "ORDER.WK1", out_of_order_sheet());
    // A fatal error normally leaves no output, but removing this name would delete the system's
    // device node if the test ran with enough rights. The check below wants a character device
    // still there.
    tavik(dir, {"ORDER.WK1", "/dev/null"});
    // The struct keyword is needed because POSIX gives a function the same name as the type.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(log_of(dir), "\r\nORDER.WK1:\r\nCells out of order (use TREVAN instead)  . . . Fatal Error");
}

TEST(ImportRun, WriteErrorsAreReported) {
    // Linux fails writes to this device as if the disk were full. Systems without it skip the
    // test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    write_file(dir / "S.WK1", small_sheet());
    tavik(dir, {"S.WK1", "/dev/full"});
    // Output this small can sit in a buffer until the final flush, so a write error may show up
    // only when the file is finished. "No errors." has to wait for that result.
    EXPECT_EQ(log_of(dir), "\r\nS.WK1:\r\nError writing /dev/full");
    // Messages before it stay, "No errors." never follows.
    bytes r;
    lotus_label(r, 254, 0, "'IU1");
    write_file(dir / "T.WK1", sheet(r));
    tavik(dir, {"T.WK1", "/dev/full"});
    EXPECT_EQ(log_of(dir), "\r\nS.WK1:\r\nError writing /dev/full\r\nT.WK1:\r\n"
                           "Error: reference to column IU or IVin cell IU1\r\nError writing /dev/full");
}

// A log that cannot be written: the conversion runs all the same, the
// entry goes to standard error byte for byte as the log would hold it, and
// the exit status says so.
TEST(ImportRun, ALogThatCannotBeWrittenGoesToStandardErrorWithExitStatus1) {
    temp_dir dir;
    write_file(dir / "S.WK1", small_sheet());
    fs::create_directory(dir / "WKS2VMR.ERR");
    auto r = tavik(dir, {"S.WK1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\r\nS.WK1:\r\nNo errors.");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "S.VMR"), tavik_test::convert(small_sheet()).output);
    // A failed run too: its entry is not lost.
    r = tavik(dir, {"NOPE.WK1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\r\nNOPE.WK1:\r\nCannot open NOPE.WK1");
}

TEST(ImportRun, ParallelRunsKeepTheirEntriesWhole) {
    temp_dir dir;
    const int runs = 12;
    std::string script;
    for (int i = 0; i < runs; ++i) {
        const std::string name = "S" + std::to_string(i) + ".WK1";
        write_file(dir / name, i % 2 ? small_sheet() : out_of_order_sheet());
        // The quotes keep a program path with spaces in one piece, and "&" starts the runs side by
        // side, so twelve processes compete for one log file.
        script += "'" + tavik_program.string() + "' " + name + " & ";
    }
    // A plain wait returns 0 whatever the background runs returned, so the exit code checked below
    // only shows that the shell itself got through.
    script += "wait";
    auto r = run_program("/bin/sh", {"-c", script}, dir.path);
    ASSERT_EQ(r.exit_code, 0);
    std::string log = log_of(dir);
    for (int i = 0; i < runs; ++i) {
        const std::string head = "\r\nS" + std::to_string(i) + ".WK1:\r\n";
        const std::string entry =
            head + (i % 2 ? "No errors." : "Cells out of order (use TREVAN instead)  . . . Fatal Error");
        // The runs finish in no fixed order, so an entry is searched for as one whole string. An
        // entry split by another run's text would not be found. The ".WK1" in the head keeps S1
        // from matching S10 or S11.
        const auto at = log.find(entry);
        ASSERT_NE(at, std::string::npos) << i;
        log.erase(at, entry.size());
    }
    // With the twelve whole entries taken out, anything left would be a duplicate or a fragment.
    EXPECT_EQ(log, "");
}

TEST(ImportRun, StreamsLargeSheetsInLittleMemory) {
    // About 1.2 million cells, 20 MB of worksheet: the program's memory must
    // not follow the sheet's size.
    temp_dir dir;
    {
        std::FILE* f = std::fopen((dir / "BIG.WK1").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        bytes chunk;
        lotus_bof(chunk);
        for (std::uint16_t row = 0; row < 5000; ++row) {
            // A number record takes 17 bytes: 4 of type and length, 5 of cell start and 8 of
            // value. 5000 rows of 240 columns make 20.4 million bytes. The columns stay below 254
            // and the rows rise, so no cell is dropped or out of order.
            for (std::uint16_t column = 0; column < 240; ++column) lotus_number(chunk, column, row, row + column / 8.0);
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
        lotus_eof(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
    }
    auto r = run_program(tavik_program, {"BIG.WK1"}, dir.path, {}, 120);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(log_of(dir), "\r\nBIG.WK1:\r\nNo errors.");
    // AddressSanitizer's own bookkeeping adds to the memory of a process, so the limit means
    // nothing in such a build.
    if (!test_support::built_with_address_sanitizer) {
        // RUSAGE_CHILDREN gives the peak of the largest child waited for, not of the latest one.
        // The limit of 16,384 KB is below the 19,900 KB or so of the input, so a program that
        // loaded the whole sheet would exceed it.
        rusage usage {};
        ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
        EXPECT_LT(usage.ru_maxrss, 16 * 1024) << "kilobytes at most of any program run so far";
    }
    const auto size = fs::file_size(dir / "BIG.VMR");
    EXPECT_GT(size, 10u * 1000 * 1000);
    // The last cell record ends where the end record begins.
    std::FILE* f = std::fopen((dir / "BIG.VMR").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::array<std::uint8_t, 64> head{}, tail{};
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    // The cast comes before the minus sign because size() is unsigned, and negating it directly
    // would wrap to a huge value.
    std::fseek(f, -static_cast<long>(tail.size()), SEEK_END);
    ASSERT_EQ(std::fread(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
    EXPECT_EQ(to_hex(bytes(tail.end() - 7, tail.end())), to_hex(from_hex("00 00 FF FF FF 07 00")));
    // Positions are counted from byte 32, and this word holds only the low 16 bits of the end
    // position. The file is over 10 million bytes long, so the expected value has to be masked as
    // well.
    EXPECT_EQ(formats::load_le16(&head[34]), (size - 32) & 0xFFFF);
}

// A read the system fails is not the end of the input: "Error reading " and
// the input name in the place of what the bytes read so far would give
// ("Not a valid Lotus file", "Error: unexpected end of file"), and the
// output is not kept. Messages logged before stay.
struct read_error_case {
    const char* name;
    std::size_t good;  // bytes delivered before the reads fail
    formats::run_reason result;
    const char* log;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const read_error_case& c, std::ostream* os) { *os << c.name; }

bytes sheet_for_read_errors() {  // BOF (6 bytes), the IU1 label (13), the A2 label (13), EOF
    bytes r;
    lotus_label(r, 254, 0, "'IU");
    lotus_label(r, 0, 1, "'A2");
    return sheet(r);
}

struct read_errors : testing::TestWithParam<read_error_case> {};

TEST_P(read_errors, AreNotTheEndOfTheInput) {
    const read_error_case& rc = GetParam();
    const bytes input = sheet_for_read_errors();
    ASSERT_EQ(input.size(), 6u + 13 + 13 + 4);
    std::FILE* f = test_support::stream_failing_after(input, rc.good);
    ASSERT_NE(f, nullptr);
    tavik::conversion c;
    c.input_name = "IN.WK1";
    c.output_name = "OUT.VMR";
    bytes output;
    formats::byte_source in = files::source_from_file(f);
    formats::byte_sink out = formats::sink_to_memory(output);
    const formats::run_reason result = tavik::convert_stream(c, in, out);
    if (result == formats::run_reason::converted) tavik::log_end_of_run(c, formats::sink_finish(out));
    std::fclose(f);
    EXPECT_EQ(result, rc.result);
    EXPECT_EQ(c.log, rc.log);
    EXPECT_EQ(c.delete_output, rc.result == formats::run_reason::read_failed);
}

INSTANTIATE_TEST_SUITE_P(
    ImportRun, read_errors,
    testing::Values(
        read_error_case{"before_the_first_byte", 0, formats::run_reason::read_failed, "Error reading IN.WK1"},
        read_error_case{"inside_the_beginning_record", 3, formats::run_reason::read_failed, "Error reading IN.WK1"},
        read_error_case{"after_the_beginning_record", 6, formats::run_reason::read_failed, "Error reading IN.WK1"},
        read_error_case{"after_a_logged_cell", 19, formats::run_reason::read_failed,
                        "Error: reference to column IU or IVin cell IU1\nError reading IN.WK1"},
        read_error_case{"inside_a_cell_record", 24, formats::run_reason::read_failed,
                        "Error: reference to column IU or IVin cell IU1\nError reading IN.WK1"},
        read_error_case{"inside_the_end_record", 33, formats::run_reason::read_failed,
                        "Error: reference to column IU or IVin cell IU1\nError reading IN.WK1"},
        // Every byte up to the end record's type arrived: the conversion is whole.
        read_error_case{"after_the_end_record", 34, formats::run_reason::converted,
                        "Error: reference to column IU or IVin cell IU1\n"}),
    [](const testing::TestParamInfo<read_error_case>& param_info) { return std::string(param_info.param.name); });

// ---- --help says what the log says ----

// The help as one line: its line breaks are where the words wrapped.
std::string help_in_one_line() {
    temp_dir dir;
    std::string help = tavik(dir, {"--help"}).out;
    for (char& c : help)
        if (c == '\n') c = ' ';
    return help;
}

// A logged message as --help shows it: a file's name as NAME, a cell's
// name (letters, then digits) after "cell " as CELL.
std::string as_help_shows(const std::string& line, std::string_view named_file) {
    if (line.ends_with(named_file)) return line.substr(0, line.size() - named_file.size()) + "NAME";
    const std::size_t cell = line.rfind("cell ");
    if (cell == std::string::npos) return line;
    const std::string name = line.substr(cell + 5);
    const std::size_t digits = name.find_first_of("0123456789");
    const bool is_cell_name = digits != 0 && digits != std::string::npos &&
                              name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == digits &&
                              name.find_first_not_of("0123456789", digits) == std::string::npos;
    return is_cell_name ? line.substr(0, cell + 5) + "CELL" : line;
}

TEST(FileRun, HelpListsEveryMessageAsTheLogWritesIt) {
    const std::string help = help_in_one_line();
    // Each sheet, with the messages its run logs.
    bytes messages;
    lotus_formula(messages, 1, 0, lotus_code{0x06, 'a', 0, 0x03});  // a string formula: CANNOT CONVERT
    lotus_label(messages, 254, 1, "'in IU");
    lotus_number(messages, 0, 0xFFFF, 1);
    bytes cut;
    lotus_bof(cut);
    cut.insert(cut.end(), messages.begin(), messages.end());
    cut.insert(cut.end(), {0x0D, 0x00, 0x07});  // a record cut inside its header
    bytes out_of_order;
    lotus_number(out_of_order, 0, 1, 1);
    lotus_number(out_of_order, 0, 0, 1);
    const std::string text = "not a worksheet";
    const struct {
        const char* what;
        bytes input;  // empty: no input file
        std::size_t lines;
    } runs[] = {
        {"cell messages and the end of the input", cut, 4},
        {"a fatal error", sheet(out_of_order), 1},
        {"not a Lotus file", bytes(text.begin(), text.end()), 1},
        {"no input", {}, 1},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        temp_dir dir;
        if (!r.input.empty()) write_file(dir / "IN.WK1", r.input);
        tavik(dir, {"IN.WK1", "OUT.VMR"});
        std::string entry = log_of(dir);
        const std::string heading = "\r\nIN.WK1:\r\n";
        ASSERT_EQ(entry.rfind(heading, 0), 0u) << entry;
        entry.erase(0, heading.size());
        std::size_t count = 0;
        for (std::size_t at = 0; at < entry.size(); ++count) {
            const std::size_t end = std::min(entry.find("\r\n", at), entry.size());
            std::string line = entry.substr(at, end - at);
            at = end + 2;
            const std::string fatal = " . . . Fatal Error";
            if (line.ends_with(fatal)) {
                line.erase(line.size() - fatal.size());
                while (line.ends_with(' ')) line.pop_back();
                EXPECT_NE(help.find(" \"" + fatal + "\""), std::string::npos);
            }
            const std::string shown = " " + as_help_shows(line, "IN.WK1");
            bool listed = false;  // as a whole item of the list
            for (const char* after : {";", ",", ".", " ("}) listed = listed || help.find(shown + after) != std::string::npos;
            EXPECT_TRUE(listed) << line;
        }
        EXPECT_EQ(count, r.lines) << entry;
    }
}

}  // namespace
