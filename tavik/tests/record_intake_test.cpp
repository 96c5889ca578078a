// The record loop: settings records into the header, cell records into
// Vemra cells, range names, and input that does not keep to the listed
// record sizes or ends early.
#include "tavik/record_intake.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "formats/lotus_records.hpp"
#include "tavik/tests/conversion_fixture.hpp"

namespace {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
using namespace test_support;
using tavik_test::cells_of;
using tavik_test::convert;
using tavik_test::label_of;
using tavik_test::number_of;
using tavik_test::sheet;
using tavik_test::stream_of;

// Expected bytes can be spaced by field in a literal: parsing and printing them again gives the
// spacing that to_hex uses, so the two strings compare equal.
std::string hex(const std::string& h) { return to_hex(from_hex(h)); }

// number_text fills a buffer of the caller and returns the count of characters, so the string is
// built from exactly that many and no terminating NUL is relied on.
std::string text_of(double v) {
    std::array<char, tavik::number_text_capacity> out{};
    std::size_t n = tavik::number_text(v, out);
    return std::string(out.data(), n);
}

// From 0.1 up to below 1e14 the text is positional with 14 significant digits; outside that range
// it has an exponent of three digits and up to 15 significant digits. Trailing zeros are dropped
// but the point stays, as in "100." for 100, unless 14 digits already stand before it. Zero has no
// sign, and NaN and infinity give "0." here, because number cells with such values take another
// path, tested in ErrorValues.
TEST(RecordIntake, NumberText) {
    struct row {
        double value;
        const char* text;
    };
    // The form is chosen from the value before rounding. 1e13 has 14 digits before the point and
    // gets none, while the double just below it has 13, so one decimal is left; rounding makes
    // that decimal 0, it is dropped, and the point remains: "10000000000000.".
    const row rows[] = {
        {0.0, "0."},
        {-0.0, "0."},
        {100.0, "100."},
        {2.5, "2.5"},
        {1234.5, "1234.5"},
        {-1234.5, "-1234.5"},
        {0.05, "5.e-002"},
        {1.0 / 30, "3.33333333333333e-002"},
        {1.0 / 3, "0.33333333333333"},
        {2.0 / 3, "0.66666666666667"},
        {0.1, "0.1"},
        {std::nextafter(0.1, 0.0), "1.e-001"},  // below one tenth: the exponent form, rounded
        {3.14159265358979, "3.1415926535898"},
        {99999999999999.9, "100000000000000"},  // 14 digits before the point: no point
        {12345678901234.0, "12345678901234"},
        {1e14, "1.e+014"},
        {-1e14, "-1.e+014"},
        {123456789012345678.0, "1.23456789012346e+017"},
        {1e300, "1.e+300"},
        {1e-300, "1.e-300"},
        {-DBL_MAX, "-1.79769313486232e+308"},  // the longest text: 22 characters
        {4.9406564584124654e-324, "4.94065645841247e-324"},
        {1e-5, "1.e-005"},
        {1e15, "1.e+015"},
        {DBL_MAX, "1.79769313486232e+308"},
        {1e13, "10000000000000"},
        {9999999999999.5, "9999999999999.5"},
        {0.000123, "1.23e-004"},
        // Just below a power of ten: p is that of the value, the digits are rounded.
        {std::nextafter(1.0, 0.0), "1."},
        {std::nextafter(10.0, 0.0), "10."},
        {std::nextafter(100.0, 0.0), "100."},
        {std::nextafter(1e13, 0.0), "10000000000000."},
        {std::nextafter(1e14, 0.0), "100000000000000"},
        {-std::nextafter(1e14, 0.0), "-100000000000000"},
        {std::nextafter(1e-5, 0.0), "1.e-005"},
        {std::numeric_limits<double>::quiet_NaN(), "0."},
        {std::numeric_limits<double>::infinity(), "0."},
    };
    for (const auto& r : rows) EXPECT_EQ(text_of(r.value), r.text) << r.value;
}

// The top bit of the Lotus byte plays no part: 0xA5 and 0x25 both give 0x5405. The next three bits
// choose the high byte of the result and the low four bits pass through as its low digit, so 0xB1
// gives 0x8001 and 0xC3 gives 0x4403.
TEST(RecordIntake, ConvertFormat) {
    struct row {
        std::uint8_t lotus;
        std::uint16_t vemra;
    };
    // When the three kind bits are all set, the low digit picks the format: 2, 3 and 4 give
    // 0x0502, 0x0703 and 0x0B04. The other digits tried, and the kinds in 0xD2 and 0xE2, fall back
    // to 0xFF0F.
    const row rows[] = {
        {0x00, 0x0000}, {0x8F, 0x000F}, {0x92, 0x0102}, {0xA5, 0x5405}, {0x25, 0x5405}, {0xB1, 0x8001},
        {0xC3, 0x4403}, {0x72, 0x0502}, {0xF3, 0x0703}, {0xF4, 0x0B04}, {0x71, 0xFF0F}, {0xFF, 0xFF0F},
        {0x70, 0xFF0F}, {0x75, 0xFF0F}, {0xD2, 0xFF0F}, {0xE2, 0xFF0F},
    };
    // The cast makes a failure print the byte as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& r : rows) EXPECT_EQ(tavik::convert_format(r.lotus), r.vemra) << int(r.lotus);
}

// Columns come in counted from 0 and go out counted from 1, with 254 (column IT) as the ceiling.
// 0xFFFF must end there too, not wrap round to 0 when 1 is added.
TEST(RecordIntake, ClampColumn) {
    EXPECT_EQ(tavik::clamp_column(0), 1);
    EXPECT_EQ(tavik::clamp_column(253), 254);
    EXPECT_EQ(tavik::clamp_column(254), 254);
    EXPECT_EQ(tavik::clamp_column(255), 254);
    EXPECT_EQ(tavik::clamp_column(0xFFFF), 254);
}

TEST(RecordIntake, CellsOfEveryKind) {
    // The builders take the column before the row, both counted from 0. The records are added row
    // by row and left to right, because a cell that goes back would end the conversion.
    bytes r;
    lotus_integer(r, 0, 0, -5, 0x72);   // A1
    lotus_integer(r, 1, 0, 32767);      // B1
    lotus_number(r, 2, 0, 0.05, 0xA5);  // C1
    lotus_number(r, 0, 1, 100.0);       // A2
    lotus_label(r, 1, 1, "'left");
    lotus_label(r, 2, 1, "\"right");
    lotus_label(r, 3, 1, "^centre");
    lotus_label(r, 4, 1, "\\=");
    // The first character of a label is taken as its prefix whatever it is. Here the "n" is
    // consumed, the cell gets alignment 7 and the text that remains is "o prefix".
    lotus_label(r, 5, 1, "no prefix");
    lotus_blank(r, 6, 1);  // blank cells are dropped
    auto c = convert(sheet(r));
    EXPECT_EQ(c.log, "No errors.");
    auto cells = cells_of(c.output);
    // Ten records went in; the blank one leaves no cell behind.
    ASSERT_EQ(cells.size(), 9u);
    // INTEGER -5 in A1, date format: L 13, row 1, column 1, flags 80, 02 05 "-5" 00
    EXPECT_EQ(to_hex(cells[0].content), hex("02 05 2D 35 00"));
    // The length is the content plus 8 bytes: 2 for the format, 2 for "-5" and 1 for the NUL make
    // 5, and 5 + 8 = 13. For "5.e-002" below it is 2 + 7 + 1 + 8 = 18.
    EXPECT_EQ(cells[0].length, 13);
    EXPECT_EQ(cells[0].flags, 0x80);
    EXPECT_EQ(number_of(cells[1]), "32767");
    // The first two bytes are the format word, low byte first: 0xA5 became 0x5405, stored as 05
    // 54.
    EXPECT_EQ(to_hex(cells[2].content), hex("05 54  35 2E 65 2D 30 30 32 00"));  // "5.e-002"
    EXPECT_EQ(cells[2].length, 7 + 11);
    EXPECT_EQ(number_of(cells[3]), "100.");
    EXPECT_EQ(cells[3].row, 2);
    EXPECT_EQ(cells[3].column, 1);
    const std::pair<const char*, std::uint8_t> labels[] = {
        {"left", 0}, {"right", 1}, {"centre", 2}, {"=", 3}, {"o prefix", 7}};
    // The labels follow the four numeric cells, so label i is cell 4 + i, and it started in column
    // 1 + i counted from 0. Its length is the text, the NUL and the same 8 bytes, hence size + 9.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(label_of(cells[4 + i]), labels[i].first);
        EXPECT_EQ(cells[4 + i].flags, labels[i].second);
        EXPECT_EQ(cells[4 + i].length, std::string(labels[i].first).size() + 9);
        EXPECT_EQ(cells[4 + i].column, 2 + i);
    }
}

// An infinity is the ERR value as Lotus writers store it, a NaN the NA
// value: a number cell of one becomes a formula cell of that function with
// the record's 8 bytes as its value and the record's format, and a number
// constant of one becomes the function in the formula. Nothing is lost,
// nothing is logged.
struct error_value_case {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    double value;
    // The function code expected both in the number cell's own stream and in place of the constant
    // in the formula.
    std::uint8_t function;
};

class ErrorValues : public ::testing::TestWithParam<error_value_case> {};

// One sheet holds both places where such a value can occur: A1 is a number cell of it, B1 is the
// formula that adds it to A1 as a constant. C1 is an ordinary number and shows that its
// neighbours' treatment does not spread to it.
TEST_P(ErrorValues, BecomeTheirFunction) {
    const auto& k = GetParam();
    bytes r;
    lotus_number(r, 0, 0, k.value, 0x82);  // fixed, two decimals
    lotus_code code;
    code_cell(code, lotus::relative_word(0, 1), lotus::relative_word(0, 0));  // A1
    code_number(code, k.value);
    code_op(code, lotus::op_add);
    lotus_formula(r, 1, 0, code, 3.0);
    lotus_number(r, 2, 0, 1.5);
    auto c = convert(sheet(r));
    EXPECT_EQ(c.result, formats::run_reason::converted);
    EXPECT_EQ(c.log, "No errors.");
    auto cells = cells_of(c.output);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(vemra::is_formula(cells[0].flags));
    // The content of a formula cell starts with the format word, followed by the 8 bytes of the
    // value at offsets 2 to 9; the stream is compared separately.
    EXPECT_EQ(formats::load_le16(cells[0].content.data()), tavik::convert_format(0x82));
    bytes value;
    put_double(value, k.value);
    // Compared as bytes, since a NaN is not equal to itself as a double and since the sign bit
    // must survive as well.
    EXPECT_EQ(to_hex(bytes(cells[0].content.begin() + 2, cells[0].content.begin() + 10)), to_hex(value));
    EXPECT_EQ(to_hex(stream_of(cells[0])), to_hex(bytes{vemra::tag_function, k.function, vemra::stream_end}));
    // A1 + ERR (or NA): the constant's place holds the function.
    EXPECT_TRUE(vemra::is_formula(cells[1].flags));
    // Only the function code differs between the cases, so the fixed start of the stream is
    // written out and the code and the end mark are appended.
    bytes sum = from_hex("80 01 00 01 00 A1");
    sum.push_back(k.function);
    sum.push_back(vemra::stream_end);
    EXPECT_EQ(to_hex(stream_of(cells[1])), to_hex(sum));
    EXPECT_EQ(number_of(cells[2]), "1.5");
}

// Sign does not matter: both infinities give the ERR function, and a quiet NaN gives the NA
// function with either sign.
INSTANTIATE_TEST_SUITE_P(
    RecordIntake, ErrorValues,
    ::testing::Values(error_value_case{"PlusInfinity", std::numeric_limits<double>::infinity(), vemra::fn_err},
                      error_value_case{"MinusInfinity", -std::numeric_limits<double>::infinity(), vemra::fn_err},
                      error_value_case{"QuietNaN", std::numeric_limits<double>::quiet_NaN(), vemra::fn_na},
                      error_value_case{"NaNWithAPayload", -std::numeric_limits<double>::quiet_NaN(), vemra::fn_na}),
    [](const auto& p) { return std::string(p.param.name); });

// A label body is five bytes of cell start (format, column, row), the prefix and then the text.
// The fourth record stops after the cell start and is dropped without a message; the label after
// it shows that the loop goes on with the next record.
TEST(RecordIntake, LabelTextEndsAtItsFirstNulOrTheRecord) {
    bytes r;
    lotus_record(r, lotus::record_label, from_hex("FF 00 00 00 00  27 61 62 00 63 64 00"));  // 'ab NUL cd NUL
    lotus_record(r, lotus::record_label, from_hex("FF 01 00 00 00  22 78 79"));              // "xy, no NUL
    lotus_record(r, lotus::record_label, from_hex("FF 02 00 00 00  5E"));                    // prefix only
    lotus_record(r, lotus::record_label, from_hex("FF 03 00 00 00"));                        // no prefix: not a label
    lotus_label(r, 4, 0, "'after");
    auto c = convert(sheet(r));
    auto cells = cells_of(c.output);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(label_of(cells[0]), "ab");
    // Only "ab" is counted. The bytes behind the first NUL add nothing to the length, although
    // they are part of the record.
    EXPECT_EQ(cells[0].length, 2 + 9);
    EXPECT_EQ(label_of(cells[1]), "xy");
    EXPECT_EQ(cells[1].flags, 1);
    EXPECT_EQ(label_of(cells[2]), "");
    EXPECT_EQ(cells[2].flags, 2);
    // A prefix alone still makes a cell, with an empty text: 0 + 9.
    EXPECT_EQ(cells[2].length, 9);
    EXPECT_EQ(label_of(cells[3]), "after");
    EXPECT_EQ(c.log, "No errors.");
}

// The cell length is a 16-bit word, so the text has to be cut to fit. The body of 65,535 bytes
// loses 5 to the cell start and 1 to the prefix, leaving 65,529 characters; with the 9 bytes added
// that would be 65,538, so the last 3 characters go and 65,526 stay.
TEST(RecordIntake, LongestLabelKeepsItsLengthWithinAWord) {
    bytes body = lotus_cell_start(0, 0, 0xFF);
    body.push_back('\'');
    body.resize(0xFFFF, 'x');  // no NUL: the text runs to the end of the record
    bytes r;
    lotus_record(r, lotus::record_label, body);
    auto c = convert(sheet(r));
    auto cells = cells_of(c.output);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].length, 0xFFFF);
    EXPECT_EQ(label_of(cells[0]).size(), 0xFFFFu - 9);
}

// A cell outside the sheet costs one message and nothing more: the run still ends as converted.
// IT1 comes after three dropped cells with higher columns and is kept, because the order check
// compares kept cells only.
TEST(RecordIntake, CellsOutsideTheSheetAreDroppedAndLogged) {
    bytes r;
    lotus_label(r, 0, 0, "'A1");
    lotus_label(r, 254, 0, "'IU1");
    lotus_number(r, 255, 0, 1.0);
    // Column 300 lies beyond the letters Lotus has for columns, so the message shows "?" for it.
    lotus_integer(r, 300, 0, 1);
    lotus_label(r, 253, 0, "'IT1");
    // Counted from 1 this is row 65,536, which a 16-bit row cannot hold. The row before it,
    // 0xFFFE, is accepted, as the order test below shows.
    lotus_integer(r, 0, 0xFFFF, 7);
    auto c = convert(sheet(r));
    // The words run together in "IVin" and "65536in" are part of the expected text, which is
    // compared exactly. A log with messages ends after the last one, without "No errors.".
    EXPECT_EQ(c.log,
              "Error: reference to column IU or IVin cell IU1\n"
              "Error: reference to column IU or IVin cell IV1\n"
              "Error: reference to column IU or IVin cell ?1\n"
              "Error: reference to row 65536in cell A65536\n");
    auto cells = cells_of(c.output);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(label_of(cells[0]), "A1");
    EXPECT_EQ(label_of(cells[1]), "IT1");
    EXPECT_EQ(cells[1].column, 254);
    EXPECT_EQ(c.result, formats::run_reason::converted);
}

// Each kept cell must come after the previous kept one, by row first and then by column. An equal
// position is as fatal as an earlier one, so a repeated cell ends the run too.
TEST(RecordIntake, CellsOutOfOrderEndTheConversion) {
    struct row {
        const char* what;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> cells;  // column, row
        bool fatal;
    };
    const row rows[] = {
        {"row-major", {{0, 0}, {1, 0}, {0, 1}, {5, 1}, {0, 9}}, false},
        {"column-major", {{0, 0}, {0, 1}, {1, 0}}, true},
        {"the same cell twice", {{2, 2}, {2, 2}}, true},
        {"back within a row", {{3, 0}, {2, 0}}, true},
        {"a dropped cell does not count", {{0, 0}, {254, 0}, {1, 0}}, false},
        {"the last row there is", {{0, 0xFFFE}, {1, 0xFFFE}}, false},
    };
    for (const auto& r : rows) {
        bytes records;
        for (auto [column, row] : r.cells) lotus_integer(records, column, row, 1);
        auto c = convert(sheet(records));
        EXPECT_EQ(c.result, r.fatal ? formats::run_reason::cells_out_of_order : formats::run_reason::converted) << r.what;
        // The rows that pass may log messages of their own, as the dropped cell does, so only the
        // fatal rows have their log compared.
        if (r.fatal) {
            EXPECT_EQ(c.log, "Cells out of order (use TREVAN instead)  . . . Fatal Error") << r.what;
        }
    }
}

// The settings stand before the number cell because later ones would not reach the file. Title
// positions turn from 0-based to 1-based on the way (column 4 becomes 5, row 5 becomes 6), while
// the counts of title rows and columns are copied as they are.
TEST(RecordIntake, SettingsRecordsReachTheHeader) {
    bytes r;
    lotus_window window;
    window.format = 0xA2;
    window.column_width = 0x010C;  // the low byte is the width
    window.title_columns = 2;
    window.title_rows = 3;
    window.title_column = 4;
    window.title_row = 5;
    lotus_window1(r, window);
    lotus_colw1(r, 2, 20);
    // Width slots count from 0, so IT is slot 253; the value set here is checked there.
    lotus_colw1(r, 300, 30);  // beyond IT: IT's slot
    // Margins arrive as words and are kept as bytes: of 0x0105 the low byte 5 is left.
    lotus_margins(r, 0x0105, 70, 60, 4, 5);
    lotus_byte_record(r, lotus::record_protec, 1);
    lotus_byte_record(r, lotus::record_labelfmt, '^');
    lotus_byte_record(r, lotus::record_calcmode, 0);
    lotus_byte_record(r, lotus::record_calccount, 7);
    lotus_number(r, 0, 0, 1.0);
    auto f = convert(sheet(r)).output;
    // An assertion that stops the test, because the lines below index straight into the header.
    ASSERT_GE(f.size(), 688u);
    EXPECT_EQ(formats::load_le16(&f[vemra::default_format]), 0x5402);
    EXPECT_EQ(f[vemra::default_column_width], 12);
    EXPECT_EQ(f[vemra::title_column_count], 2);
    EXPECT_EQ(f[vemra::title_row_count], 3);
    EXPECT_EQ(f[vemra::title_column], 5);
    EXPECT_EQ(formats::load_le16(&f[vemra::title_row]), 6);
    EXPECT_EQ(f[vemra::column_widths + 2], 20);
    EXPECT_EQ(f[vemra::column_widths + 253], 30);
    EXPECT_EQ(f[vemra::left_margin], 5);
    EXPECT_EQ(f[vemra::right_margin], 70);
    EXPECT_EQ(f[vemra::page_length], 60);
    EXPECT_EQ(f[vemra::top_margin], 4);
    EXPECT_EQ(f[vemra::bottom_margin], 5);
    EXPECT_EQ(f[vemra::global_protection], 1);
    EXPECT_EQ(f[vemra::default_alignment], 2);
    EXPECT_EQ(f[vemra::recalculation], 0);
    EXPECT_EQ(formats::load_le16(&f[vemra::iteration_count]), 7);
}

// Title positions count only together with title rows or columns. Both counts are 0 here, so the
// 9s are ignored and the header keeps 0, not 10.
TEST(RecordIntake, SettingsThatLeaveTheDefaults) {
    bytes r;
    lotus_window window;  // general format, no title rows or columns
    window.title_column = 9;
    window.title_row = 9;
    lotus_window1(r, window);
    lotus_byte_record(r, lotus::record_labelfmt, '\'');
    lotus_byte_record(r, lotus::record_calcmode, 0x01);
    auto f = convert(sheet(r)).output;
    ASSERT_GE(f.size(), 688u);
    EXPECT_EQ(formats::load_le16(&f[vemra::default_format]), vemra::format_sheet_default);
    EXPECT_EQ(f[vemra::title_column], 0);
    EXPECT_EQ(formats::load_le16(&f[vemra::title_row]), 0);
    EXPECT_EQ(f[vemra::default_alignment], 0);
    EXPECT_EQ(f[vemra::recalculation], 1);

    // The alignment is one setting for the whole sheet, so the quote prefix needs a sheet of its
    // own.
    bytes q;
    lotus_byte_record(q, lotus::record_labelfmt, '"');
    EXPECT_EQ(convert(sheet(q)).output[vemra::default_alignment], 1);
}

// The comparison is over the whole file, so it also catches a late setting that lands in an
// unexpected place. Late range names are not skipped entirely: they still count towards the
// capacity, as RangeNameCapacity checks.
TEST(RecordIntake, SettingsAfterTheFirstCellDoNotReachTheFile) {
    bytes r;
    lotus_number(r, 0, 0, 1.0);
    lotus_colw1(r, 0, 30);
    lotus_name(r, "LATE", 0, 0, 0, 0);
    lotus_page_text(r, lotus::record_header, "late");
    auto late = convert(sheet(r));
    bytes plain;
    lotus_number(plain, 0, 0, 1.0);
    EXPECT_EQ(to_hex(late.output), to_hex(convert(sheet(plain)).output));
}

// The print header text that a HEADER body gives.
std::string header_text(const bytes& body) {
    bytes r;
    lotus_record(r, lotus::record_header, body);
    auto f = convert(sheet(r)).output;
    const std::size_t at = vemra::position_base + tavik_test::pointer(f, vemra::p_header_text);
    // The range names follow directly after the header text, so their pointer marks its end. The
    // returned string therefore includes the closing NUL.
    const std::size_t end = vemra::position_base + tavik_test::pointer(f, vemra::p_range_names);
    return std::string(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(end));
}

// 242 bytes is the size of a header or footer field. Shorter text is padded with NULs and longer
// text is cut, so a text of exactly the full size has no NUL at all.
bytes field(const std::string& text, std::size_t size = 242) {
    bytes b(text.begin(), text.end());
    b.resize(size, 0);
    return b;
}

TEST(RecordIntake, HeaderAndFooterTexts) {
    using namespace std::string_literals;
    // "#" becomes "%P", "@" becomes "%D", and a plain "%" is doubled so that it stays apart from
    // these codes. The s suffix keeps the final NUL in the expected string.
    EXPECT_EQ(header_text(field("Page # of @")), "Page %P of %D\0"s);
    EXPECT_EQ(header_text(field("100%")), "100%%\0"s);
    // Bytes after the NUL are not text.
    bytes b = field("ab");
    b[5] = 'z';
    EXPECT_EQ(header_text(b), "ab\0"s);
    // A full field without a NUL doubles to 484 characters.
    EXPECT_EQ(header_text(bytes(242, '#')).size(), 485u);
    // A longer record gives its 242-byte field; a shorter one what it has.
    bytes longer = field(std::string(242, 'x'), 250);
    // Index 245 lies past the field of 242 bytes, so the "y" must not show up in the text.
    longer[245] = 'y';
    EXPECT_EQ(header_text(longer), std::string(242, 'x') + "\0"s);
    EXPECT_EQ(header_text(from_hex("41")), "A\0"s);
    EXPECT_EQ(header_text(bytes{}), "\0"s);
    EXPECT_EQ(header_text(from_hex("00")), "\0"s);

    // A footer and no header: section 9 holds the footer, section 10 one NUL.
    bytes r;
    lotus_page_text(r, lotus::record_footer, "@");
    auto f = convert(sheet(r)).output;
    const auto p11 = tavik_test::pointer(f, vemra::p_footer_text);
    const auto p10 = tavik_test::pointer(f, vemra::p_header_text);
    // The footer comes before the header in the file. "%D" and its NUL take 3 bytes, which is the
    // whole distance between the two pointers.
    EXPECT_EQ(p10, p11 + 3);
    EXPECT_EQ(std::string(f.begin() + 32 + p11, f.begin() + 32 + p10), "%D\0"s);
    EXPECT_EQ(f[32 + p10], 0);
}

TEST(RecordIntake, PrintRecordCarriesMarginsHeaderAndFooter) {
    // The filler is neither zero nor one of the expected values, so a field read from the wrong
    // offset shows up in the checks.
    bytes body(679, 0xAA);
    const std::uint16_t margins[] = {1, 2, 3, 4, 5};
    // Five words from offset 51, in the order left, right, page length, top, bottom.
    for (int i = 0; i < 5; ++i) formats::store_le16(&body[51 + 2 * i], margins[i]);
    auto h = field("head#");
    auto t = field("foot@");
    // The header field covers offsets 101 to 342 and the footer field starts right behind it, 101
    // + 242 = 343.
    std::copy(h.begin(), h.end(), body.begin() + 101);
    std::copy(t.begin(), t.end(), body.begin() + 343);
    bytes r;
    lotus_record(r, lotus::record_print, body);
    lotus_number(r, 0, 0, 1.0);
    auto c = convert(sheet(r));
    auto& f = c.output;
    EXPECT_EQ(f[vemra::left_margin], 1);
    EXPECT_EQ(f[vemra::right_margin], 2);
    EXPECT_EQ(f[vemra::page_length], 3);
    EXPECT_EQ(f[vemra::top_margin], 4);
    EXPECT_EQ(f[vemra::bottom_margin], 5);
    const auto p11 = tavik_test::pointer(f, vemra::p_footer_text);
    // Seven bytes for "foot%D" with its NUL and seven for "head%P" with its NUL. The length is
    // given explicitly because the literal has a NUL in its middle.
    EXPECT_EQ(std::string(f.begin() + 32 + p11, f.begin() + 32 + p11 + 14), std::string("foot%D\0head%P\0", 14));
    EXPECT_EQ(cells_of(f).size(), 1u);
}

// The range-name block of a converted sheet: index and name text.
bytes name_block(const bytes& records) {
    auto f = convert(sheet(records)).output;
    // The block runs from the range-name pointer up to the tag pointer, the section that follows
    // it.
    const std::size_t at = vemra::position_base + tavik_test::pointer(f, vemra::p_range_names);
    const std::size_t end = vemra::position_base + tavik_test::pointer(f, vemra::p_tag);
    return bytes(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(end));
}

TEST(RecordIntake, RangeNamesAreSortedIntoIndexAndText) {
    bytes r;
    lotus_name(r, "ZED", 0, 0, 0, 1);                          // A1..A2: sorts before All
    lotus_name(r, "BOB", 2, 2, 2, 2, lotus::record_nname);     // C3: after All; its text before ZED's
    // The leading word is the size of the index in bytes, 3 entries of 8 = 0x18. An entry is first
    // row (word), first column (byte), last row (word), last column (byte) and text offset (word).
    // The index is ordered by range and the text by name, so the offsets join the two. Bit 7 marks
    // the last character of a name: "D" 0x44 is stored as C4.
    EXPECT_EQ(to_hex(name_block(r)), hex("18 00"
                                         " 01 00 01 02 00 01 06 00"    // ZED, text offset 6
                                         " 01 00 01 0F 27 FE 00 00"    // All
                                         " 03 00 03 03 00 03 03 00"    // BOB, text offset 3
                                         " 41 6C EC  42 4F C2  5A 45 C4  00"));
}

TEST(RecordIntake, RangeNameOrderRules) {
    struct row {
        const char* what;
        std::vector<const char*> names;  // all over A1..A1, in arrival order
        const char* text;                // the name text without "All"
        std::vector<std::uint16_t> offsets;  // text offsets of the entries in index order (All excluded)
    };
    // Offsets start at 3, behind the text of "All". When one name is the beginning of the other,
    // the later arrival goes in front: SALES after SALE is stored at 3 and pushes SALE to 3 + 5 =
    // 8. The index still lists SALE first, which gives {8, 3}.
    const row rows[] = {
        {"a longer name goes in front of its prefix", {"SALE", "SALES"}, "SALES\x01SALE\x01", {8, 3}},
        {"a prefix goes in front of the longer name", {"SALES", "SALE"}, "SALE\x01SALES\x01", {7, 3}},
        {"alphabetical otherwise", {"M", "B", "Z"}, "B\x01M\x01Z\x01", {4, 3, 5}},
    };
    for (const auto& r : rows) {
        bytes records;
        for (const char* n : r.names) lotus_name(records, n, 0, 0, 0, 0);
        bytes block = name_block(records);
        const std::size_t n = r.names.size() + 1;
        ASSERT_EQ(formats::load_le16(block.data()), 8 * n) << r.what;
        std::string text;
        // Starts behind the size word, the n entries and the three characters of "All", and stops
        // before the NUL that closes the block. Each end-of-name bit is turned into \x01 so that
        // the borders between names can be compared as text.
        for (std::size_t i = 2 + 8 * n + 3; i + 1 < block.size(); ++i) {
            text += static_cast<char>(block[i] & 0x7F);
            if (block[i] & 0x80) text += '\x01';
        }
        EXPECT_EQ(text, r.text) << r.what;
        // Entries over the same range keep their arrival order, before All.
        for (std::size_t e = 0; e < r.offsets.size(); ++e)
            EXPECT_EQ(formats::load_le16(&block[2 + 8 * e + 6]), r.offsets[e]) << r.what << " entry " << e;
    }
}

TEST(RecordIntake, RangeNameFields) {
    struct row {
        const char* what;
        bytes body;
        const char* text;  // the name as stored, "" when the record is ignored
    };
    // A name record is 16 bytes of name and four words of range. The zeros filled in here make the
    // range A1..A1.
    auto body = [](const bytes& name16) {
        bytes b = name16;
        b.resize(24, 0);
        return b;
    };
    const row rows[] = {
        {"replaced characters", body(field("A&B(C)D*E+F,G", 16)), "A_B_C_D_E_F_G"},
        {"more replaced", body(field("-./:<=>^|", 16)), "_________"},
        {"bit-7 bytes", body(from_hex("43 41 46 C9 53 00")), "CAF_S"},
        {"a full field without NUL: 15 characters", body(bytes(16, 'N')), "NNNNNNNNNNNNNNN"},
        {"an empty name is ignored", body(bytes(16, 0)), ""},
        {"25-byte record", [] { bytes b(25, 0); b[0] = 'Q'; return b; }(), "Q"},
    };
    for (const auto& r : rows) {
        bytes records;
        lotus_record(records, lotus::record_name, r.body);
        // Read correctly only if the loop leaves the name record at its true end, also when that
        // record is ignored or longer than listed.
        lotus_label(records, 0, 0, "'next");
        auto c = convert(sheet(records));
        EXPECT_EQ(cells_of(c.output).size(), 1u) << r.what;
        bytes block = name_block(records);
        const std::string expected = r.text;
        // "All" is present even when the sheet names nothing, so an ignored record leaves one
        // entry.
        const std::size_t entries = expected.empty() ? 1 : 2;
        ASSERT_EQ(formats::load_le16(block.data()), 8 * entries) << r.what;
        if (expected.empty()) continue;
        // The name's entry (over A1..A1) comes before All's; its text ends
        // at the byte with bit 7 set.
        std::size_t i = 2 + 16 + formats::load_le16(&block[2 + 6]);
        std::string text;
        for (; !(block[i] & 0x80); ++i) text += static_cast<char>(block[i]);
        text += static_cast<char>(block[i] & 0x7F);
        EXPECT_EQ(text, expected) << r.what;
    }
}

// The corners are stored as they arrive: the first column stays behind the last one, with no
// swapping.
TEST(RecordIntake, RangeNameRangesAreOneBasedAndClamped) {
    bytes r;
    lotus_name(r, "R", 300, 4, 1, 0xFFFF);
    // Row 5 sorts after the first row of "All", so the entry looked at is the second one, at 2 + 8
    // = 10.
    bytes block = name_block(r);
    // After All: first row 5, first column IT (clamped), last row 0 (0xFFFF + 1
    // in a word), last column B, text offset 3
    EXPECT_EQ(to_hex(bytes(block.begin() + 10, block.begin() + 18)), hex("05 00 FE 00 00 02 03 00"));
}

TEST(RecordIntake, RangeNameCapacity) {
    // Builds names that differ in their first two letters, which is enough for 26 * 26 of them.
    // The modulo keeps the second index inside a name of one character.
    auto names = [](int count, std::size_t length, bool after_cell) {
        bytes r;
        if (after_cell) lotus_number(r, 0, 0, 1.0);
        for (int i = 0; i < count; ++i) {
            std::string n(length, 'A');
            n[0] = static_cast<char>('A' + i % 26);
            n[1 % length] = static_cast<char>('A' + i / 26);
            lotus_name(r, n, 0, 0, 0, 0);
        }
        return convert(sheet(r));
    };
    // Index: 126 names besides All fit, the 127th does not.
    EXPECT_EQ(names(126, 2, false).result, formats::run_reason::converted);
    // 127 names of 2 characters are only 254 bytes of text, so it is the index that is full here.
    auto over = names(127, 2, false);
    EXPECT_EQ(over.result, formats::run_reason::range_names_overflow);
    EXPECT_EQ(over.log, "Overflow in Range Names Stack . . . Fatal Error");
    // Names after the first cell count as well.
    EXPECT_EQ(names(127, 2, true).result, formats::run_reason::range_names_overflow);
    // Text: 1,020 characters of names and "All" fill the 1,023; one more does not fit.
    EXPECT_EQ(names(68, 15, false).result, formats::run_reason::converted);
    // 69 names and "All" need just 70 index entries, so this time it is the text that overflows:
    // 69 * 15 + 3 = 1,038.
    auto text_over = names(69, 15, false);
    EXPECT_EQ(text_over.result, formats::run_reason::range_names_overflow);
    EXPECT_EQ(text_over.log, "Overflow in Range Names Stack . . . Fatal Error");
    // Exactly at the limit: a one-character name after the 1,023 is the 1,024th.
    bytes full;
    for (int i = 0; i < 68; ++i) {
        std::string n(15, 'A');
        n[0] = static_cast<char>('A' + i % 26);
        n[1] = static_cast<char>('A' + i / 26);
        lotus_name(full, n, 0, 0, 0, 0);
    }
    lotus_name(full, "Z", 0, 0, 0, 0);
    EXPECT_EQ(convert(sheet(full)).result, formats::run_reason::range_names_overflow);
}

// The loop steps on by the length in each record's header, whatever the type expects. A longer
// record gives its known fields, a shorter one gives nothing and logs nothing, and the records
// behind it are still found in both cases.
TEST(RecordIntake, RecordsAreLeftByTheirLength) {
    bytes r;
    // Types the loop skips, with any length.
    lotus_record(r, 0x0033, from_hex("01 02 03"));
    lotus_record(r, lotus::record_range, bytes(16, 0xFF));
    lotus_record(r, lotus::record_setup, from_hex("00"));
    lotus_record(r, 0x5402, from_hex("0F 00 0D 00"));  // looks like a record header inside
    // Handled types longer than listed: listed fields taken, the rest skipped.
    lotus_record(r, lotus::record_colw1, from_hex("01 00 0E  0F 00 09"));
    lotus_record(r, lotus::record_window1, [] { auto b = lotus_window1_body({}); b.resize(32, 0x0F); return b; }());
    lotus_record(r, lotus::record_name, [] { auto b = lotus_name_body("LONG", 0, 0, 0, 0); b.resize(30, 0x0F); return b; }());
    lotus_record(r, lotus::record_protec, from_hex("01 0F 00"));
    // Handled types shorter than listed: nothing of them is taken.
    lotus_record(r, lotus::record_colw1, from_hex("02 00"));
    lotus_record(r, lotus::record_margins, from_hex("01 00 02 00"));
    lotus_record(r, lotus::record_name, from_hex("53 48 4F 52 54 00"));
    lotus_record(r, lotus::record_calcmode, {});
    // A number needs 5 bytes of cell start and 8 of value, 13 in all; one byte short, it makes no
    // cell. The integer below has half of its value word and the formula half of the word behind
    // its value, and both are dropped as well.
    lotus_record(r, lotus::record_number, from_hex("FF 00 00 00 00 00 00 00 00 00 00 F0"));  // 12 bytes
    lotus_record(r, lotus::record_integer, from_hex("FF 00 00 00 00 01"));
    lotus_record(r, lotus::record_formula, from_hex("FF 00 00 00 00 00 00 00 00 00 00 F0 3F 00"));  // 14 bytes
    // Seven bytes longer than needed: the value 2 is taken and the filler skipped. With "'last" it
    // is one of the only two cells that survive.
    lotus_record(r, lotus::record_number, [] { bytes b = lotus_cell_start(1, 0, 0xFF); put_double(b, 2.0); b.resize(20, 0x0E); return b; }());
    lotus_label(r, 2, 0, "'last");
    auto c = convert(sheet(r));
    EXPECT_EQ(c.log, "No errors.");
    auto& f = c.output;
    EXPECT_EQ(f[vemra::column_widths + 1], 14);
    EXPECT_EQ(f[vemra::column_widths + 2], 0xFF);
    EXPECT_EQ(f[vemra::global_protection], 1);
    EXPECT_EQ(f[vemra::left_margin], vemra::default_left_margin);
    EXPECT_EQ(f[vemra::recalculation], 1);
    auto block = name_block(r);
    EXPECT_EQ(formats::load_le16(block.data()), 16);  // All and LONG
    auto cells = cells_of(f);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(number_of(cells[0]), "2.");
    EXPECT_EQ(label_of(cells[1]), "last");
}

TEST(RecordIntake, InputThatEndsEarlyIsFinishedAsAtTheEnd) {
    bytes full;
    lotus_bof(full);
    lotus_label(full, 0, 0, "'first");
    const std::size_t after_first = full.size();
    lotus_number(full, 1, 0, 2.0);
    const std::size_t after_second = full.size();
    lotus_eof(full);
    struct row {
        const char* what;
        std::size_t size;
        std::size_t cells;
    };
    // The number record is 4 bytes of header and 13 of body, so after_first + 10 cuts it 6 bytes
    // into the body. A cell that is not complete is left out; the cells before it are kept.
    const row rows[] = {
        {"after the BOF", 6, 0},
        {"between records, no EOF", after_first, 1},
        {"inside a type word", after_first + 1, 1},
        {"inside a length word", after_first + 3, 1},
        {"inside a body", after_first + 10, 1},
        {"just before EOF", after_second, 2},
        {"inside the EOF type word", after_second + 1, 2},
    };
    for (const auto& r : rows) {
        bytes in = full;
        lotus_truncate(in, r.size);
        auto c = convert(in);
        EXPECT_EQ(c.result, formats::run_reason::converted) << r.what;
        EXPECT_EQ(c.log, "Error: unexpected end of file") << r.what;
        bool ok = false;
        auto cells = cells_of(c.output, &ok);
        EXPECT_TRUE(ok) << r.what;
        EXPECT_EQ(cells.size(), r.cells) << r.what;
        // The end pointer agrees with the size of the file, so the output was closed properly and
        // not just broken off where the input stopped.
        EXPECT_EQ(tavik_test::pointer(c.output, vemra::p_end) + 32u, c.output.size()) << r.what;
    }
    // The EOF type word alone ends the file; its length is not needed.
    bytes no_length = full;
    lotus_truncate(no_length, after_second + 2);
    EXPECT_EQ(convert(no_length).log, "No errors.");
    // A skipped record cut short is the same.
    bytes skipped;
    lotus_bof(skipped);
    // The header promises 100 bytes and 10 follow. Skipping a record must notice the missing bytes
    // just as reading one does.
    lotus_record_with_length(skipped, 0x0066, 100, bytes(10, 0));
    EXPECT_EQ(convert(skipped).log, "Error: unexpected end of file");
}

}  // namespace
