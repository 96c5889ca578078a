// The five programs under a failing operating system: a write that finds
// the disk full, a write that does half its bytes, a close that fails, a
// read that fails, each made to happen on one file by the fault library
// loaded with LD_PRELOAD. Whatever fails, the run says so (log or exit
// code), the input is unchanged, an older file of the output name is left
// exactly as it was and no temporary file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/vemra_file.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;

struct program_case {
    const char* program;
    const char* input;
    const char* output;
    const char* log;  // the Lotus converters' error log; nullptr for the Pryne converters
};
void PrintTo(const program_case& p, std::ostream* os) { *os << p.program; }

constexpr program_case programs[] = {
    {"tavik", "IN.WK1", "OUT.VMR", "WKS2VMR.ERR"},
    {"sornel", "IN.VMR", "OUT.WK1", "VMR2WK1.ERR"},
    {"quenby", "IN.VMR", "OUT.WKS", "VMR2WKS.ERR"},
    {"morlet", "IN.VMR", "OUT.PRN", nullptr},
    {"dravin", "IN.PRN", "OUT.VMR", nullptr},
};

enum class role { none, input, output };

struct fault_case {
    const char* name;
    const char* fault;     // the FAULT of the library; nullptr runs without one
    role on;               // the file it hits
    unsigned after;        // bytes of that file that pass first
    int pryne_exit;        // what the Pryne converters end with
};
void PrintTo(const fault_case& f, std::ostream* os) { *os << f.name; }

constexpr fault_case faults[] = {
    {"no_fault", nullptr, role::none, 0, 0},
    {"disk_full_at_once", "write-enospc", role::output, 0, 131},
    {"disk_full_after_1000_bytes", "write-enospc", role::output, 1000, 131},
    {"half_written", "write-short", role::output, 0, 131},
    {"half_written_after_1000_bytes", "write-short", role::output, 1000, 131},
    {"close_fails", "close-eio", role::output, 0, EIO},
    {"read_fails_at_once", "read-eio", role::input, 0, EIO},
    {"read_fails_after_1000_bytes", "read-eio", role::input, 1000, EIO},
};

// A sheet of 300 rows of a label, a number and a formula: several kilobytes
// in every format, small enough for the Pryne sheet.
bytes lotus_sheet() {
    bytes w;
    test_support::lotus_bof(w);
    for (std::uint16_t row = 0; row < 300; ++row) {
        test_support::lotus_label(w, 0, row, "'row " + std::to_string(row));
        test_support::lotus_number(w, 1, row, row * 1.5);
        test_support::lotus_code code;
        test_support::code_cell(code, formats::lotus::relative_word(1, 2), formats::lotus::relative_word(row, row));
        test_support::code_number(code, 2);
        test_support::code_op(code, formats::lotus::op_multiply);
        test_support::lotus_formula(w, 2, row, code, row * 3.0);
    }
    test_support::lotus_eof(w);
    return w;
}

// Each format's input and every program's output, made by the programs
// themselves without a fault.
struct reference_files {
    std::map<std::string, bytes> inputs;   // by input name
    std::map<std::string, bytes> outputs;  // by program
};

const reference_files& references() {
    static const reference_files files = [] {
        reference_files f;
        test_support::temp_dir dir;
        f.inputs["IN.WK1"] = lotus_sheet();
        test_support::write_file(dir / "IN.WK1", f.inputs["IN.WK1"]);
        auto make = [&](const char* program, const char* in, const char* out) {
            test_support::run_program(test_support::program_path(program), {in, out}, dir.path);
            return test_support::read_file(dir / out);
        };
        f.inputs["IN.VMR"] = make("tavik", "IN.WK1", "IN.VMR");
        f.inputs["IN.PRN"] = make("morlet", "IN.VMR", "IN.PRN");
        f.outputs["tavik"] = f.inputs["IN.VMR"];
        f.outputs["morlet"] = f.inputs["IN.PRN"];
        f.outputs["sornel"] = make("sornel", "IN.VMR", "OUT.WK1");
        f.outputs["quenby"] = make("quenby", "IN.VMR", "OUT.WKS");
        f.outputs["dravin"] = make("dravin", "IN.PRN", "OUT.VMR");
        return f;
    }();
    return files;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct failed_run : testing::TestWithParam<std::tuple<program_case, fault_case>> {};

TEST_P(failed_run, SaysSoAndCostsNoFile) {
    const auto& [p, f] = GetParam();
    const reference_files& ref = references();
    const bytes& input = ref.inputs.at(p.input);
    ASSERT_GT(input.size(), 2000u);  // the faults after 1000 bytes fall inside
    const bytes old_output = test_support::from_hex("4C 41 53 54 20 59 45 41 52");  // "LAST YEAR"

    for (const bool old_file_there : {true, false}) {
        SCOPED_TRACE(old_file_there ? "over an older file" : "with no file of the output name");
        test_support::temp_dir dir;
        test_support::write_file(dir / p.input, input);
        if (old_file_there) {
            test_support::write_file(dir / p.output, old_output);
            fs::permissions(dir / p.output, fs::perms(0640));
        }
        std::vector<std::string> environment = {std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY,
                                                "ASAN_OPTIONS=verify_asan_link_order=0"};
        if (f.fault) {
            environment.push_back(std::string("FAULT=") + f.fault);
            environment.push_back(std::string("FAULT_FILE=") + (f.on == role::input ? p.input : p.output));
            environment.push_back("FAULT_AFTER=" + std::to_string(f.after));
        }
        const auto r = test_support::run_program_with_environment(test_support::program_path(p.program),
                                                                  {p.input, p.output}, dir.path, environment);
        ASSERT_EQ(r.signal, 0);
        EXPECT_EQ(r.out + r.err, "");

        const std::string head = std::string("\r\n") + p.input + ":\r\n";
        const bool success = f.fault == nullptr;
        if (p.log) {
            EXPECT_EQ(r.exit_code, 0);
            const std::string message = success            ? "No errors."
                                        : f.on == role::input ? std::string("Error reading ") + p.input
                                                              : std::string("Error writing ") + p.output;
            EXPECT_EQ(test_support::read_text(dir / p.log), head + message);
        } else {
            EXPECT_EQ(r.exit_code, f.pryne_exit);
        }
        EXPECT_EQ(test_support::read_file(dir / p.input), input) << "the input changed";

        std::set<std::string> expected = {p.input};
        if (p.log) expected.insert(p.log);
        if (success || old_file_there) expected.insert(p.output);
        EXPECT_EQ(names_in(dir.path), expected) << "a file too many (a temporary file left) or one lost";
        if (success) {
            EXPECT_EQ(test_support::read_file(dir / p.output), ref.outputs.at(p.program));
            if (old_file_there) {
                EXPECT_EQ(fs::status(dir / p.output).permissions() & fs::perms::all, fs::perms(0640))
                    << "the replaced file's mode is kept";
            }
        } else if (old_file_there) {
            EXPECT_EQ(test_support::read_file(dir / p.output), old_output) << "the older file was touched";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FiveProgramsUnderFaults, failed_run,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(faults)),
                         [](const testing::TestParamInfo<failed_run::ParamType>& param_info) {
                             return std::string(std::get<0>(param_info.param).program) + "_" +
                                    std::get<1>(param_info.param).name;
                         });

// A read that fails in the middle of the cells: the messages of the cells
// before it stay in the entry, then "Error reading "; what an input that
// ends there would have made the run say ("Error: unexpected end of file")
// is not said, and nothing is kept.
TEST(FailedRun, ReadErrorKeepsTheMessagesBeforeIt) {
    test_support::vemra_sheet sheet;
    test_support::append(sheet.cells, test_support::vemra_label(1, 0, "column byte 0"));
    for (std::uint16_t row = 2; row < 200; ++row)
        test_support::append(sheet.cells, test_support::vemra_number(row, 1, std::to_string(row)));
    const bytes vemra = test_support::build_vemra(sheet);
    std::uint16_t cell_list = 0;
    ASSERT_TRUE(formats::get_le16(vemra, formats::vemra::pointer_offset(formats::vemra::p_cell_list), cell_list));
    const std::size_t after_first_cell = formats::vemra::position_base + cell_list + 7 + 22 + 40;
    ASSERT_LT(after_first_cell + 100, vemra.size());

    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 254, 0, "'IU");
    for (std::uint16_t row = 1; row < 200; ++row) test_support::lotus_number(w, 0, row, row);
    test_support::lotus_eof(w);

    struct run_case {
        const char* program;
        const char* input;
        const bytes* data;
        std::size_t after;
        const char* messages;
        const char* log;
    };
    // The read fails inside the text of a long label, and inside a formula
    // after a reference the exporter logs: the cell is dropped with what
    // it said, and the entry keeps its heading and the cells before.
    test_support::vemra_sheet cut_cells;
    test_support::append(cut_cells.cells, test_support::vemra_label(1, 0, "column byte 0"));
    test_support::append(cut_cells.cells, test_support::vemra_label(2, 1, std::string(200, 'x')));
    test_support::append(cut_cells.cells, test_support::vemra_formula(3, 1, test_support::from_hex("80 01 08 01 00 81 01 00 01 00 00")));
    for (std::uint16_t row = 4; row < 200; ++row)
        test_support::append(cut_cells.cells, test_support::vemra_number(row, 1, std::to_string(row)));
    const bytes cut_vemra = test_support::build_vemra(cut_cells);
    ASSERT_TRUE(formats::get_le16(cut_vemra, formats::vemra::pointer_offset(formats::vemra::p_cell_list), cell_list));
    const std::size_t second_cell = formats::vemra::position_base + cell_list + 7 + 22;
    const std::size_t third_cell = second_cell + 2 + 2 + 1 + 1 + 200 + 1 + 2;

    const run_case cases[] = {
        {"sornel", "IN.VMR", &vemra, after_first_cell, "\r\nError: reference to column 0\r\nin cell ?1\r\n", "VMR2WK1.ERR"},
        {"sornel", "IN.VMR", &cut_vemra, second_cell + 6 + 100, "\r\nError: reference to column 0\r\nin cell ?1\r\n",
         "VMR2WK1.ERR"},
        {"quenby", "IN.VMR", &cut_vemra, third_cell + 16 + 5 + 2, "\r\nError: reference to column 0\r\nin cell ?1\r\n",
         "VMR2WKS.ERR"},
        {"tavik", "IN.WK1", &w, 6 + 13 + 20, "Error: reference to column IU or IVin cell IU1\r\n", "WKS2VMR.ERR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " reading up to byte " + std::to_string(c.after));
        test_support::temp_dir dir;
        test_support::write_file(dir / c.input, *c.data);
        const auto r = test_support::run_program_with_environment(
            test_support::program_path(c.program), {c.input, "OUT"}, dir.path,
            {std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0",
             "FAULT=read-eio", std::string("FAULT_FILE=") + c.input, "FAULT_AFTER=" + std::to_string(c.after)});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(test_support::read_text(dir / c.log),
                  std::string("\r\n") + c.input + ":\r\n" + c.messages + "Error reading " + c.input);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{c.input, c.log}));
    }
}

}  // namespace

// The streaming converters hand full blocks of a large output to a thread
// of their own that writes them: a write failing there, long after the
// first blocks went through, is the run's failure all the same (a write
// done by half, later writes succeeding, would otherwise leave a file with
// a hole as a success).
TEST(FailedRun, AFailedWriteOfALaterBlockFailsTheRun) {
    bytes w;
    test_support::lotus_bof(w);
    for (std::uint16_t row = 0; row < 2048; ++row)
        for (std::uint16_t column = 0; column < 40; ++column)
            test_support::lotus_number(w, column, row, row * 1000.25 + column);
    test_support::lotus_eof(w);
    test_support::temp_dir made;
    test_support::write_file(made / "IN.WK1", w);
    test_support::run_program(test_support::program_path("tavik"), {"IN.WK1", "IN.VMR"}, made.path);
    const bytes vemra = test_support::read_file(made / "IN.VMR");
    ASSERT_GT(vemra.size(), 1'500'000u);

    struct run_case {
        const char* program;
        const char* input;
        const bytes* data;
        const char* log;
    };
    const run_case runs[] = {{"tavik", "IN.WK1", &w, "WKS2VMR.ERR"},
                             {"sornel", "IN.VMR", &vemra, "VMR2WK1.ERR"},
                             {"quenby", "IN.VMR", &vemra, "VMR2WKS.ERR"}};
    for (const run_case& c : runs) {
        for (const char* fault : {"write-enospc", "write-short"}) {
            SCOPED_TRACE(std::string(c.program) + " " + fault);
            test_support::temp_dir dir;
            test_support::write_file(dir / c.input, *c.data);
            test_support::write_text(dir / "OUT", "LAST YEAR");
            const auto r = test_support::run_program_with_environment(
                test_support::program_path(c.program), {c.input, "OUT"}, dir.path,
                {std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0",
                 std::string("FAULT=") + fault, "FAULT_FILE=OUT", "FAULT_AFTER=600000"});
            ASSERT_EQ(r.signal, 0);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(test_support::read_text(dir / c.log),
                      std::string("\r\n") + c.input + ":\r\nError writing OUT");
            EXPECT_EQ(test_support::read_text(dir / "OUT"), "LAST YEAR");
            EXPECT_EQ(names_in(dir.path), (std::set<std::string>{c.input, c.log, "OUT"}));
        }
    }
}
