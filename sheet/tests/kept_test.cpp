// What a sheet's output kept of its input: pairs of small files built byte
// by byte, each showing one kind of change, and the counts the comparison
// gives for them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "sheet/kept.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace lotus = formats::lotus;
using test_support::lotus_bytes;
using bytes = std::vector<std::uint8_t>;

// A cell's format byte also carries its protection, so the cases built on these values are open
// cells. Where a locked one is needed, the case adds lotus::format_protected to the byte.
constexpr std::uint8_t general = lotus::format_general;  // unprotected
constexpr std::uint8_t fixed_1 = 0x01, fixed_2 = 0x02;   // unprotected
// The bits from the fourth up choose the family of format and the low four bits the member in it.
// The fixed formats above have family zero, with the number of decimals as the member.
constexpr std::uint8_t hidden = (lotus::format_special << 4) | lotus::special_hidden;

// The settings in which the two sheets of a case can differ apart from their cells. A case that
// passes nothing gets the general format and no protection on both sides, so its settings list
// stays empty.
struct sheet_parts {
    std::uint8_t default_format = general;
    bool protect = false;
};

// A WK1 sheet: its default format, protection, a label at A1 that every
// case keeps, and the case's own records.
bytes lotus_sheet(const std::function<void(lotus_bytes&)>& cells, sheet_parts p = {}) {
    // The label at A1 comes before the case's own records, so a Lotus sheet whose callback adds
    // nothing still holds one cell. The expected counts include it: one added number gives cells
    // 2, an empty callback cells 1.
    lotus_bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_window w1;
    w1.format = p.default_format;
    test_support::lotus_window1(w, w1);
    test_support::lotus_byte_record(w, lotus::record_protec, p.protect ? 1 : 0);
    test_support::lotus_label(w, 0, 0, "'same", general);
    cells(w);
    test_support::lotus_eof(w);
    return w;
}

// The code is postfix: both integers are pushed, then the addition joins them, so one_plus(2) is
// 1, 2, add. The stored result is the caller's business, which lets OtherFormula change the code
// and keep the value 3.0.
lotus_bytes one_plus(std::int16_t v) {
    lotus_bytes c;
    test_support::code_integer(c, 1);
    test_support::code_integer(c, v);
    test_support::code_op(c, lotus::op_add);
    return c;
}

// A formula whose result is a text: the FORMULA record, then its STRING.
void text_formula(lotus_bytes& w, std::string_view result) {
    // The number field of the formula holds NaN because the result is not a number. The text comes
    // in the STRING record written next, for the same cell, and that record must stay right behind
    // its formula.
    test_support::lotus_formula(w, 1, 1, one_plus(2), std::numeric_limits<double>::quiet_NaN(), general);
    lotus_bytes body = test_support::lotus_cell_start(1, 1, general);
    // The text is written without a length, so the zero byte after it marks its end.
    test_support::put_text(body, result);
    test_support::put_u8(body, 0);
    test_support::lotus_record(w, lotus::record_string, body);
}

// The record is a bitmap of one bit per column, lowest bit first. Column 2 falls in byte 0 as 1 <<
// 2, the value 4; column 9 would be bit 1 of byte 1. The column must be below eight times
// hidcol1_size, or the write leaves the body.
void hide_column(lotus_bytes& w, unsigned column) {
    lotus_bytes body(lotus::hidcol1_size, 0);
    body[column / 8] = static_cast<std::uint8_t>(1u << (column % 8));
    test_support::lotus_record(w, lotus::record_hidcol1, body);
}

// A Vemra sheet of one formula, 1+2, with its value stored or not.
bytes vemra_one_plus_two(bool value_stored) {
    namespace v = formats::vemra;
    // The stream is infix, and the tag of an operand carries the operator that joins it to what
    // stands before. So 1 has a bare tag, 2 has the tag with op_add, and the digits are stored as
    // characters.
    const std::vector<std::uint8_t> stream = {v::make_tag(v::kind_number), '1', v::make_tag(v::kind_number, v::op_add),
                                              '2', v::stream_end};
    test_support::vemra_sheet s;
    // Both variants pass 3.0 and the same stream to the builder. They differ only in the
    // format_value_absent bit, so the comparison can find nothing but the missing value.
    const std::uint16_t format = value_stored ? v::format_default : v::format_default | v::format_value_absent;
    s.cells = test_support::vemra_formula(1, 1, stream, 3.0, format);
    return test_support::build_vemra(s);
}

// One pair of files with the counts expected from it. The files are held as functions, so their
// bytes are built when the test runs and not when the cases are registered.
struct kept_case {
    const char* name;
    std::function<bytes()> in, out;
    std::string kind;  // the one kind of change found ("" for none), and how many
    std::size_t count;
    // The cells are those of the input: CellAdded expects 1 although its output has two. A lone
    // blank is not counted either, as OpenCellsLocked shows with 2 for a label, a blank and a
    // number.
    std::size_t cells, equal;
    std::vector<std::string> settings;
};

// GoogleTest finds this overload by the argument's type and prints the name of a failing case
// instead of its raw contents.
void PrintTo(const kept_case& c, std::ostream* os) { *os << c.name; }

class Kept : public testing::TestWithParam<kept_case> {};

// Each case checks the whole result, so a change that is counted under a second kind as well fails
// just like one that is missed.
TEST_P(Kept, CountsTheOneKindOfChange) {
    const kept_case& c = GetParam();
    sheet::kept_counts k;
    sheet::kept_scratch scratch;
    std::size_t written = 0;
    const bytes in = c.in(), out = c.out();
    sheet::compare_files(in, out, k, written, scratch);
    EXPECT_EQ(k.cells, c.cells);
    EXPECT_EQ(k.equal, c.equal);
    // The table pairs each kind's name with a pointer to its counter. The kind named by the case
    // must have its count and the others zero; an empty name leaves zero expected throughout.
    for (const sheet::kept_kind& kind : sheet::kept_kinds)
        EXPECT_EQ(k.*kind.count, kind.name == c.kind ? c.count : 0) << kind.name;
    EXPECT_EQ(k.settings_changed, c.settings);
    // A changed setting alone is enough for a loss: ProtectionOff names no kind of change, yet
    // kept_everything must be false for it. An added cell also makes it false.
    EXPECT_EQ(sheet::kept_everything(k), c.kind.empty() && c.settings.empty());
    // The rounded cases move 0.1 to the next double, a step of about 1.4e-17 and so a relative
    // change of about 1.4e-16. That lies above zero and under the limit of 1e-15.
    if (c.kind == "rounded") {
        EXPECT_GT(k.max_relative_change, 0);
        EXPECT_LT(k.max_relative_change, 1e-15);
    } else {
        EXPECT_EQ(k.max_relative_change, 0);
    }
    // Compared again with the same scratch, the counts are the same.
    sheet::kept_counts again;
    // The counts start fresh while the scratch still holds what the first run left in it. Leftover
    // entries that leaked into the second comparison would alter the equal cells or the settings.
    sheet::compare_files(in, out, again, written, scratch);
    EXPECT_EQ(again.equal, k.equal);
    EXPECT_EQ(again.settings_changed, k.settings_changed);
}

using lb = lotus_bytes;
const double tenth = 0.1;
// The smallest change a double can show at this size, so the two numbers differ in their last bit
// only.
const double next_to_tenth = std::nextafter(0.1, 1.0);

// The last argument names each test after its case, so the names must be unique and made of
// letters, digits or underscores. The numbers that close each case are its count, then cells and
// equal, then the settings.
INSTANTIATE_TEST_SUITE_P(
    Changes, Kept,
    testing::Values(
        kept_case{"NothingChanged",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(2), 3.0, fixed_2); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(2), 3.0, fixed_2); }); },
                  "", 0, 2, 2, {}},
        kept_case{"NumberRounded",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, tenth, general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, next_to_tenth, general); }); },
                  "rounded", 1, 2, 1, {}},
        kept_case{"LabelCut",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'abcdef", general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'abc", general); }); },
                  "text_changed", 1, 2, 1, {}},
        kept_case{"OtherDecimals",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 2.5, fixed_2); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 2.5, fixed_1); }); },
                  "format_changed", 1, 2, 1, {}},
        kept_case{"OtherAlignment",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'abc", general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "^abc", general); }); },
                  "format_changed", 1, 2, 1, {}},
        kept_case{"NumberToLabel",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'7", general); }); },
                  "type_changed", 1, 2, 1, {}},
        kept_case{"OtherFormula",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(2), 3.0, general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(3), 3.0, general); }); },
                  "formula_changed", 1, 2, 1, {}},
        kept_case{"TextResultKept", [] { return lotus_sheet([](lb& w) { text_formula(w, "abc"); }); },
                  [] { return lotus_sheet([](lb& w) { text_formula(w, "abc"); }); }, "", 0, 2, 2, {}},
        kept_case{"OtherTextResult", [] { return lotus_sheet([](lb& w) { text_formula(w, "abc"); }); },
                  [] { return lotus_sheet([](lb& w) { text_formula(w, "abd"); }); }, "text_changed", 1, 2, 1, {}},
        kept_case{"FormulaToLabel",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(2), 3.0, general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'1+2", general); }); },
                  "formula_to_label", 1, 2, 1, {}},
        kept_case{"FormulaToItsValue",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_formula(w, 1, 1, one_plus(2), 3.0, general); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 3.0, general); }); },
                  "formula_to_number", 1, 2, 1, {}},
        kept_case{"FormulaValueDropped", [] { return vemra_one_plus_two(true); }, [] { return vemra_one_plus_two(false); },
                  "formula_value_dropped", 1, 1, 0, {}},
        kept_case{"CellDropped",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, general); }); },
                  [] { return lotus_sheet([](lb&) {}); }, "dropped", 1, 2, 1, {}},
        kept_case{"CellAdded", [] { return lotus_sheet([](lb&) {}); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, general); }); }, "added",
                  1, 1, 1, {}},
        kept_case{"HiddenNumberShown",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, hidden); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, general); }); },
                  "shown_hidden", 1, 2, 1, {}},
        kept_case{"HiddenLabelShown",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'secret", hidden); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_label(w, 1, 1, "'secret", general); }); },
                  "shown_hidden", 1, 2, 1, {}},
        kept_case{"HiddenColumnShown", [] { return lotus_sheet([](lb& w) { hide_column(w, 2); }); },
                  [] { return lotus_sheet([](lb&) {}); }, "columns_shown", 1, 1, 1, {}},
        // An open cell of a protected sheet comes back locked: an
        // unprotected blank the output leaves out, an unprotected number
        // written protected.
        kept_case{"OpenCellsLocked",
                  [] {
                      return lotus_sheet(
                          [](lb& w) {
                              // The output has no record for this cell, so there it falls back to
                              // locked, as a cell without a record is in a protected sheet. With
                              // the number below it makes protection_changed 2, while only the
                              // label at A1 stays equal.
                              test_support::lotus_blank(w, 1, 1, general);
                              test_support::lotus_number(w, 2, 2, 5, general);
                          },
                          {general, true});
                  },
                  [] {
                      return lotus_sheet([](lb& w) { test_support::lotus_number(w, 2, 2, 5, general | lotus::format_protected); },
                                         {general, true});
                  },
                  "protection_changed", 2, 2, 1, {}},
        kept_case{"NameDropped", [] { return lotus_sheet([](lb& w) { test_support::lotus_name(w, "TOTAL", 0, 0, 0, 0); }); },
                  [] { return lotus_sheet([](lb&) {}); }, "names_dropped", 1, 1, 1, {}},
        kept_case{"NameOverAnotherRange",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_name(w, "TOTAL", 0, 0, 0, 0); }); },
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_name(w, "TOTAL", 0, 0, 1, 1); }); },
                  "names_changed", 1, 1, 1, {}},
        // The number shown in the default comes back in the other default.
        kept_case{"DefaultFormat",
                  [] { return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, lotus::format_default); }); },
                  [] {
                      // The number's own format byte is the same in both files and only the
                      // sheet's default differs. The change is therefore reported twice, as a cell
                      // shown differently and as a setting. The label at A1 names general itself,
                      // so it stays equal.
                      return lotus_sheet([](lb& w) { test_support::lotus_number(w, 1, 1, 7, lotus::format_default); },
                                         {fixed_2, false});
                  },
                  "format_changed", 1, 2, 1, {"default format general -> fixed 2"}},
        // A sheet stored column by column against one stored row by row.
        kept_case{"OtherCellOrder",
                  [] {
                      // The arguments are column, then row, so this side stores A3, B2, B3 and the
                      // other B2, A3, B3. Cells must be paired by address: paired by position, 3
                      // would meet the number near 0.1. Paired rightly, A1, A3 and B3 are equal
                      // and B2 is rounded.
                      return lotus_sheet([](lb& w) {
                          test_support::lotus_number(w, 0, 2, 3, general);
                          test_support::lotus_number(w, 1, 1, tenth, general);
                          test_support::lotus_number(w, 1, 2, 4, general);
                      });
                  },
                  [] {
                      return lotus_sheet([](lb& w) {
                          test_support::lotus_number(w, 1, 1, next_to_tenth, general);
                          test_support::lotus_number(w, 0, 2, 3, general);
                          test_support::lotus_number(w, 1, 2, 4, general);
                      });
                  },
                  "rounded", 1, 4, 3, {}},
        kept_case{"ProtectionOff", [] { return lotus_sheet([](lb&) {}, {general, true}); },
                  [] { return lotus_sheet([](lb&) {}); }, "", 0, 1, 1, {"protection on -> off"}}),
    [](const testing::TestParamInfo<kept_case>& i) { return std::string(i.param.name); });

// A formula of a Lotus sheet against its Vemra output: held by the key of
// today's text where both trees give one key (a Lotus number against a
// Vemra literal), by the texts where the keys differ, whether the texts
// then agree (a grouping the Lotus tree leaves to the operators' order and
// the Vemra tree writes out) or not.
struct notation_case {
    // The same formula given twice, as postfix Lotus code and as an infix Vemra stream. The last
    // field is 1 where the two must count as different and 0 where they must not.
    const char* name;
    std::function<lotus_bytes()> lotus_code;
    std::vector<std::uint8_t> vemra_stream;
    std::size_t formula_changed;
};

TEST(KeptAcrossNotations, FormulasByTheirTextsInTodaysNotation) {
    namespace v = formats::vemra;
    // The first operand of an expression or group has nothing to its left to join, so its operator
    // is left at zero.
    const auto number = [](char digit, std::uint8_t op = 0) {
        return std::vector<std::uint8_t>{v::make_tag(v::kind_number, op), static_cast<std::uint8_t>(digit)};
    };
    // Joins the pieces in order and adds the end mark once, so the pieces themselves must not
    // contain it.
    const auto stream = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        out.push_back(v::stream_end);
        return out;
    };
    // Vemra writes a grouping as a call of the parentheses function: its tag and number open it,
    // and the end of its argument list closes it.
    const std::vector<std::uint8_t> open = {v::make_tag(v::kind_function), v::fn_parentheses};
    const std::vector<std::uint8_t> close = {v::argument_list_end};
    // Postfix order already makes this (1+2)*3, since the sum is formed before 3 is pushed. The
    // parentheses operator does not alter the result; it only records that the grouping was
    // written.
    const auto one_plus_two_times_three = [](bool grouped) {
        lotus_bytes c;
        test_support::code_integer(c, 1);
        test_support::code_integer(c, 2);
        test_support::code_op(c, lotus::op_add);
        if (grouped) test_support::code_op(c, lotus::op_parentheses);
        test_support::code_integer(c, 3);
        test_support::code_op(c, lotus::op_multiply);
        return c;
    };
    // The last two Vemra streams differ only in open and close. Without them the text is 1+2*3,
    // which no longer matches the Lotus (1+2)*3 and must be counted.
    const notation_case cases[] = {
        {"SameFormula", [] { return one_plus(2); }, stream({number('1'), number('2', v::op_add)}), 0},
        {"OtherFormula", [] { return one_plus(2); }, stream({number('1'), number('3', v::op_add)}), 1},
        {"GroupingWrittenOut", [&] { return one_plus_two_times_three(false); },
         stream({open, number('1'), number('2', v::op_add), close, number('3', v::op_multiply)}), 0},
        {"GroupingOnBothSides", [&] { return one_plus_two_times_three(true); },
         stream({open, number('1'), number('2', v::op_add), close, number('3', v::op_multiply)}), 0},
        {"GroupingChanged", [&] { return one_plus_two_times_three(false); },
         stream({number('1'), number('2', v::op_add), number('3', v::op_multiply)}), 1},
    };
    sheet::kept_scratch scratch;
    for (const notation_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored value is 3.0 on both sides in each case, even where the formula would give 9,
        // so only the formulas can differ.
        const bytes in = lotus_sheet([&](lb& w) { test_support::lotus_formula(w, 1, 1, c.lotus_code(), 3.0, general); });
        test_support::vemra_sheet vs;
        // Vemra cells are numbered from one and Lotus cells from zero, so (2, 2) here is the same
        // B2 as (1, 1) above. A mismatch would show up as one cell added and another dropped.
        vs.cells = test_support::vemra_formula(2, 2, c.vemra_stream, 3.0);
        const bytes out = test_support::build_vemra(vs);
        sheet::kept_counts k;
        std::size_t written = 0;
        sheet::compare_files(in, out, k, written, scratch);
        EXPECT_EQ(k.cells, 2u);
        EXPECT_EQ(k.dropped, 1u);  // the label at A1 the Vemra sheet lacks
        EXPECT_EQ(k.added, 0u);
        EXPECT_EQ(k.formula_changed, c.formula_changed);
        // The counts cannot be negative, so a sum of zero means that each of them is zero.
        EXPECT_EQ(k.type_changed + k.formula_to_label + k.formula_to_number + k.formula_value_dropped, 0u);
    }
}

// The text is compared whole, which fixes the order of the fields and requires the kinds with a
// zero count to be written too.
TEST(KeptJson, EveryKindIsAFieldAndTheSettingsAnArrayOfTexts) {
    sheet::kept_counts k;
    k.cells = 3;
    k.equal = 1;
    k.rounded = 2;
    k.max_relative_change = 0.5;
    k.names_changed = 4;
    // The quotes inside the setting must come out escaped, or the array would not be valid JSON.
    k.settings_changed = {"header \"a\" -> \"\""};
    std::string s;
    sheet::append_kept_json(s, k);
    EXPECT_EQ(s,
              "{\"cells\":3,\"equal\":1,\"rounded\":2,\"max_relative_change\":0.5,\"text_changed\":0,"
              "\"format_changed\":0,\"type_changed\":0,\"formula_changed\":0,\"formula_to_label\":0,"
              "\"formula_to_number\":0,\"formula_value_dropped\":0,\"dropped\":0,\"added\":0,\"shown_hidden\":0,"
              "\"columns_shown\":0,\"protection_changed\":0,\"names_dropped\":0,\"names_changed\":4,"
              "\"settings_changed\":[\"header \\\"a\\\" -> \\\"\\\"\"]}");
    // A value that became infinite or NaN has no finite relative change.
    k.max_relative_change = std::numeric_limits<double>::infinity();
    // The writer appends to the string, so without this the search below would run over the first
    // result as well.
    s.clear();
    sheet::append_kept_json(s, k);
    // JSON has no number for infinity, so the field stays in place with null as its value.
    EXPECT_NE(s.find("\"max_relative_change\":null,"), std::string::npos) << s;
}

}  // namespace
