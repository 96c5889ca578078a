// The real worksheets beside the project (saved by 1-2-3 release 9, Quattro
// Pro and Works): every label, number and formula cell of them arrives in the
// Vemra file.
#include <gtest/gtest.h>

#include "formats/run_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "formats/cell_names.hpp"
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

// A cell record of the worksheet, read here independently of the importer.
struct lotus_cell {
    std::uint16_t type = 0;
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    bytes body;
};

std::vector<lotus_cell> lotus_cells(const bytes& file) {
    std::vector<lotus_cell> cells;
    std::size_t at = 0;
    while (at + 4 <= file.size()) {
        const std::uint16_t type = formats::load_le16(&file[at]);
        if (type == lotus::record_eof) break;
        const std::uint16_t length = formats::load_le16(&file[at + 2]);
        at += 4;
        if (at + length > file.size()) break;
        if (type >= lotus::record_integer && type <= lotus::record_formula) {
            lotus_cell c;
            c.type = type;
            c.column = formats::load_le16(&file[at + 1]);
            c.row = formats::load_le16(&file[at + 3]);
            c.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + length));
            cells.push_back(std::move(c));
        }
        at += length;
    }
    return cells;
}

struct sample {
    const char* name;
    const char* log;
};

const sample samples[] = {
    {"CRLFR9.WK1", "CANNOT CONVERT cell B2\n"},
    {"crlfq9.wk1", "CANNOT CONVERT cell B2\n"},
    {"crlfq9.wks", "No errors."},
    {"crlfw4_2.wks", "No errors."},
    {"write_L1.wks", "No errors."},
    {"write_L2.wk1", "No errors."},
};

TEST(Samples, EveryCellArrives) {
    auto dir = samples_dir();
    if (!dir) GTEST_SKIP() << "no sample worksheets";
    for (const auto& s : samples) {
        const fs::path path = *dir / s.name;
        if (!fs::exists(path)) {
            ADD_FAILURE() << "missing sample " << s.name;
            continue;
        }
        const bytes input = read_file(path);
        auto c = convert(input);
        EXPECT_EQ(c.result, tavik::outcome::converted) << s.name;
        EXPECT_EQ(c.log, s.log) << s.name;
        bool ok = false;
        auto out = cells_of(c.output, &ok);
        EXPECT_TRUE(ok) << s.name;
        EXPECT_EQ(tavik_test::pointer(c.output, vemra::p_end) + 32u, c.output.size()) << s.name;

        std::map<std::pair<int, int>, tavik_test::vemra_cell> by_position;
        for (const auto& v : out) by_position[{v.row, v.column}] = v;
        const auto in = lotus_cells(input);
        EXPECT_FALSE(in.empty()) << s.name;
        EXPECT_EQ(out.size(), in.size()) << s.name;
        for (const auto& l : in) {
            const std::string where = std::string(s.name) + " " + formats::cell_name(l.column, l.row + 1u);
            auto found = by_position.find({l.row + 1, l.column + 1});
            ASSERT_NE(found, by_position.end()) << where;
            const auto& v = found->second;
            switch (l.type) {
                case lotus::record_label: {
                    std::string text(l.body.begin() + 6, l.body.end());
                    text = text.substr(0, text.find('\0'));
                    EXPECT_TRUE(vemra::is_label(v.flags)) << where;
                    EXPECT_EQ(tavik_test::label_of(v), text) << where;
                    break;
                }
                case lotus::record_integer:
                    EXPECT_TRUE(vemra::is_number(v.flags)) << where;
                    EXPECT_EQ(tavik_test::number_of(v),
                              std::to_string(static_cast<std::int16_t>(formats::load_le16(&l.body[5]))))
                        << where;
                    break;
                case lotus::record_number: {
                    EXPECT_TRUE(vemra::is_number(v.flags)) << where;
                    const double value = formats::load_le_double(&l.body[5]);
                    const double back = std::strtod(tavik_test::number_of(v).c_str(), nullptr);
                    EXPECT_NEAR(back, value, std::fabs(value) * 1e-13) << where;
                    break;
                }
                case lotus::record_formula: {
                    const bool has_string = std::find(l.body.begin() + 15, l.body.end(), lotus::op_string) != l.body.end();
                    if (has_string) {
                        EXPECT_TRUE(vemra::is_label(v.flags)) << where;
                        EXPECT_EQ(tavik_test::label_of(v), "CANNOT CONVERT") << where;
                    } else {
                        EXPECT_TRUE(vemra::is_formula(v.flags)) << where;
                        EXPECT_EQ(to_hex(bytes(v.content.begin() + 2, v.content.begin() + 10)),
                                  to_hex(bytes(l.body.begin() + 5, l.body.begin() + 13)))
                            << where;
                    }
                    break;
                }
                default: break;
            }
        }
    }
}

TEST(Samples, FormulasAndSettingsOfTheQuattroSheets) {
    auto dir = samples_dir();
    if (!dir) GTEST_SKIP() << "no sample worksheets";
    for (const char* name : {"write_L1.wks", "write_L2.wk1"}) {
        auto c = convert(read_file(*dir / name));
        auto cells = cells_of(c.output);
        ASSERT_EQ(cells.size(), 12u) << name;
        // A2 = TRUE, B2 = FALSE, value bytes kept.
        EXPECT_EQ(to_hex(tavik_test::stream_of(cells[3])), to_hex(from_hex("A0 00 00"))) << name;
        EXPECT_EQ(to_hex(tavik_test::stream_of(cells[4])), to_hex(from_hex("A0 01 00"))) << name;
        EXPECT_EQ(tavik_test::number_of(cells[8]), "41689.") << name;  // the date serial of C3
        // Its format byte F9 is a special format Vemra has no word for.
        EXPECT_EQ(formats::load_le16(cells[8].content.data()), vemra::format_default) << name;
        EXPECT_EQ(c.output[vemra::default_column_width], 9) << name;
    }
}

TEST(Samples, WorksThreeFileIsNotALotusFile) {
    auto dir = samples_dir();
    if (!dir) GTEST_SKIP() << "no sample worksheets";
    auto c = convert(read_file(*dir / "crlfw4_3.wks"));
    EXPECT_EQ(c.result, tavik::outcome::not_lotus);
    EXPECT_EQ(c.log, "Not a valid Lotus file");
    EXPECT_TRUE(c.output.empty());
}

TEST(Samples, ProgramConvertsEachSample) {
    auto dir = samples_dir();
    if (!dir) GTEST_SKIP() << "no sample worksheets";
    temp_dir work;
    std::string expected_log;
    for (const auto& s : samples) {
        fs::copy_file(*dir / s.name, work / s.name);
        const std::string out = std::string(s.name) + ".vmr";
        auto r = run_program(program_path("tavik"), {s.name, out}, work.path);
        EXPECT_EQ(r.exit_code, 0) << s.name;
        EXPECT_EQ(r.signal, 0) << s.name;
        EXPECT_EQ(read_file(work / out), convert(read_file(*dir / s.name)).output) << s.name;
        expected_log += std::string("\n") + s.name + ":\n" + s.log;
    }
    fs::copy_file(*dir / "crlfw4_3.wks", work / "crlfw4_3.wks");
    run_program(program_path("tavik"), {"crlfw4_3.wks"}, work.path);
    expected_log += "\ncrlfw4_3.wks:\nNot a valid Lotus file";
    EXPECT_FALSE(fs::exists(work / "crlfw4_3.VMR"));  // nothing converted, nothing created
    EXPECT_EQ(read_text(work / "WKS2VMR.ERR"), formats::dos_text(expected_log));
}

}  // namespace
