// Inputs the conversion cannot follow: every one ends with 133 (damaged) or
// 134 (the Pryne file would pass 65,535 bytes), and nothing is written.
#include <gtest/gtest.h>

#include <functional>

#include "morlet/tests/morlet_fixtures.hpp"

namespace {

using namespace morlet_fixtures;
namespace v = formats::vemra;

// File offset held by pointer word k, and setting it.
std::size_t pointer(const bytes& f, std::size_t k) { return formats::load_le16(&f[v::pointer_offset(k)]) + 32u; }
void set_pointer(bytes& f, std::size_t k, std::size_t file_offset) {
    formats::store_le16(&f[v::pointer_offset(k)], static_cast<std::uint16_t>(file_offset - 32));
}

// A sheet with texts, range entries and one cell of every kind.
bytes good_sheet(const std::vector<bytes>& extra_cells = {}) {
    test_support::vemra_sheet s;
    s.texts[5] = "six";
    s.texts[6] = "seven";
    s.range_tables[1] = from_hex("01 00 01 02 00 02 05 00");
    test_support::append(s.cells, test_support::vemra_label(1, 1, "A"));
    test_support::append(s.cells, test_support::vemra_number(2, 1, "12"));
    test_support::append(s.cells, formula(3, 1, "80 01 00 01 00 81 02 00 01 00"));
    test_support::append(s.cells, link_formula(4, 1, "B.VMR", "A1"));
    for (const auto& c : extra_cells) test_support::append(s.cells, c);
    return test_support::build_vemra(s);
}

// The sheet with its first cell record replaced by `record`.
bytes with_first_cell(const bytes& record) {
    test_support::vemra_sheet s;
    s.cells = record;
    test_support::append(s.cells, test_support::vemra_label(2, 2, "after"));
    return test_support::build_vemra(s);
}

struct damage_case {
    const char* what;
    std::function<bytes()> make;
    int status;
};

// Cases show as their description in test output.
void PrintTo(const damage_case& d, std::ostream* os) { *os << d.what; }

std::vector<damage_case> damage_cases() {
    return {
        {"signature only", [] { return text_bytes("TARV V"); }, 133},
        {"cut inside the pointer table", [] { bytes f = good_sheet(); f.resize(50); return f; }, 133},
        {"cut inside the settings", [] { bytes f = good_sheet(); f.resize(600); return f; }, 133},
        {"text 6 without its NUL before the end",
         [] {
             bytes f = good_sheet();
             f.resize(pointer(f, v::text_section_pointer(6)) + 3);  // "six", the rest cut
             return f;
         },
         133},
        {"sections out of order: table 2 before table 1",
         [] {
             bytes f = good_sheet();
             set_pointer(f, v::p_range_table_2, pointer(f, v::p_range_table_1) - 8);
             return f;
         },
         133},
        {"sections out of order: text 7 before text 6",
         [] {
             bytes f = good_sheet();
             set_pointer(f, v::text_section_pointer(7), pointer(f, v::text_section_pointer(6)) - 1);
             return f;
         },
         133},
        {"range table running past the end",
         [] {
             bytes f = good_sheet();
             set_pointer(f, v::p_range_table_4, 0xFFFF);
             set_pointer(f, v::p_cell_list, 0xFFFF);
             return f;
         },
         133},
        {"cell list past the end",
         [] {
             bytes f = good_sheet();
             set_pointer(f, v::p_cell_list, f.size() + 10);
             return f;
         },
         133},
        {"no end record", [] { bytes f = good_sheet(); f.resize(f.size() - 7); return f; }, 133},
        {"end record cut after one byte", [] { bytes f = good_sheet(); f.resize(f.size() - 6); return f; }, 133},
        {"record longer than the file",
         [] {
             bytes f = good_sheet();
             formats::store_le16(&f[pointer(f, v::p_cell_list) + 7], 0x7FFF);
             return f;
         },
         133},
        {"record length 5", [] { return with_first_cell(from_hex("05 00 01 00 01")); }, 133},
        {"record length 1", [] { return with_first_cell(from_hex("01 00")); }, 133},
        {"dropped record length 7", [] { return with_first_cell(from_hex("07 00 E8 03 01 07 00")); }, 133},
        {"label without its NUL", [] { return with_first_cell(vemra_record(1, 1, 0, text_bytes("AB"))); }, 133},
        {"number without its NUL", [] { return with_first_cell(vemra_record(1, 1, 0x80, from_hex("0F FF 31 32"))); }, 133},
        {"number too short for its format",
         [] { return with_first_cell(vemra_record(1, 1, 0x80, from_hex("00"))); }, 133},
        {"formula without its NUL",
         [] { return with_first_cell(vemra_record(1, 1, 0x81, from_hex("0F FF 00 00 00 00 00 00 00 00 80 01 00 01 00"))); },
         133},
        {"formula range running past its record",
         [] { return with_first_cell(vemra_record(1, 1, 0x81, from_hex("0F FF 00 00 00 00 00 00 00 00 B0 01 00 01 00 00"))); },
         133},
        {"formula literal running to the trailing length",
         [] { return with_first_cell(vemra_record(1, 1, 0x81, from_hex("0F FF 00 00 00 00 00 00 00 00 90 31 32"))); },
         133},
        {"formula shorter than its value", [] { return with_first_cell(vemra_record(1, 1, 0x81, from_hex("0F FF 00"))); }, 133},
        {"attached text without its NUL",
         [] {
             bytes r = with_attached_text(test_support::vemra_label(1, 1, "A"), "note");
             r[r.size() - 3] = 'x';  // the text's NUL
             return with_first_cell(r);
         },
         133},
        {"attached text shorter than its 14 bytes",
         [] { return with_first_cell(vemra_record(1, 1, 0, from_hex("41 00 EE EE EE"))); }, 133},
        {"link without its reference", [] { return with_first_cell(vemra_record(1, 1, 0x40, text_bytes(std::string("A\0B.VMR", 7)))); }, 133},
        {"link formula shorter than its value",
         [] { return with_first_cell(vemra_record(1, 1, 0xC1, from_hex("0F FF 00 42 00 41 00"))); }, 133},
        {"Pryne file one byte too long",
         [] { return sheet_with_cells(cells_for_pryne_size(65536)); }, 134},
        {"formula texts outgrow the image",
         [] {
             std::string stream = "A0 4F 29";
             for (int i = 0; i < 40; ++i) stream += " A1 35";
             std::vector<bytes> cells(300, formula(1, 1, stream));
             return sheet_with_cells(cells);
         },
         134},
    };
}

class MorletDamage : public ::testing::TestWithParam<damage_case> {};

TEST_P(MorletDamage, GivesItsCodeAndNoFile) {
    const damage_case& d = GetParam();
    const bytes input = d.make();
    ASSERT_LE(input.size(), 65535u);
    const converted c = convert(input);
    EXPECT_EQ(c.status, d.status);
    EXPECT_TRUE(c.file.empty());
}

TEST_P(MorletDamage, TheProgramLeavesTheOutputFileAlone) {
    const damage_case& d = GetParam();
    test_support::temp_dir dir;
    const auto program = test_support::program_path("morlet");
    test_support::write_file(dir / "in.vmr", d.make());
    test_support::write_text(dir / "out.pry", "keep me");
    const auto r = test_support::run_program(program, {"in.vmr", "out.pry"}, dir.path);
    EXPECT_EQ(r.exit_code, d.status);
    EXPECT_EQ(test_support::read_text(dir / "out.pry"), "keep me");
    EXPECT_EQ(r.out + r.err, "");
    // And a name that does not exist yet is not created.
    const auto fresh = test_support::run_program(program, {"in.vmr", "new.pry"}, dir.path);
    EXPECT_EQ(fresh.exit_code, d.status);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pry"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, MorletDamage, ::testing::ValuesIn(damage_cases()), test_support::case_name{});

TEST(MorletDamagedInput, TheGoodSheetConverts) {
    // The base of the damaged cases is a sound file.
    const converted c = convert(good_sheet());
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(formats::load_be16(c.file.data()), c.file.size());
}

TEST(MorletDamagedInput, EveryCutOfASoundFileIsDamaged) {
    // Every prefix of a sound file is damaged, except those that keep the
    // end record's length word: the list ends there.
    const bytes sheet = good_sheet();
    for (std::size_t n = 6; n < sheet.size(); ++n) {
        bytes cut(sheet.begin(), sheet.begin() + static_cast<std::ptrdiff_t>(n));
        const converted c = convert(cut);
        EXPECT_EQ(c.status, n >= sheet.size() - 5 ? 0 : 133) << "cut at " << n;
    }
}

}  // namespace

namespace {

// A Pryne file whose section table describes it: S1 its length, the
// sections in order, the start record at S4, S3 = S4 + 7, the end record
// and the closing byte at the end, and a chain of records from S3 to it.
bool consistent_pryne_file(const bytes& f) {
    namespace pr = formats::pryne;
    if (f.size() < pr::empty_sheet_size || formats::load_be16(f.data()) != f.size()) return false;
    std::array<std::size_t, 10> s{};
    for (unsigned slot = 1; slot <= 9; ++slot) s[slot] = pr::section_offset(f, slot);
    if (s[1] != f.size() || s[9] != pr::head_size || s[3] != s[4] + 7) return false;
    for (unsigned slot : {9u, 8u, 7u, 6u, 5u, 4u})
        if (!(s[slot] < s[slot - 1 == 3 ? 2 : slot - 1])) return false;
    if (s[2] + 1 != s[1] || f[s[2]] != 0) return false;
    std::size_t at = s[3];
    while (at + 2 <= f.size()) {
        const std::size_t length = formats::load_be16(&f[at]);
        if (length == 0) break;
        if (length < 9 || at + length > s[2] - 7 || formats::load_be16(&f[at + length - 2]) != length) return false;
        at += length;
    }
    return at == s[2] - 7 && std::equal(pr::end_record.begin(), pr::end_record.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(MorletDamagedInput, RandomDamageEndsInACodeOrAWholeFile) {
    const bytes sheet = good_sheet({with_attached_text(test_support::vemra_label(5, 5, "x"), "note"),
                                    formula(6, 1, "A0 26 90 31 2C 01 00 01 00 02 00 01 00 29"),
                                    formula(7, 1, "A0 4F 80 01 00 01 00 29")});
    ASSERT_TRUE(consistent_pryne_file(convert(sheet).file));
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        bytes f = sheet;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < changes; ++k) {
            // Mostly the pointer table and the variable part, where damage matters.
            std::size_t at = next() % 3 == 0 ? 32 + next() % 40 : 688 + next() % (f.size() - 688);
            f[at] = static_cast<std::uint8_t>(next());
        }
        if (next() % 8 == 0) f.resize(6 + next() % (f.size() - 6));
        const converted c = convert(f);
        ASSERT_TRUE(c.status == 0 || c.status == 133 || c.status == 134) << "round " << round;
        if (c.status == 0) ASSERT_TRUE(consistent_pryne_file(c.file)) << "round " << round;
        else ASSERT_TRUE(c.file.empty());
    }
}

}  // namespace
