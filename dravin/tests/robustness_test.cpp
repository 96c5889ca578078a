// Damaged copies of well-formed Pryne files: whatever the damage, the build
// ends with a defined status, and when it succeeds the Vemra file holds
// together: its pointer words in order, its cell list walkable by the
// length words up to the end record, and its size P0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/test_support.hpp"
#include "dravin_test_support.hpp"

namespace {

using dravin_test::bytes;
using dravin_test::le16_at;
using dravin_test::pointer_word;
using test_support::from_hex;

bytes rich_sheet() {
    auto b = test_support::make_pryne_sheet();
    test_support::pryne_set_text(b, 6, "six");
    test_support::pryne_set_text(b, 7, "seven");
    test_support::pryne_add_range(b, 1, {1, 1, 2, 2, 3});
    test_support::pryne_add_range(b, 3, {4, 4, 5, 5, 0x0102});
    test_support::pryne_add_label(b, 1, 1, "Budget");
    test_support::pryne_add_record(b, test_support::pryne_record(1, 2, 0, test_support::pryne_text_bytes("x"), "note", true));
    test_support::pryne_add_number(b, 2, 1, "12.5", 0x02, 0x00);
    test_support::pryne_add_formula(b, 3, 1, from_hex("A0 21 B0 00 01 01 00 00 03 01 00 29 93 32"));
    test_support::pryne_add_formula(b, 4, 1, from_hex("A0 26 90 31 2C 00 01 02 00 00 05 02 00 29"));
    test_support::pryne_add_formula(b, 5, 1, from_hex("A0 2B 80 00 01 01 00 2C 00 01 02 00 00 05 03 00 2C 90 32 29"));
    test_support::pryne_add_formula(b, 6, 1, from_hex("A0 2C 80 00 01 01 00 29 A1 32 90 31 29"));
    test_support::pryne_add_link(b, 7, 1, 7, 2, "BUDGET");
    test_support::pryne_add_formula(b, 8, 1, from_hex("A0 21 80 00 01 01 00 29 A1 33 00 02 03 00 2C 58 00 29"));
    return test_support::pryne_file_bytes(b);
}

// What every Vemra reader relies on.
::testing::AssertionResult holds_together(const bytes& v) {
    if (v.size() < 849) return ::testing::AssertionFailure() << "too short: " << v.size();
    if (pointer_word(v, 0) != v.size()) return ::testing::AssertionFailure() << "P0 is not the size";
    if (pointer_word(v, 1) + 1u != v.size()) return ::testing::AssertionFailure() << "P1 is not P0 - 1";
    for (unsigned k = 19; k > 3; --k)
        if (pointer_word(v, k) > pointer_word(v, k - 1))
            return ::testing::AssertionFailure() << "P" << k << " after P" << k - 1;
    std::size_t at = pointer_word(v, 3) + 32u;
    if (at + 7 > v.size() || le16_at(v, at) != 7) return ::testing::AssertionFailure() << "no start record";
    at += 7;
    for (;;) {
        std::uint16_t L = le16_at(v, at);
        if (L == 0) break;
        if (L < 8 || at + L > v.size()) return ::testing::AssertionFailure() << "record length " << L << " at " << at;
        if (le16_at(v, at + L - 2) != L) return ::testing::AssertionFailure() << "trailing length at " << at;
        at += L;
    }
    if (at + 7 != pointer_word(v, 1)) return ::testing::AssertionFailure() << "end record not at P1 - 7";
    return ::testing::AssertionSuccess();
}

TEST(DravinRobustness, WellFormedSheetHoldsTogether) {
    auto r = dravin_test::convert(rich_sheet());
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(holds_together(r.file));
    EXPECT_EQ(dravin_test::vemra_cells(r.file).size(), 9u);
}

TEST(DravinRobustness, DamagedCopiesEndDefined) {
    const bytes good = rich_sheet();
    std::mt19937 random(20261223);
    int converted = 0;
    for (int round = 0; round < 4000; ++round) {
        bytes f = good;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            std::size_t at = 19 + random() % (f.size() - 19);  // the identification stays
            switch (random() % 4) {
            case 0: f[at] = static_cast<std::uint8_t>(random()); break;
            case 1: f[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 2: f.resize(at); break;
            case 3:  // a section offset or length word moved a little
                if (at + 1 < f.size()) formats::store_be16(&f[at], static_cast<std::uint16_t>(f[at] * 256 + f[at + 1] + random() % 5 - 2));
                break;
            }
            if (f.size() <= 19) break;
        }
        auto r = dravin_test::convert(f);
        ASSERT_TRUE(r.status == dravin::exit_success || r.status == dravin::exit_damaged_input ||
                    r.status == dravin::exit_output_too_large || r.status == dravin::exit_not_pryne)
            << "round " << round << " status " << r.status;
        if (r.status == 0) {
            ++converted;
            ASSERT_TRUE(holds_together(r.file)) << "round " << round << "\n" << test_support::to_hex(f);
        }
    }
    EXPECT_GT(converted, 100);  // the damage left many files convertible
}

// A build runs on a thread of any stack the system allows: the tools above
// the programs run many at once, each on a thread of its own. The formula
// walks keep their open functions off the stack.
// 0 when the build on a thread of 64 KiB of stack gives `expected`.
int convert_on_small_stack(const bytes& pryne, const dravin_test::converted& expected) {
    dravin_test::converted result;
    if (!test_support::run_on_stack(64 * 1024, [&] { result = dravin_test::convert(pryne); })) return 2;
    return result.status == expected.status && result.file == expected.file ? 0 : 1;
}

TEST(DravinRobustness, BuildsOnAThreadWithASmallStack) {
    // Functions with a bare range (NPV, VLOOKUP) open layout frames; the
    // link and the formula labels walk the items three times.
    const bytes pryne = rich_sheet();
    const dravin_test::converted expected = dravin_test::convert(pryne);
    ASSERT_EQ(expected.status, dravin::exit_success);
    // In a child process, so that a stack overflow fails this test alone.
    EXPECT_EXIT(std::_Exit(convert_on_small_stack(pryne, expected)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
