// Damaged input: every outcome is defined, the output (when kept) is a
// well-formed Vemra file, and the program never crashes or hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
using namespace test_support;
using tavik_test::cells_of;
using tavik_test::convert;

// A sheet with some of everything the loop reads.
bytes rich_sheet() {
    bytes r;
    lotus_window1(r, {});
    lotus_colw1(r, 1, 12);
    lotus_name(r, "TOTAL", 0, 0, 2, 3);
    lotus_page_text(r, lotus::record_header, "Page #");
    lotus_margins(r, 1, 70, 60, 2, 2);
    lotus_label(r, 0, 0, "'Name");
    lotus_integer(r, 1, 0, 42);
    lotus_number(r, 2, 0, 3.25);
    lotus_code sum;
    code_range(sum, 0x8000, 0x8000, 0x8002, 0x8003);
    code_function(sum, lotus::fn_sum, 1);
    lotus_formula(r, 0, 1, sum);
    lotus_code npv;
    code_number(npv, 0.1);
    code_range(npv, 1, 0, 1, 4);
    code_function(npv, lotus::fn_npv);
    code_op(npv, lotus::op_negate);
    lotus_formula(r, 1, 1, npv);
    lotus_label(r, 2, 1, "^end");
    return tavik_test::sheet(r);
}

// Checks the defined outcomes of one damaged input.
void check_outcome(const bytes& input, const std::string& what) {
    auto c = convert(input);
    switch (c.result) {
        case formats::run_reason::converted: {
            bool ok = false;
            cells_of(c.output, &ok);
            ASSERT_TRUE(ok) << what;
            ASSERT_EQ((c.output.size() - 32) & 0xFFFF, tavik_test::pointer(c.output, vemra::p_end)) << what;
            const bool clean = c.log.size() >= 10 && c.log.compare(c.log.size() - 10, 10, "No errors.") == 0;
            ASSERT_TRUE(clean || c.log.find("No errors.") == std::string::npos) << what;
            break;
        }
        case formats::run_reason::not_its_format: ASSERT_TRUE(c.output.empty()) << what; break;
        case formats::run_reason::formula_stack_overflow:
        case formats::run_reason::range_names_overflow:
        case formats::run_reason::cells_out_of_order:
            ASSERT_NE(c.log.find(" . . . Fatal Error"), std::string::npos) << what;
            break;
        default: FAIL() << what;
    }
}

TEST(Robustness, DamagedWorksheetsHaveDefinedOutcomes) {
    std::vector<bytes> seeds = {rich_sheet()};
    if (auto dir = samples_dir())
        for (const auto& e : fs::directory_iterator(*dir))
            if (e.path().extension() != ".md") seeds.push_back(read_file(e.path()));

    std::mt19937 random(20261223);
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const bytes& seed = seeds[s];
        for (int round = 0; round < 400; ++round) {
            bytes input = seed;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int k = 0; k < changes; ++k) {
                const std::size_t at = 6 + random() % (input.size() - 6);  // keep the BOF most of the time
                switch (random() % 4) {
                    case 0: input[at] = static_cast<std::uint8_t>(random()); break;
                    case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                    case 2: input[at] = (random() % 2) ? 0xFF : 0x00; break;
                    case 3: input.resize(at); break;
                }
                if (input.size() <= 6) break;
            }
            check_outcome(input, "seed " + std::to_string(s) + " round " + std::to_string(round));
        }
    }
}

TEST(Robustness, EveryTruncationOfARichSheet) {
    const bytes full = rich_sheet();
    for (std::size_t n = 0; n < full.size(); ++n) {
        bytes input(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        check_outcome(input, "cut at " + std::to_string(n));
    }
}

TEST(Robustness, RandomFormulaCode) {
    // Byte code made of opcodes the translation knows and does not know,
    // with operands of every kind: translated, refused or fatal, never more.
    std::mt19937 random(7);
    const std::uint8_t opcodes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0B, 0x0D,
                                    0x16, 0x17, 0x21, 0x2A, 0x30, 0x3B, 0x50, 0x55, 0x56, 0x62, 0x40};
    for (int round = 0; round < 3000; ++round) {
        lotus_code code;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            const std::uint8_t op = opcodes[random() % std::size(opcodes)];
            switch (op) {
                case 0x00: code_number(code, static_cast<double>(random()) / 7.0 - 1e6); break;
                case 0x01: code_cell(code, static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())); break;
                case 0x02:
                    code_range(code, static_cast<std::uint16_t>(random() % 300), static_cast<std::uint16_t>(random()),
                               static_cast<std::uint16_t>(random() | 0x8000), static_cast<std::uint16_t>(random()));
                    break;
                case 0x05: code_integer(code, static_cast<std::int16_t>(random())); break;
                case 0x30:
                case 0x50: code_function(code, op, static_cast<int>(random() % 4)); break;
                default: code_op(code, op);
            }
        }
        bytes r;
        lotus_formula(r, static_cast<std::uint16_t>(random() % 256), static_cast<std::uint16_t>(random() % 9000), code,
                      0.0, 0xFF, random() % 4 != 0);
        check_outcome(tavik_test::sheet(r), "round " + std::to_string(round));
    }
}

TEST(Robustness, ProgramOnGarbageFiles) {
    temp_dir dir;
    std::mt19937 random(99);
    for (int i = 0; i < 12; ++i) {
        bytes input = rich_sheet();
        for (int k = 0; k < 6; ++k) input[6 + random() % (input.size() - 6)] = static_cast<std::uint8_t>(random());
        if (i % 3 == 0) input.resize(6 + random() % (input.size() - 6));
        const std::string name = "G" + std::to_string(i) + ".WK1";
        write_file(dir / name, input);
        auto r = run_program(program_path("tavik"), {name}, dir.path, {}, 20);
        EXPECT_EQ(r.signal, 0) << name;
        EXPECT_EQ(r.exit_code, 0) << name;
    }
    // Every run left its entry.
    const std::string log = read_text(dir / "WKS2VMR.ERR");
    for (int i = 0; i < 12; ++i) EXPECT_NE(log.find("\r\nG" + std::to_string(i) + ".WK1:\r\n"), std::string::npos);
}

}  // namespace
