// Small sheets of every kind the fuzz seeds and the damage tests start from,
// made with the project's own builders: Lotus worksheets with every record the
// importer takes and a formula for every function opcode, Vemra sheets with a
// token stream for every function code, Pryne sheets with every item kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/vemra_builder.hpp"

namespace fuzz_seeds {

using bytes = std::vector<std::uint8_t>;
namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
namespace pryne = formats::pryne;

// ---- Lotus ----

// Byte code calling one function opcode with arguments of the kinds it takes.
inline test_support::lotus_code lotus_call(const lotus::function_info& fn, unsigned column, unsigned row) {
    using namespace test_support;
    lotus_code c;
    // Functions with a variable argument count get two operands, a range and then the integer 2. A
    // function of three arguments whose range_argument is 2 gets a cell, a range and a cell.
    unsigned count = fn.arguments == lotus::variable_arguments ? 2 : fn.arguments;
    for (unsigned a = 1; a <= count; ++a) {
        // This test has to come before the parity test: a range wanted at position 2 would
        // otherwise become an integer.
        if (fn.range_argument == a || (fn.arguments == lotus::variable_arguments && a == 1))
            code_range(c, lotus::relative_word(0, column), lotus::relative_word(0, row),
                       lotus::relative_word(2, column), lotus::relative_word(3, row));
        else if (a % 2 == 0)
            code_integer(c, static_cast<std::int16_t>(a));
        else
            code_cell(c, lotus::relative_word(0, column), 3);
    }
    // The operands are already in the code when the function opcode follows, as the postfix byte
    // code requires. Only variable functions pass their count; fixed ones pass -1 in its place.
    code_function(c, fn.opcode, fn.arguments == lotus::variable_arguments ? static_cast<int>(count) : -1);
    return c;
}

// A sheet with settings, names, every label prefix, numbers and integers.
inline bytes lotus_settings_sheet() {
    using namespace test_support;
    // The Lotus builders take the column first and the row second, both counted from 0, whereas
    // the Vemra builders further down take the row first and count from 1.
    bytes w;
    lotus_bof(w);
    lotus_byte_record(w, lotus::record_calcmode, lotus::calc_manual);
    lotus_byte_record(w, lotus::record_calccount, 7);
    lotus_byte_record(w, lotus::record_protec, 1);
    lotus_byte_record(w, lotus::record_labelfmt, lotus::prefix_right);
    lotus_window window;
    window.column_width = 12;
    window.title_rows = 2;
    window.title_row = 1;
    lotus_window1(w, window);
    lotus_colw1(w, 0, 14);
    lotus_colw1(w, 3, 4);
    lotus_page_text(w, lotus::record_header, "Report @ page #|50%");
    // In Lotus page texts "|" separates the left, centre and right parts, so this footer has an
    // empty left part.
    lotus_page_text(w, lotus::record_footer, "|centre|right");
    lotus_margins(w, 4, 76, 66, 2, 2);
    lotus_name(w, "TOTAL", 1, 0, 1, 9);
    lotus_name(w, "A", 0, 0, 0, 0, lotus::record_nname);
    lotus_label(w, 0, 0, "'left");
    lotus_label(w, 1, 0, "\"right");
    lotus_label(w, 2, 0, "^centre");
    lotus_label(w, 3, 0, "\\-");
    lotus_number(w, 0, 1, 1.0 / 3.0, lotus::format_byte(false, lotus::format_fixed, 2));
    lotus_number(w, 1, 1, -12345678901234.5, lotus::format_byte(false, lotus::format_currency, 0));
    lotus_number(w, 2, 1, 1e-300, lotus::format_byte(false, lotus::format_scientific, 3));
    // -32768 is the smallest value a signed 16-bit integer can hold.
    lotus_integer(w, 3, 1, -32768, lotus::format_byte(true, lotus::format_special, lotus::special_day_month_year));
    lotus_blank(w, 4, 1);
    // Row 2047 counted from 0 is row 2048, the last one of a release 1A sheet, so this cell
    // stretches the extent far beyond the others.
    lotus_integer(w, 252, 2047, 7);
    lotus_eof(w);
    return w;
}

// One formula per operator, then one per function of the catalogue, from row `first_row` on.
inline bytes lotus_formula_sheet(std::size_t first, std::size_t count) {
    using namespace test_support;
    bytes w;
    lotus_bof(w);
    unsigned row = 0;
    if (first == 0) {
        for (const auto& op : lotus::operator_table) {
            // Entries without operands are not operators to apply, and op_end closes a formula
            // instead of computing, so neither gets a row.
            if (op.arguments == 0 || op.opcode == lotus::op_end) continue;
            lotus_code c;
            // Every operator gets a cell as its first operand; only a binary one gets 2.5 as well,
            // since a second operand for a unary operator would be left over on the stack.
            code_cell(c, lotus::relative_word(0, 1), lotus::relative_word(-1, static_cast<long>(row)));
            if (op.arguments == 2) code_number(c, 2.5);
            code_op(c, op.opcode);
            lotus_formula(w, 1, static_cast<std::uint16_t>(row++), c, 1.0);
        }
        lotus_code s;
        code_string(s, "text");
        lotus_formula(w, 1, static_cast<std::uint16_t>(row++), s);
    }
    // The row is raised after the call, behind the comma operator, because lotus_call reads it in
    // the same argument list and the order in which arguments are evaluated is not fixed. The size
    // test lets the last slice ask for more functions than remain.
    for (std::size_t i = first; i < first + count && i < lotus::function_table.size(); ++i)
        lotus_formula(w, 1, static_cast<std::uint16_t>(row), lotus_call(lotus::function_table[i], 1, row), 2.0),
            ++row;
    lotus_eof(w);
    return w;
}

// ---- Vemra token streams ----

inline void vemra_reference(bytes& s, std::uint16_t row, std::uint8_t column, std::uint8_t op = 0,
                            std::uint8_t flags = 0) {
    // The operator that joins this operand to what came before shares the tag byte; 0 stands for
    // none, as on a first operand. The row follows low byte first, so row 2, column 2 with flags 3
    // gives 02 00 02 03 after the tag.
    s.push_back(static_cast<std::uint8_t>(vemra::tag_reference | op));
    s.push_back(static_cast<std::uint8_t>(row));
    s.push_back(static_cast<std::uint8_t>(row >> 8));
    s.push_back(column);
    s.push_back(flags);
}
// Writes two corners of four bytes each and no tag, so a caller whose layout needs a tagged range
// must push tag_range first. Rows 1 to 5 of columns 2 to 4 become 01 00 02 00 05 00 04 00.
inline void vemra_range_bytes(bytes& s, std::uint16_t r1, std::uint8_t c1, std::uint16_t r2, std::uint8_t c2) {
    for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}}) {
        s.push_back(static_cast<std::uint8_t>(r));
        s.push_back(static_cast<std::uint8_t>(r >> 8));
        s.push_back(c);
        s.push_back(0);
    }
}
inline void vemra_number_token(bytes& s, const std::string& text, std::uint8_t op = 0) {
    // Neither a length nor an end mark is written: the digits end where the next tag, comma,
    // bracket or closing 0 begins.
    s.push_back(static_cast<std::uint8_t>(vemra::tag_number | op));
    s.insert(s.end(), text.begin(), text.end());
}

// How many ordinary arguments a call of each function code gets in the seeds.
inline unsigned seed_argument_count(std::uint8_t code) {
    switch (code) {
        case vemra::fn_mod: case vemra::fn_atan2: case vemra::fn_round: return 2;
        case vemra::fn_if: case vemra::fn_fv: case vemra::fn_pv: case vemra::fn_pmt: case vemra::fn_date: return 3;
        default: return 1;
    }
}

// A stream calling function `code` with arguments of the kinds its layout takes.
inline bytes vemra_call_stream(std::uint8_t code) {
    bytes s;
    s.push_back(vemra::tag_function);
    s.push_back(code);
    if (vemra::function_has_arguments(code)) {
        // A bare range is one without tag_range, recognisable only by its position in the call.
        // The layout therefore decides both the order of the arguments and which of them goes
        // through vemra_range_bytes untagged.
        switch (vemra::bare_range_layout_of(code)) {
            case vemra::layout_first_then_range:
                vemra_number_token(s, "0.1");
                s.push_back(',');
                vemra_range_bytes(s, 1, 2, 5, 2);
                break;
            // Spelled out as cells, this call is A1,B1:D5,2.
            case vemra::layout_first_range_third:
                vemra_reference(s, 1, 1);
                s.push_back(',');
                vemra_range_bytes(s, 1, 2, 5, 4);
                s.push_back(',');
                vemra_number_token(s, "2");
                break;
            case vemra::layout_range_first:
                vemra_range_bytes(s, 1, 2, 5, 4);
                s.push_back(',');
                vemra_number_token(s, "1");
                s.push_back(',');
                vemra_number_token(s, "2");
                break;
            case vemra::layout_two_then_range:
                vemra_number_token(s, "0.1");
                s.push_back(',');
                vemra_number_token(s, "0.2");
                s.push_back(',');
                vemra_range_bytes(s, 1, 2, 5, 2);
                break;
            // Spelled out as cells, this call is A1,A2,B1:B5.
            case vemra::layout_table:
                vemra_reference(s, 1, 1);
                s.push_back(',');
                vemra_reference(s, 2, 1);
                s.push_back(',');
                vemra_range_bytes(s, 1, 2, 5, 2);
                break;
            case vemra::layout_none: {
                const unsigned n = seed_argument_count(code);
                for (unsigned a = 0; a < n; ++a) {
                    if (a) s.push_back(',');
                    // This relies on the codes from fn_choose to fn_var being one unbroken span.
                    // Their first argument is A1:A3, with its tag, because layout_none promises
                    // the reader no bare range. Outside the span three arguments come out as
                    // A1*2,1.5e2,A3*2.
                    if (a == 0 && code >= vemra::fn_choose && code <= vemra::fn_var)
                        s.push_back(vemra::tag_range), vemra_range_bytes(s, 1, 1, 3, 1);
                    else if (a % 2 == 0)
                        vemra_reference(s, static_cast<std::uint16_t>(a + 1), 1), vemra_number_token(s, "2", vemra::op_multiply);
                    else
                        vemra_number_token(s, "1.5e2");
                }
                break;
            }
        }
        // The bracket belongs to the argument list: a function without arguments is only its tag
        // and code, with no bracket to close.
        s.push_back(')');
    }
    // The stream ends with a 0 in the place of a token. Operand bytes such as the high half of a
    // small row number are 0 too, so the end cannot be found by searching for the first 0.
    s.push_back(0);
    return s;
}

// A Vemra sheet with settings, names, texts, range tables, labels, numbers and
// formulas for the function codes [first, first + count).
inline bytes vemra_seed_sheet(unsigned first, unsigned count, bool with_settings) {
    using namespace test_support;
    vemra_sheet sheet;
    if (with_settings) {
        // The index counts from 0, which is why the sixth text is at 5.
        sheet.texts[5] = "text six";
        sheet.texts[6] = "text seven";
        sheet.texts[8] = "footer %P";
        sheet.texts[9] = "header %D %%";
        sheet.names.push_back({"TOTAL", 1, 5, 2, 2});
        sheet.names.push_back({"CORNER", 1, 1, 1, 1});
        sheet.range_tables[0] = {0x01, 0x00, 0x01, 0x03, 0x00, 0x02, 0x01, 0x00};
        sheet.range_tables[2] = {0x02, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02, 0x00};
        sheet.fixed[vemra::column_widths] = 14;
        sheet.fixed[vemra::recalculation] = 0;
        append(sheet.cells, vemra_label(1, 1, "left"));
        append(sheet.cells, vemra_label(1, 2, "right", vemra::align_right));
        append(sheet.cells, vemra_label(1, 3, "centre", vemra::align_centre));
        append(sheet.cells, vemra_number(2, 1, "3.33333333333333e-002", 0x0002));
        append(sheet.cells, vemra_number(2, 2, "-42", vemra::format_currency | 2));
        // The stream reads A1+B2^2. Streams put together by hand must add their own closing 0;
        // vemra_call_stream does it for the others.
        bytes sum;
        vemra_reference(sum, 1, 1);
        vemra_reference(sum, 2, 2, vemra::op_add, 3);
        vemra_number_token(sum, "2", vemra::op_power);
        sum.push_back(0);
        append(sheet.cells, vemra_formula(3, 1, sum, 5.0));
    }
    // Formulas start below rows 1 to 3, which the settings part fills, and do so even without
    // settings. With first 10 and count 3, codes 10, 11 and 12 land in rows 4, 5 and 6, provided
    // the table reaches that far.
    std::uint16_t row = 4;
    for (unsigned code = first; code < first + count && code < vemra::function_code_count; ++code)
        append(sheet.cells, vemra_formula(row++, 2, vemra_call_stream(static_cast<std::uint8_t>(code)), 1.0));
    return build_vemra(sheet);
}

// ---- Pryne ----

inline bytes pryne_seed_sheet() {
    using namespace test_support;
    pryne_builder b = make_pryne_sheet();
    pryne_set_text(b, 6, "six");
    pryne_set_text(b, 7, "seven");
    pryne_add_range(b, 1, {1, 1, 3, 2, 1});
    pryne_add_range(b, 3, {2, 1, 2, 4, 0x0002});
    pryne_add_label(b, 1, 1, "label");
    pryne_add_label(b, 1, 2, "right", 1);
    pryne_add_number(b, 2, 1, "12.5");
    // A1+B1*3, SUM(A1:A5), NPV(0.1,B1:B5), HLOOKUP(A1,B1:D5,2)
    pryne_add_formula(b, 3, 1, {0x80, 0x00, 0x01, 0x01, 0x00, 0x81, 0x00, 0x01, 0x02, 0x00, 0x93, '3'});
    // The range of SUM carries a tag of its own, 0xB0, while those of NPV and HLOOKUP below follow
    // the comma bare. Row numbers are high byte first here, the reverse of the Vemra streams.
    pryne_add_formula(b, 3, 2, {0xA0, 33, 0xB0, 0x00, 0x01, 0x01, 0x00, 0x00, 0x05, 0x01, 0x00, ')'});
    pryne_add_formula(b, 3, 3, {0xA0, 38, 0x90, '0', '.', '1', ',', 0x00, 0x01, 0x02, 0x00, 0x00, 0x05, 0x02, 0x00, ')'});
    pryne_add_formula(b, 3, 4, {0xA0, 42, 0x80, 0x00, 0x01, 0x01, 0x00, ',', 0x00, 0x01, 0x02, 0x00, 0x00, 0x05, 0x04,
                                0x00, ',', 0x90, '2', ')'});
    pryne_add_formula(b, 4, 1, {0xE0, 4});
    pryne_add_link(b, 4, 2, 7, 2, "BUDGET");
    // The third argument is itself a call, so two brackets end the stream: the first closes the
    // inner call, the second the outer one.
    pryne_add_formula(b, 4, 3, {0xA0, 25, 0x80, 0x00, 0x01, 0x01, 0x00, ',', 0x90, '1', ',', 0xA0, 51, 0x00, 0x02,
                                0x02, 0x00, ',', 'X', 0x00, ')', ')'});
    return pryne_file_bytes(b);
}

}  // namespace fuzz_seeds
