// Damaged files of every kind: the conversion always ends with a complete
// worksheet and reads nothing outside the input.
#include <gtest/gtest.h>

#include <random>

#include "export_test_support.hpp"
#include "formats/lotus_records.hpp"

namespace export_tests {
namespace {

namespace vemra = formats::vemra;

// Builds the undamaged input for the random damage below. It fills both page texts, a column
// width, two names and label, number and formula cells, so that a random hit can land in any of
// these kinds of data.
bytes sample_sheet() {
    test_support::vemra_sheet s;
    // Section numbers start at 1 and the text array at 0, hence the subtraction.
    s.texts[vemra::footer_section - 1] = "Page %P of %D";
    s.texts[vemra::header_section - 1] = "100%%";
    s.fixed[vemra::column_widths + 4] = 12;
    s.names.push_back({"TOTAL", 1, 3, 1, 2});
    s.names.push_back({"RATE", 4, 4, 2, 2});
    using test_support::append;
    using test_support::from_hex;
    s.cells = test_support::vemra_label(1, 1, "Item", vemra::align_centre);
    append(s.cells, test_support::vemra_number(1, 2, "12.5", 0x0102));
    append(s.cells, test_support::vemra_formula(2, 1, from_hex("A0 21 B0 01 00 01 00 02 00 01 00 29 93 32 00"), 25));
    append(s.cells,
           test_support::vemra_formula(2, 2, from_hex("A0 2B 80 01 00 01 00 2C 01 00 01 00 03 00 02 00 29 00")));
    append(s.cells, test_support::vemra_formula(2, 3, from_hex("E0 06 80 01 00 01 03 81 01 00 02 02 29 00")));
    append(s.cells, test_support::vemra_formula(3, 1, from_hex("A0 18 90 31 2E 32 35 2C 90 31 29 00")));
    append(s.cells,
           test_support::vemra_formula(3, 2, from_hex("A0 33 01 00 01 00 03 00 02 00 2C 90 31 2C 90 32 29 00")));
    return test_support::build_vemra(s);
}

// A conversion that matched must give a worksheet whose records run exactly
// to its EOF; records_of fails the test otherwise.
void expect_complete(const bytes& input, const std::string& what) {
    conversion c = convert(input);
    // An input that is not recognised must leave the output untouched, not half written.
    if (!c.matched) {
        EXPECT_TRUE(c.out.empty()) << what;
        return;
    }
    SCOPED_TRACE(what);
    auto records = records_of(c.out);
    // 1248 is the size of a worksheet without cells: 1244 bytes of fixed records and the 4-byte
    // EOF. Anything shorter has lost a part that does not depend on the cells.
    ASSERT_GE(c.out.size(), 1248u);
    EXPECT_EQ(records.front().type, formats::lotus::record_bof);
    // Checked in one direction only: log text without the error flag fails, while a flagged
    // conversion may log anything.
    if (!c.errors_logged) {
        EXPECT_EQ(c.log, "");
    }
}

TEST(Robustness, RandomByteDamage) {
    const bytes good = sample_sheet();
    // The fixed seed gives the same rounds on each run, so the round number in a failure message
    // is enough to find the damaged file again.
    std::mt19937 rng(20261223);
    for (int round = 0; round < 3000; ++round) {
        bytes f = good;
        const int hits = 1 + static_cast<int>(rng() % 6);
        for (int h = 0; h < hits; ++h) {
            // Mostly past the signature, where damage gets through.
            const std::size_t at = 32 + rng() % (f.size() - 32);
            f[at] = static_cast<std::uint8_t>(rng());
        }
        // One round in four is also cut short. The new size is at least 32, which keeps the
        // signature whole, and at most one byte less than the full size.
        if (rng() % 4 == 0) f.resize(32 + rng() % (f.size() - 32));
        expect_complete(f, "round " + std::to_string(round));
        // Stops at the first bad round instead of reporting thousands that may share its cause.
        if (HasFailure()) break;
    }
}

TEST(Robustness, RandomFormulaStreams) {
    std::mt19937 rng(7);
    // Bytes a stream is made of, with terminators and tags more likely.
    const std::uint8_t alphabet[] = {0x00, 0x29, 0x2C, 0x80, 0x81, 0x93, 0xA0, 0xA3, 0xB0, 0xC0, 0xE0, 0x90,
                                     0x31, 0x2E, 0x45, 0x06, 0x21, 0x18, 0x2B, 0x33, 0x26, 0x01, 0x02, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        bytes stream;
        const std::size_t n = rng() % 40;
        for (std::size_t i = 0; i < n; ++i)
            stream.push_back(rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : alphabet[rng() % sizeof alphabet]);
        // The stream gets a closing zero byte, but the random part can hold zeros too, so it may
        // end earlier and leave bytes behind inside the record.
        stream.push_back(0);
        test_support::vemra_sheet s;
        s.cells = test_support::vemra_formula(1, 3, stream);
        // A second cell makes the conversion carry on after whatever the formula did to it.
        test_support::append(s.cells, test_support::vemra_label(2, 3, "after"));
        expect_complete(vemra_without_names(s), "stream " + hex_of(stream));
        if (HasFailure()) break;
    }
}

TEST(Robustness, ALargeSheetStreamsThrough) {
    const bytes a1_plus_1 = test_support::from_hex("80 01 00 01 00 91 31 00");
    test_support::vemra_sheet s;
    for (std::uint16_t row = 1; row <= 2048; ++row)
        for (std::uint8_t col = 1; col <= 40; ++col)
            test_support::append(s.cells, test_support::vemra_formula(row, col, a1_plus_1, 1));
    conversion c = convert(vemra_without_names(s));
    EXPECT_EQ(c.log, "");
    // Bytes 14 to 17 hold the last column and row, counted from 0 with the low byte first: column
    // 40 is 27 00 and row 2048 is ff 07.
    EXPECT_EQ(hex_of(bytes(c.out.begin() + 14, c.out.begin() + 18)), "27 00 ff 07");
    // Each formula record takes 35 bytes: 4 of record header, 15 before the code, 5 for the cell
    // reference, 9 for the number constant and 2 single-byte codes. With 1244 bytes in front and
    // the EOF behind, the total is 2,868,448.
    EXPECT_EQ(c.out.size(), 1244u + 2048u * 40u * (4 + 15 + 5 + 9 + 2) + 4);
}

}  // namespace
}  // namespace export_tests
