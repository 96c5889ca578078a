// The text rules of sheetdump's outputs, case by case: a workbook's texts
// (escapes, cuts, bytes that are not UTF-8), the text view's visible
// escapes of controls, and the CSV guard against texts read as formulas.
#include <gtest/gtest.h>

#include <string>

#include "sheet/sheet.hpp"
#include "sheetdump/escaping.hpp"
#include "sheetdump/workbook_text.hpp"
#include "sheetdump/writers.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

using test_support::bytes;

struct workbook_case {
    const char* what;
    std::string in;
    std::size_t limit;
    std::string out;
    bool whole;
};

class WorkbookText : public ::testing::TestWithParam<workbook_case> {};

TEST_P(WorkbookText, EscapesCutsAndMakesUtf8) {
    const auto& c = GetParam();
    std::string out = "[";  // what the text is appended to stays
    std::size_t used = 0;
    EXPECT_EQ(sheetdump::append_workbook_text(out, c.in, c.limit, used), c.whole);
    EXPECT_EQ(out, "[" + c.out);
    EXPECT_LE(used, c.limit);
    // Each escape counts its seven characters.
    EXPECT_EQ(used, sheetdump::utf8_characters(c.out));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkbookText,
    ::testing::Values(
        workbook_case{"plain text passes", "Total 1989", 100, "Total 1989", true},
        workbook_case{"tab and line feed pass", "a\tb\nc", 100, "a\tb\nc", true},
        workbook_case{"carriage return is escaped", "a\r\nb", 100, "a_x000D_\nb", true},
        workbook_case{"controls are escaped", "\x01\x1b\x1f"s, 100, "_x0001__x001B__x001F_", true},
        workbook_case{"nul is escaped", "a\0b"s, 100, "a_x0000_b", true},
        workbook_case{"DEL and C1 controls pass", "\x7f\xc2\x85"s, 100, "\x7f\xc2\x85", true},
        workbook_case{"a text like an escape keeps its underscore", "_x0041_", 100, "_x005F_x0041_", true},
        workbook_case{"lower-case hex is an escape too", "_x00e9_", 100, "_x005F_x00e9_", true},
        workbook_case{"no escape without four hex digits", "_x00G1_ _x41_", 100, "_x00G1_ _x41_", true},
        workbook_case{"well-formed UTF-8 passes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 100,
                      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        workbook_case{"a byte that is not UTF-8 is its ISO 8859-1 character", "caf\xe9", 100, "caf\xc3\xa9", true},
        workbook_case{"a lone continuation byte", "\x85", 100, "\xc2\x85", true},
        workbook_case{"a sequence cut short", "\xe2\x82z", 100, "\xc3\xa2\xc2\x82z", true},
        workbook_case{"a surrogate is no character", "\xed\xa0\x80", 100, "\xc3\xad\xc2\xa0\xc2\x80", true},
        workbook_case{"U+FFFE and U+FFFF are escaped", "\xef\xbf\xbe\xef\xbf\xbf", 100, "_xFFFE__xFFFF_", true},
        workbook_case{"cut at the limit", "abcdef", 4, "abcd", false},
        workbook_case{"cut between characters, never inside one", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 2,
                      "\xc3\xa9\xe2\x82\xac", false},
        workbook_case{"an escape is not cut", "ab\x01", 8, "ab", false},
        workbook_case{"an escape that fits", "ab\x01", 9, "ab_x0001_", true},
        workbook_case{"exactly the limit is whole", "abcd", 4, "abcd", true}),
    test_support::case_name{});

TEST(WorkbookText, CountsFromWhatWasUsedBefore) {
    std::string out;
    std::size_t used = 250;
    EXPECT_FALSE(sheetdump::append_workbook_text(out, "\xe9\xe9\xe9\xe9\xe9\xe9", 255, used));
    EXPECT_EQ(out, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(used, 255u);
}

struct terminal_case {
    const char* what;
    std::string in;
    std::string sheet_text;  // append_terminal_text: the sheet's single bytes
    std::string utf8;        // append_terminal_utf8: bytes given as UTF-8
};

class TerminalText : public ::testing::TestWithParam<terminal_case> {};

TEST_P(TerminalText, ControlsAreVisibleEscapes) {
    const auto& c = GetParam();
    std::string a, b;
    sheetdump::append_terminal_text(a, c.in);
    sheetdump::append_terminal_utf8(b, c.in);
    EXPECT_EQ(a, c.sheet_text);
    EXPECT_EQ(b, c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    ::testing::Values(
        terminal_case{"plain text", "Rent 1200", "Rent 1200", "Rent 1200"},
        terminal_case{"escape sequence", "\x1b]0;x\x07", "\\x1b]0;x\\x07", "\\x1b]0;x\\x07"},
        terminal_case{"line feed tab and CR", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d", "a\\x0ab\\x09c\\x0d"},
        terminal_case{"nul and DEL", "\0\x7f"s, "\\x00\\x7f", "\\x00\\x7f"},
        terminal_case{"C1 as a byte", "\x9b" "31m", "\\u009b31m", "\\x9b31m"},
        terminal_case{"C1 as UTF-8", "\xc2\x9b" "31m", "\xc3\x82\\u009b31m", "\\u009b31m"},
        terminal_case{"letters past ASCII", "caf\xe9", "caf\xc3\xa9", "caf\\xe9"},
        terminal_case{"UTF-8 letters", "Budget-\xc3\xa9", "Budget-\xc3\x83\xc2\xa9", "Budget-\xc3\xa9"},
        terminal_case{"no-break space stays", "\xc2\xa0", "\xc3\x82\xc2\xa0", "\xc2\xa0"}),
    test_support::case_name{});

// ---- CSV ----

struct csv_case {
    const char* what;
    std::string label;  // a Lotus label's text, prefix included
    std::string guarded, raw;
};

class CsvGuard : public ::testing::TestWithParam<csv_case> {};

TEST_P(CsvGuard, TextsReadAsFormulasAreGuarded) {
    const auto& c = GetParam();
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_label(w, 0, 0, c.label);
    test_support::lotus_number(w, 1, 0, -5.0);
    test_support::lotus_eof(w);
    const sheet::sheet s = sheet::read_sheet(w);
    EXPECT_EQ(sheetdump::write_csv(s), c.guarded + ",-5\r\n");
    EXPECT_EQ(sheetdump::write_csv(s, sheetdump::csv_texts::raw), c.raw + ",-5\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvGuard,
    ::testing::Values(
        csv_case{"equals", "'=1+2", "\"'=1+2\"", "=1+2"},
        csv_case{"hyperlink", "'=HYPERLINK(\"http://x.invalid\",\"y\")", "\"'=HYPERLINK(\"\"http://x.invalid\"\",\"\"y\"\")\"",
                 "\"=HYPERLINK(\"\"http://x.invalid\"\",\"\"y\"\")\""},
        csv_case{"plus", "'+2+5", "\"'+2+5\"", "+2+5"},
        csv_case{"minus", "'-2+5", "\"'-2+5\"", "-2+5"},
        csv_case{"at", "'@SUM(A1)", "\"'@SUM(A1)\"", "@SUM(A1)"},
        csv_case{"tab", "'\tx", "\"'\tx\"", "\tx"},
        csv_case{"carriage return", "'\rx", "\"'\rx\"", "\"\rx\""},
        csv_case{"a line of dashes", "'----", "\"'----\"", "----"},
        csv_case{"a signed number stays", "'-12.5", "-12.5", "-12.5"},
        csv_case{"a number with exponent stays", "'+1.5E-3", "+1.5E-3", "+1.5E-3"},
        csv_case{"the sign elsewhere", "'a=b+1", "a=b+1", "a=b+1"},
        csv_case{"a space first", "' =1", " =1", " =1"}),
    test_support::case_name{});

// A Vemra number whose text is no number shows the value the exporters read
// of it (nothing of it is a number: 0), never its text; a number that reads
// stays itself.
TEST(CsvGuard, NumberTextsGiveTheirValueNeverTheirText) {
    test_support::vemra_sheet v;
    test_support::append(v.cells, test_support::vemra_number(1, 1, "=2+5"));
    test_support::append(v.cells, test_support::vemra_number(1, 2, "-7"));
    const sheet::sheet s = sheet::read_sheet(test_support::build_vemra(v));
    EXPECT_EQ(sheetdump::write_csv(s), "0,-7\r\n");
}

}  // namespace
