// The program table: one row per core, in the suite's order, with the names,
// logs and extensions the programs use; its runs in memory leave what the
// programs leave on files; and the last message a run keeps is the line a
// summary shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/chains.hpp"
#include "formats/lotus_records.hpp"
#include "formats/run_texts.hpp"
#include "programs/program_table.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;
using formats::core;
using formats::run_reason;

TEST(ProgramTable, OneRowPerCoreWithItsNameLogAndOutput) {
    ASSERT_EQ(programs::program_table().size(), formats::core_table.size() - 1);
    for (const formats::core_info& c : formats::core_table) {
        if (c.id == core::none) continue;
        const programs::program_info& p = programs::program_of(c.id);
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.extension, formats::extension_of(c.writes)) << c.name;
        EXPECT_EQ(programs::find_program(c.name), &p);
        const bool lotus = c.id == core::tavik || c.id == core::sornel || c.id == core::quenby;
        EXPECT_EQ(p.log_name.empty(), !lotus) << c.name;
        EXPECT_EQ(p.exit_meanings.empty(), lotus) << c.name;
        if (lotus) {
            EXPECT_TRUE(programs::is_log_name(p.log_name));
        }
    }
    EXPECT_EQ(programs::program_of(core::tavik).log_name, "WKS2VMR.ERR");
    EXPECT_EQ(programs::program_of(core::sornel).log_name, "VMR2WK1.ERR");
    EXPECT_EQ(programs::program_of(core::quenby).log_name, "VMR2WKS.ERR");
    for (const char* name : {"", "TAVIK", "sheetconv", "sheetdump"}) EXPECT_EQ(programs::find_program(name), nullptr);
    EXPECT_FALSE(programs::is_log_name(""));
}

// ---- the inputs ----

bytes lotus_sheet() {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 0, 0, "'Budget");
    test_support::lotus_number(w, 1, 0, 2.5);
    test_support::lotus_label(w, 254, 1, "'in IU");  // dropped, with its message
    test_support::lotus_number(w, 0, 2, 7);
    test_support::lotus_eof(w);
    return w;
}

bytes lotus_out_of_order() {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_number(w, 0, 1, 1);
    test_support::lotus_number(w, 0, 0, 2);
    test_support::lotus_eof(w);
    return w;
}

bytes vemra_sheet() {
    test_support::vemra_sheet sheet;
    test_support::append(sheet.cells, test_support::vemra_label(1, 1, "Budget"));
    test_support::append(sheet.cells, test_support::vemra_number(2, 1, "12.5"));
    test_support::append(sheet.cells, test_support::vemra_formula(3, 2, test_support::from_hex("A0 25 00")));  // FNNULL: none in Lotus
    test_support::append(sheet.cells, test_support::vemra_label(3000, 1, "below the Lotus rows"));
    return test_support::build_vemra(sheet);
}

bytes cut(bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

bytes pryne_sheet() {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_add_label(b, 1, 1, "Budget");
    test_support::pryne_add_number(b, 2, 1, "12.5", 0x02, 0x00);
    return test_support::pryne_file_bytes(b);
}

bytes text_file() {
    const std::string t = "Item,Quantity\n1,2\n";
    return bytes(t.begin(), t.end());
}

// ---- the runs in memory against the programs on files ----

struct run_case {
    const char* name;
    const char* program;
    bytes (*input)();
    const char* input_name;
    const char* output_name;  // "" for the name the program chooses
    run_reason reason;
};

void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

class MemoryRun : public testing::TestWithParam<run_case> {};

TEST_P(MemoryRun, LeavesWhatTheProgramLeavesOnFiles) {
    const run_case& k = GetParam();
    const programs::program_info* p = programs::find_program(k.program);
    ASSERT_NE(p, nullptr);
    const bytes input = k.input();

    const std::string output_name = programs::output_name_for(*p, k.input_name, k.output_name);
    std::vector<formats::byte> output;
    programs::memory_run r;
    p->run(input, k.input_name, output_name, output, r);
    programs::close_entry(r, true, output_name);
    EXPECT_EQ(r.reason, k.reason);
    EXPECT_EQ(output.empty(), k.reason != run_reason::converted);

    // The program itself, with an output file name in every case.
    test_support::temp_dir dir;
    test_support::write_file(dir / k.input_name, input);
    const std::string file_output = output_name.empty() ? std::string("OUT") : output_name;
    std::vector<std::string> args = {k.input_name};
    if (*k.output_name || p->log_name.empty()) args.push_back(file_output);
    const auto ran = test_support::run_program(test_support::program_path(k.program), args, dir.path);
    EXPECT_EQ(ran.exit_code, r.exit_code);
    EXPECT_EQ(ran.out + ran.err, "");
    if (k.reason == run_reason::converted) {
        ASSERT_TRUE(fs::exists(dir / file_output));
        EXPECT_EQ(test_support::read_file(dir / file_output), output);
    } else {
        EXPECT_FALSE(fs::exists(dir / file_output));
    }
    if (p->log_name.empty()) {
        EXPECT_EQ(r.log_entry, "");
        EXPECT_FALSE(fs::exists(dir / "WKS2VMR.ERR") || fs::exists(dir / "VMR2WK1.ERR") || fs::exists(dir / "VMR2WKS.ERR"));
    } else {
        EXPECT_EQ(test_support::read_text(dir / std::string(p->log_name)), formats::dos_text(r.log_entry));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MemoryRun,
    testing::Values(run_case{"TavikSheet", "tavik", lotus_sheet, "SHEET.WK1", "", run_reason::converted},
                    run_case{"TavikGivenName", "tavik", lotus_sheet, "SHEET.WK1", "OTHER.VMR", run_reason::converted},
                    run_case{"TavikCutShort", "tavik", [] { return cut(lotus_sheet(), 30); }, "CUT.WK1", "",
                             run_reason::converted},
                    run_case{"TavikOutOfOrder", "tavik", lotus_out_of_order, "ORDER.WK1", "", run_reason::cells_out_of_order},
                    run_case{"TavikNotLotus", "tavik", text_file, "TEXT.WK1", "", run_reason::not_its_format},
                    run_case{"SornelSheet", "sornel", vemra_sheet, "SHEET.VMR", "", run_reason::converted},
                    run_case{"SornelCutShort", "sornel", [] { return cut(vemra_sheet(), 900); }, "CUT.VMR", "",
                             run_reason::converted},
                    run_case{"SornelNotVemra", "sornel", text_file, "TEXT.VMR", "", run_reason::not_its_format},
                    run_case{"QuenbySheet", "quenby", vemra_sheet, "SHEET.VMR", "", run_reason::converted},
                    run_case{"MorletSheet", "morlet", vemra_sheet, "SHEET.VMR", "", run_reason::converted},
                    run_case{"MorletNotVemra", "morlet", text_file, "TEXT.VMR", "", run_reason::not_its_format},
                    run_case{"MorletDamaged", "morlet", [] { return cut(vemra_sheet(), 200); }, "CUT.VMR", "",
                             run_reason::damaged_input},
                    run_case{"DravinSheet", "dravin", pryne_sheet, "SHEET.PRY", "", run_reason::converted},
                    run_case{"DravinNotPryne", "dravin", text_file, "TEXT.PRY", "", run_reason::not_its_format},
                    run_case{"DravinDamaged", "dravin", [] { return cut(pryne_sheet(), 60); }, "CUT.PRY", "",
                             run_reason::damaged_input}),
    [](const testing::TestParamInfo<run_case>& i) { return std::string(i.param.name); });

TEST(MemoryRun, AnOutputNotWrittenEndsTheEntryAsTheProgramDoes) {
    const programs::program_info& p = programs::program_of(core::sornel);
    std::vector<formats::byte> output;
    programs::memory_run r;
    p.run(vemra_sheet(), "S.VMR", "/dev/full", output, r);
    programs::close_entry(r, false, "/dev/full");
    EXPECT_EQ(r.reason, run_reason::write_failed);
    EXPECT_EQ(r.last_message, "Error writing /dev/full");

    test_support::temp_dir dir;
    test_support::write_file(dir / "S.VMR", vemra_sheet());
    test_support::run_program(test_support::program_path("sornel"), {"S.VMR", "/dev/full"}, dir.path);
    EXPECT_EQ(test_support::read_text(dir / "VMR2WK1.ERR"), formats::dos_text(r.log_entry));
}

// ---- the last message ----

// The last line of an entry, line ends left out, and the line before it
// when the last is "in cell ...": read from the text here only to hold the
// messages the programs keep to it.
std::string last_line_of(std::string_view entry) {
    while (!entry.empty() && entry.back() == '\n') entry.remove_suffix(1);
    const std::size_t nl = entry.rfind('\n');
    const std::string_view last = nl == std::string_view::npos ? entry : entry.substr(nl + 1);
    if (!last.starts_with("in cell ") || nl == std::string_view::npos) return std::string(last);
    const std::string_view before = entry.substr(0, nl);
    const std::size_t nl2 = before.rfind('\n');
    return std::string(nl2 == std::string_view::npos ? before : before.substr(nl2 + 1)) + ' ' + std::string(last);
}

TEST(LastMessage, IsTheLastLineOfTheEntryForDamagedSheetsOfEveryKind) {
    std::mt19937 rng(20);
    struct seed {
        core program;
        bytes file;
    };
    const std::vector<seed> seeds = {{core::tavik, lotus_sheet()}, {core::tavik, lotus_out_of_order()},
                                     {core::sornel, vemra_sheet()}};
    int with_messages = 0;
    for (int round = 0; round < 3000; ++round) {
        const seed& s = seeds[static_cast<std::size_t>(round) % seeds.size()];
        bytes b = s.file;
        b.resize(rng() % (b.size() + 1));
        for (int k = static_cast<int>(rng() % 6); k > 0 && !b.empty(); --k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        std::vector<formats::byte> output;
        programs::memory_run r;
        programs::program_of(s.program).run(b, "IN", "OUT", output, r);
        if (r.reason == run_reason::converted && !r.errors_logged) {
            EXPECT_EQ(r.last_message, "") << round;
            continue;
        }
        ++with_messages;
        ASSERT_EQ(r.last_message, last_line_of(r.log_entry)) << "round " << round << ": " << r.log_entry;
    }
    EXPECT_GT(with_messages, 1000);
}

}  // namespace
