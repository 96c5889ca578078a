// Inputs the build cannot follow: each has its exit status and no file.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "dravin_test_support.hpp"
#include "tests/test_support.hpp"

namespace {

using dravin_test::bytes;
using dravin_test::convert;
using test_support::from_hex;

// Returns a fresh copy each time, so a case can cut or patch its bytes without touching the shared
// table or another case's input.
bytes empty_sheet() { return bytes(formats::pryne::empty_sheet.begin(), formats::pryne::empty_sheet.end()); }

// Slots count from 1 and are big-endian words from offset 41 on: slot 4 is at 47, slot 9 at 57.
// Nothing is checked here, so the file must still reach past the slot when it is patched.
void set_section(bytes& f, unsigned slot, std::uint16_t v) { formats::store_be16(&f[41 + 2 * (slot - 1)], v); }

bytes with_records(const std::vector<bytes>& records) { return dravin_test::pryne_with_records(records); }

// The bytes up to the end record of a file, cut `cut` bytes short of it.
bytes cut_before_end_record(bytes f, std::size_t cut) {
    // The end record takes 8 bytes, and a formula record in front of it closes with its 00 and a
    // two-byte length. A cut of 4 therefore also takes the last item byte: the literal 90 31 32 33
    // is left as 90 31 32 with nothing after it. A cut of 7 leaves 5 of the 8 address bytes of the
    // bare range.
    f.resize(f.size() - 8 - cut);
    return f;
}

struct damaged_case {
    const char* what;
    // A function rather than ready bytes, so an input is built only when its own test runs.
    std::function<bytes()> make;
    // 128 is for an input that is too long, 129 for a failed identification, 133 for a structure
    // that cannot be followed and 134 for output that outgrows its limit.
    int status;
};

// Cases show as their description in test output.
void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.what; }

class DravinDamaged : public ::testing::TestWithParam<damaged_case> {};

TEST_P(DravinDamaged, EndsWithItsStatus) {
    auto r = convert(GetParam().make());
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_TRUE(r.file.empty());
}

// Neighbouring lengths pin the order of the checks: 19 bytes hold the whole identification
// (offsets 2 to 18) and fail later with 133, while 18 bytes lack its last character and end with
// 129.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DravinDamaged,
    ::testing::Values(
        damaged_case{"identification only", [] { bytes f = empty_sheet(); f.resize(19); return f; }, 133},
        damaged_case{"cut inside the settings block", [] { bytes f = empty_sheet(); f.resize(150); return f; }, 133},
        damaged_case{"cut inside the end record's length",
                     [] { bytes f = empty_sheet(); f.resize(230); return f; }, 133},
        damaged_case{"text 6 after text 7",
                     [] { bytes f = empty_sheet(); set_section(f, 9, 198); set_section(f, 8, 197); return f; }, 133},
        // Table 2 would run from S6 back to S5: a size of nearly 65,536.
        damaged_case{"table 3 in front of table 2",
                     [] { bytes f = empty_sheet(); set_section(f, 5, 200); return f; }, 133},
        damaged_case{"cell list past the end",
                     [] { bytes f = empty_sheet(); set_section(f, 4, 300); return f; }, 133},
        damaged_case{"text 6 past the end, all in order",
                     [] {
                         // Slots 4 to 9 all get the same value, so no section lies in front of
                         // another and a test of their order alone finds nothing. Only a
                         // comparison with the file's length can stop this input.
                         bytes f = empty_sheet();
                         for (unsigned s = 4; s <= 9; ++s) set_section(f, s, 240);
                         return f;
                     }, 133},
        damaged_case{"label text without its 00",
                     [] {
                         // The length counts the whole record with both length words: 2 for the
                         // length, 2 row, 1 column, 1 kind, 2 for "A" and its 00, 2 for the
                         // closing length, which makes 0A.
                         bytes f = with_records({from_hex("00 0A 00 01 01 00 41 00 00 0A")});
                         // The first cell record starts at offset 229, so this keeps 7 of its
                         // bytes and drops the text's 00, the closing length and the end record.
                         f.resize(229 + 7);  // ends after "A"
                         return f;
                     }, 133},
        damaged_case{"label shorter than its content",
                     [] { return with_records({from_hex("00 05 00 01 01 00 41 42 43 00 00 05")}); }, 133},
        damaged_case{"label longer than its content",
                     [] { return with_records({from_hex("00 0F 00 01 01 00 41 00 00 0F 00 00 00 00 00")}); }, 133},
        damaged_case{"record length 1",
                     [] { return with_records({from_hex("00 01 00 01 01 00 41 00 00 01")}); }, 133},
        damaged_case{"formula record length 1",
                     [] {
                         bytes r = dravin_test::pryne_formula_record(1, 1, from_hex("90 31"));
                         // Only the leading length changes; the one that closes the record keeps
                         // its old value.
                         r[0] = 0; r[1] = 1;
                         return with_records({r});
                     }, 133},
        damaged_case{"formula record one byte too long",
                     [] {
                         bytes r = dravin_test::pryne_formula_record(1, 1, from_hex("90 31"));
                         // The extra byte goes between the formula's 00 and the closing length, so
                         // the formula itself still ends properly.
                         r.insert(r.end() - 2, 0x29);
                         r[1] = static_cast<std::uint8_t>(r[1] + 1);
                         // Both length words have to agree again, here 24 instead of 23, so that
                         // the stray byte is the only thing wrong with the record.
                         r.back() = r[1];
                         return with_records({r});
                     }, 133},
        damaged_case{"literal running to the end of the file",
                     [] { return cut_before_end_record(with_records({dravin_test::pryne_formula_record(1, 1, from_hex("90 31 32 33"))}), 4); }, 133},
        damaged_case{"REF name running to the end of the file",
                     [] { return cut_before_end_record(with_records({dravin_test::pryne_formula_record(1, 1, from_hex("A0 33 00 01 01 00 2C 41 42 43 44"))}), 4); }, 133},
        damaged_case{"bare range running past the end of the file",
                     [] { return cut_before_end_record(with_records({dravin_test::pryne_formula_record(1, 1, from_hex("A0 26 90 31 2C 00 01 01 00 00 02 01 00 29"))}), 7); }, 133},
        damaged_case{"attached text without its 00",
                     [] {
                         bytes f = with_records({from_hex("00 0F 00 01 01 00 41 00 6E 6F 74 65 00 00 0F")});
                         // Keeps the record up to the last letter of the attached text: 6 bytes of
                         // head, "A" with its 00, and 4 letters.
                         f.resize(229 + 12);
                         return f;
                     }, 133},
        // Each empty label with an empty attached text: 10 Pryne bytes, 24 Vemra bytes.
        damaged_case{"attached texts growing past 65,535 bytes",
                     [] {
                         auto b = test_support::make_pryne_sheet();
                         bytes r = from_hex("00 0A 00 01 01 00 00 00 00 0A");
                         // The input stays near 60,000 bytes and so passes the length limit, while
                         // the output would need 144,000 bytes for the cells alone. The failure
                         // has to come from the growing output.
                         for (int i = 0; i < 6000; ++i) test_support::pryne_add_record(b, r);
                         return test_support::pryne_file_bytes(b);
                     }, 134},
        damaged_case{"longer than 65,535 bytes", [] { bytes f = empty_sheet(); f.resize(65536, 0); return f; }, 128},
        damaged_case{"identification in other letter case",
                     [] {
                         bytes f = empty_sheet();
                         std::string id = "PRYNE SPREADSHEET";
                         // The 17 characters cover offsets 2 to 18 exactly and leave the length
                         // word and the following text as they were. The comparison is therefore
                         // shown to depend on letter case.
                         std::copy(id.begin(), id.end(), f.begin() + 2);
                         return f;
                     }, 129},
        damaged_case{"shorter than the identification", [] { bytes f = empty_sheet(); f.resize(18); return f; }, 129},
        damaged_case{"empty", [] { return bytes{}; }, 129}),
    test_support::case_name{});

// What the identification test does not look at, the build does not need.
TEST(DravinInput, OnlyTheSeventeenBytesIdentifyTheFile) {
    bytes f = empty_sheet();
    f[0] = 0x12;  // the length word
    f[1] = 0x34;
    // Starts right behind the 17 compared bytes, which end at offset 18.
    for (std::size_t i = 19; i <= 38; ++i) f[i] = 'x';  // the rest of the identification text
    set_section(f, 1, 5);  // S1, S2 and S3 are not followed
    set_section(f, 2, 6);
    set_section(f, 3, 7);
    auto r = convert(f);
    ASSERT_EQ(r.status, 0);
    // The same size as for the padded empty sheet in the next test, so the changed bytes had no
    // effect on the length of the result.
    EXPECT_EQ(r.file.size(), 873u);
}

// The bytes after the end record are never read: a file padded to 65,535
// bytes converts.
TEST(DravinInput, FileOf65535BytesIsAccepted) {
    bytes f = empty_sheet();
    // 65,535 is the longest accepted input; one byte more ends with 128 in the cases above. The
    // filler is not zero, so it cannot pass for empty data.
    f.resize(65535, 0xAB);
    auto r = convert(f);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.file.size(), 873u);
}

TEST(DravinInput, DeepNestingOfBareRangeFunctionsIsWalked) {
    // NPV(NPV(NPV(...1...,range),range),range) nested 3,000 deep.
    const int depth = 3000;
    // The items come to 3,000 × 2 + 2 + 3,000 × 10 = 36,002 bytes, which still fits a 16-bit
    // record length. A greater depth has to stay within that and the file limit.
    bytes items;
    // All the function items come first, since each NPV opens inside the first argument of the one
    // before it.
    for (int i = 0; i < depth; ++i) items.insert(items.end(), {0xA0, 0x26});
    items.insert(items.end(), {0x90, 0x31});
    bytes tail = from_hex("2C 00 01 01 00 00 02 01 00 29");
    // Each tail closes one level with a comma, the bare range A1 to A2 and the closing
    // parenthesis, so there must be as many tails as openings.
    for (int i = 0; i < depth; ++i) items.insert(items.end(), tail.begin(), tail.end());
    auto r = convert(dravin_test::pryne_with_records({dravin_test::pryne_formula_record(1, 1, items)}));
    ASSERT_EQ(r.status, 0);
    auto cells = dravin_test::vemra_cells(r.file);
    // The comparison below takes the 11 bytes in front of the cell's closing length word: the last
    // tail of 10 bytes and the formula's 00.
    ASSERT_EQ(cells.size(), 1u);
    // The last bare range has its rows turned around.
    EXPECT_EQ(test_support::to_hex(bytes(cells[0].end() - 13, cells[0].end() - 2)),
              test_support::to_hex(from_hex("2C 01 00 01 00 02 00 01 00 29 00")));
}

}  // namespace
