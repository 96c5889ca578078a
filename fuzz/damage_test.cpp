// Damaged input of the kinds old disks, mail and archives deliver, each with
// the outcome the converters define for it: the log entry or exit code, and an
// output that is still a complete file of its format (checked by the same
// output checks the fuzz targets use). Inputs that fuzzing found are kept here
// as small byte fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/cell_names.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/seed_sheets.hpp"
#include "lotus_export/export_run.hpp"
#include "morlet/morlet.hpp"
#include "tavik/import_run.hpp"
#include "tests/file_readers.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace lotus = formats::lotus;
namespace vemra = formats::vemra;
namespace pryne = formats::pryne;
using bytes = std::vector<std::uint8_t>;
using namespace test_support;

// ---- running the cores ----

struct import_result {
    formats::run_reason outcome;
    // For a converted run this includes what log_end_of_run adds, so a clean input gives "No
    // errors." and not an empty text. For other outcomes it is the log just as convert_stream left
    // it.
    std::string log;
    // The bytes that reached the sink, handed back whatever the outcome. Their shape has been
    // checked for converted runs alone, so tests assert the outcome before they let the readers
    // below walk them.
    bytes out;
};

// Runs the importer core from memory to memory and applies the output checks in passing, so each
// test that calls it also proves the file and the log well formed. The checks are EXPECTs: a fault
// marks the test as failed, but the result still comes back to be compared. An outcome that is
// neither converted nor fatal is returned without these checks.
import_result import(const bytes& in) {
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    bytes out;
    formats::byte_source src = formats::source_from_memory(in);
    formats::byte_sink sink = formats::sink_to_memory(out);
    const formats::run_reason r = tavik::convert_stream(c, src, sink);
    if (r == formats::run_reason::converted) {
        // sink_finish runs here, as the argument, before `out` is examined; its result goes into
        // the end of the log. Both checks below need this step first, since the log check expects
        // the closing "No errors." of a clean run.
        tavik::log_end_of_run(c, formats::sink_finish(sink));
        EXPECT_EQ(fuzz_checks::vemra_file_fault(out, fuzz_checks::vemra_writer::lotus_importer), "");
        EXPECT_EQ(fuzz_checks::tavik_log_fault(c.log, c.errors_logged, false), "");
    }
    // After a fatal error the output is to be thrown away, so its shape is not checked; what must
    // hold is that the conversion asks for the deletion and that the log ends in one fatal
    // message.
    if (tavik::is_fatal_error(r)) {
        EXPECT_TRUE(c.delete_output);
        EXPECT_EQ(fuzz_checks::tavik_log_fault(c.log, c.errors_logged, true), "");
    }
    return {r, c.log, out};
}

struct export_result {
    // Every reason other than converted is folded into false, so a test that needs to know why a
    // sheet was refused cannot learn it from here.
    bool converted;
    std::string log;
    bytes out;
};

// Runs the Lotus exporter in memory, with the file and log checks applied when it converts. No
// end-of-run step follows as in import(), so the log holds the conversion's own messages and a
// clean sheet is expected to give "".
export_result export_sheet(const bytes& in) {
    lotus_export::export_state st;
    bytes out;
    formats::byte_source src = formats::source_from_memory(in);
    formats::byte_sink sink = formats::sink_to_memory(out);
    const bool converted = lotus_export::convert_vemra_sheet(st, src, sink) == formats::run_reason::converted;
    if (converted) {
        EXPECT_EQ(fuzz_checks::lotus_file_fault(out), "");
        EXPECT_EQ(fuzz_checks::export_log_fault(st.log, st.errors_logged), "");
    }
    return {converted, st.log, out};
}

// Runs the Vemra to Pryne conversion and returns its exit code. The check covers both ends: a
// success must give a whole Pryne file, and any other code must leave `out` empty, so a half-built
// file can't go unnoticed in a test that looks at the code alone.
int to_pryne(const bytes& in, bytes& out) {
    const int status = morlet::convert_in_memory(in, out);
    // The gtest macro expands to a complete if and else of its own, so the else on the next line
    // still belongs to this if.
    if (status == morlet::exit_success) EXPECT_EQ(fuzz_checks::pryne_file_fault(out), "");
    else EXPECT_TRUE(out.empty());
    return status;
}

// Runs the Pryne to Vemra conversion, which builds into a fixed image and reports how much of it
// is used. The image is held on the heap, and its first c.size bytes are copied out on success.
int to_vemra(const bytes& in, bytes& out) {
    auto image = std::make_unique<dravin::image>();
    const dravin::conversion c = dravin::convert_to_vemra(in, *image);
    // Callers reuse one vector for several runs, so it is emptied first; a refused input then
    // leaves no bytes of an earlier file behind.
    out.clear();
    if (c.exit_status == dravin::exit_success) {
        out.assign(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(fuzz_checks::vemra_file_fault(out, fuzz_checks::vemra_writer::pryne_importer), "");
    }
    return c.exit_status;
}

// ---- reading what came out ----

// The cells of a Vemra file, one per line: name, kind and content
// ("A1 label abc", "B2 number 2.5", "C3 formula 80 01 00 01 00 00").
std::string vemra_cells(const bytes& f) {
    std::uint16_t p3 = 0;
    // A file whose cell list pointer can't be read gives "?", a text that matches no expected
    // listing, so the test fails on the comparison and the reader below is not called. The
    // pointer's value itself is not used here.
    if (!vemra::get_pointer(f, vemra::p_cell_list, p3)) return "?";
    std::string s;
    for (const auto& c : test_support::read_vemra_cells(f).cells) {
        // Vemra columns count from 1 and the letters from 0, so column 1 is passed as 0 and
        // becomes "A". The row already counts from 1 and is printed as it is.
        formats::append_column_letters(s, static_cast<unsigned>(c.column - 1));
        s += std::to_string(c.row);
        const char* content = reinterpret_cast<const char*>(c.content.data());
        if (vemra::is_label(c.flags)) {
            s += " label " + std::string(content);
        } else if (vemra::is_number(c.flags)) {
            // The number's text starts after two leading content bytes and runs to its NUL. It is
            // shown as stored, which is why whole numbers are listed with their point, as in "4.".
            s += " number " + std::string(content + 2);
        } else {
            // The first ten content bytes stand ahead of the token stream and are left out, so the
            // listing shows the stream alone, up to and including its closing 00. A formula record
            // must have at least ten content bytes for this range to be valid.
            std::string h = to_hex(bytes(c.content.begin() + 10, c.content.end()));
            if (!h.empty() && h.back() == ' ') h.pop_back();
            s += " formula " + h;
        }
        s += "\n";
    }
    return s;
}

// Returns the bytes between two pointer words. The words count from byte 32 of the file, hence the
// 32 added to both. A section carries no length here: it ends where the next one in the file
// begins, so `to` must name that neighbour, such as p_range_names for the header text. The pointer
// in `to` must not be lower than the one in `from`.
bytes vemra_section(const bytes& f, std::size_t from, std::size_t to) {
    std::uint16_t a = 0, b = 0;
    vemra::get_pointer(f, from, a);
    vemra::get_pointer(f, to, b);
    return bytes(f.begin() + a + 32, f.begin() + b + 32);
}

// Drops the closing NUL without looking at it. The section must hold at least one byte; an empty
// text is a section of one NUL.
std::string text_of(const bytes& section) { return std::string(section.begin(), section.end() - 1); }

// Cells of a Lotus file: "A1 number 2.5", "B1 label 'x", "C1 formula <hex>".
std::string lotus_cells(const bytes& f) {
    std::string s;
    for (const auto& r : test_support::lotus_cell_records(f)) {
        // Integer records are passed over, so an expected listing accounts for numbers, labels and
        // formulas and says nothing about integer cells.
        if (r.type == lotus::record_integer) continue;
        const std::uint8_t* b = r.body.data();
        // Lotus positions count from 0 in both directions, so the column goes to the letters
        // unchanged while the row gets 1 added: column 2, row 0 is printed as C1.
        formats::append_column_letters(s, test_support::lotus_cell_column(r));
        s += std::to_string(test_support::lotus_cell_row(r) + 1);
        if (r.type == lotus::record_number) {
            char t[32];
            // The value follows five bytes of format, column and row. Fifteen digits make short,
            // stable texts but can't tell neighbouring doubles apart; a test that needs the exact
            // value reads the eight bytes itself, as TheLargestDoublesComeBackFinite does.
            std::snprintf(t, sizeof t, "%.15g", formats::load_le_double(b + 5));
            s += std::string(" number ") + t;
        } else if (r.type == lotus::record_label) {
            // The alignment prefix is part of the stored text and stays in the listing, so the
            // label abc is expected as 'abc here, unlike in vemra_cells.
            s += " label " + std::string(reinterpret_cast<const char*>(b + 5));
        } else {
            // Byte code starts at 15: five bytes of position, eight of cached value and two of
            // code length come before it. What is printed runs to the end of the record, not to
            // the code length word.
            std::string h = to_hex(bytes(b + 15, b + r.body.size()));
            if (!h.empty() && h.back() == ' ') h.pop_back();
            s += " formula " + h;
        }
        s += "\n";
    }
    return s;
}


// Builds a NUMBER body without type and length words, five bytes of position and eight of value,
// 13 in all. Tests cut or extend it and then let record() frame whatever is left.
bytes number_body(std::uint16_t column, std::uint16_t row, double v) {
    bytes body = lotus_cell_start(column, row, lotus::format_default);
    put_double(body, v);
    return body;
}

// Works on its own copy, so the caller's bytes stay whole. An n above the size would pad with
// zeros instead of cutting.
bytes first_bytes(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// BOF, the records given, EOF.
bytes worksheet(const std::vector<bytes>& records, bool with_eof = true) {
    // The records are joined as given, with no check of type, order or length. With `with_eof`
    // false the input stops right after the last record, and tests append broken bytes there.
    bytes w;
    lotus_bof(w);
    for (const bytes& r : records) w.insert(w.end(), r.begin(), r.end());
    if (with_eof) lotus_eof(w);
    return w;
}

// Frames a body with its type and its true length, whatever the type calls for. That is how the
// tests get records that are correctly framed yet too short, too long or unknown.
bytes record(std::uint16_t type, const bytes& body) {
    bytes r;
    lotus_record(r, type, body);
    return r;
}
// Column and row count from 0, and the text must bring its own prefix: label(0, 10, "'next") is
// the label next in A11.
bytes label(std::uint16_t column, std::uint16_t row, const std::string& text) {
    bytes r;
    lotus_label(r, column, row, text);
    return r;
}
bytes number(std::uint16_t column, std::uint16_t row, double v) {
    bytes r;
    lotus_number(r, column, row, v);
    return r;
}
// The code is written as given and no end opcode is added, so a caller that wants valid code must
// supply it. The cached value is 0.0, since the tests using this helper look at the token stream
// and not at the value.
bytes formula(std::uint16_t column, std::uint16_t row, const bytes& code) {
    bytes r;
    lotus_formula(r, column, row, code, 0.0, lotus::format_default, false);
    return r;
}

// ---- Lotus input to the importer ----

struct lotus_case {
    std::string what;
    bytes input;
    // The complete log, compared byte for byte. A run with errors doesn't end in "No errors.", so
    // a case has either that text or its messages.
    std::string log;
    // The listing exactly as vemra_cells writes it, with a newline after each cell; "" means that
    // no cell came out.
    std::string cells;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// lotus_case. Without it a failing case would be shown as a dump of the struct's bytes instead of
// its description.
void PrintTo(const lotus_case& k, std::ostream* os) { *os << k.what; }

// Each case converts whole, with its log entry and its cells.
class LotusImport : public ::testing::TestWithParam<lotus_case> {};

TEST_P(LotusImport, ConvertsAsListed) {
    const lotus_case& k = GetParam();
    const import_result r = import(k.input);
    // The outcome is asserted before anything else, because vemra_cells walks the output as a
    // whole Vemra file, which it need not be after any other outcome.
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    EXPECT_EQ(r.log, k.log);
    EXPECT_EQ(vemra_cells(r.out), k.cells);
}

std::vector<lotus_case> cases_records_of_other_lengths_are_left_by_their_length_word() {
    bytes long_number = number_body(0, 0, 2.5);
    // The body grows from 13 to 18 bytes, and the extra ones read like the header of another
    // NUMBER of length 13. A reader that moved on by the size it used, not by the length word,
    // would take them for a record and lose the label that follows.
    long_number.insert(long_number.end(), {0x0E, 0x00, 0x0D, 0x00, 0x11});  // what looks like a record inside
    // In most cases a good label comes after the odd record. That it appears in the listing shows
    // the reader was still in step, which the missing or present odd cell alone would not prove.
    std::vector<lotus_case> cases = {
        {"NUMBER one byte short is skipped whole",
         worksheet({record(lotus::record_number, first_bytes(number_body(0, 0, 2.5), 12)),
                    label(0, 1, "'next")}),
         "No errors.", "A2 label next\n"},
        {"NUMBER longer than listed: its fields are taken, the rest skipped",
         worksheet({record(lotus::record_number, long_number), label(0, 1, "'next")}), "No errors.",
         "A1 number 2.5\nA2 label next\n"},
        {"INTEGER of 6 bytes is skipped",
         worksheet({record(lotus::record_integer, {0xFF, 0, 0, 0, 0, 7}), label(0, 1, "'next")}), "No errors.",
         "A2 label next\n"},
        {"FORMULA shorter than its fixed part is skipped",
         worksheet({record(lotus::record_formula, bytes(14, 0)), label(0, 1, "'next")}), "No errors.",
         "A2 label next\n"},
        {"records of length 0 of every handled cell type are skipped",
         worksheet({record(lotus::record_number, {}), record(lotus::record_integer, {}),
                    record(lotus::record_label, {}), record(lotus::record_formula, {}), label(0, 1, "'next")}),
         "No errors.", "A2 label next\n"},
        {"a record type outside the catalogue is skipped by its length",
         worksheet({record(0x99, {0x0E, 0x00, 0x0D, 0x00}), record(0x4000, bytes(300, 0x0F)), label(0, 0, "'x")}),
         "No errors.", "A1 label x\n"},
        {"WINDOW1 of 32 and NAME of 25 bytes keep the reader in step",
         worksheet({record(lotus::record_window1, bytes(32, 0)),
                    [] { bytes n = lotus_name_body("X", 0, 0, 0, 0); n.push_back(0x0F); return record(lotus::record_name, n); }(),
                    label(0, 0, "'x")}),
         "No errors.", "A1 label x\n"},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(RecordsOfOtherLengthsAreLeftByTheirLengthWord, LotusImport, ::testing::ValuesIn(cases_records_of_other_lengths_are_left_by_their_length_word()), test_support::case_name{});

TEST(LotusDamage, PageTextsAreReadFromTheBytesPresent) {
    // HEADER of length 3 and FOOTER of length 1, as release 9 writes them.
    const import_result r = import(worksheet({record(lotus::record_header, {'A', 'B', '#'}),
                                              record(lotus::record_footer, {0x00}), label(0, 0, "'x")}));
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    EXPECT_EQ(r.log, "No errors.");
    // The "#" of the Lotus text has become "%P" in the Vemra text. The header's section ends at
    // the range names and the footer's at the header, which is why the two calls name different
    // neighbours.
    EXPECT_EQ(text_of(vemra_section(r.out, vemra::p_header_text, vemra::p_range_names)), "AB%P");
    EXPECT_EQ(text_of(vemra_section(r.out, vemra::p_footer_text, vemra::p_header_text)), "");
    // A field of 242 "%" doubles to 484 characters, within the text buffer;
    // what a longer record carries past its field is not taken.
    bytes body(242, '%');
    // These bytes make the record 262 long. Each "#" taken from them would add "%P" after the 484
    // percent signs, so the comparison below shows that the field stops at 242.
    body.insert(body.end(), 20, '#');
    const import_result full = import(worksheet({record(lotus::record_header, body)}));
    ASSERT_EQ(full.outcome, formats::run_reason::converted);
    EXPECT_EQ(text_of(vemra_section(full.out, vemra::p_header_text, vemra::p_range_names)), std::string(484, '%'));
}

// Each input breaks off at a different place. The conversion still counts as converted: the cells
// read so far are kept, the Vemra file is closed properly, and the log holds the end-of-input
// message in place of "No errors.".
std::vector<lotus_case> cases_input_ending_early_keeps_the_cells_read_and_ends_the_file() {
    const bytes a1 = number(0, 0, 2.5);
    bytes header_cut = worksheet({a1}, false);
    // Three of the four header bytes: the type word and half of the length word.
    header_cut.insert(header_cut.end(), {0x0E, 0x00, 0x0D});
    bytes body_cut = worksheet({a1}, false);
    const bytes b1 = number(1, 0, 4);
    // Ten bytes of the record are its four header bytes and six of the 13 body bytes. B1 must then
    // be missing from the listing, since a cell is taken from a whole record or not at all.
    body_cut.insert(body_cut.end(), b1.begin(), b1.begin() + 10);
    bytes ffff = worksheet({a1}, false);
    // The length word promises 65,535 bytes and five follow, so the reader must notice the end of
    // the input by itself and not rely on the length.
    ffff.insert(ffff.end(), {0x0E, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00});
    const std::string end = "Error: unexpected end of file";
    std::vector<lotus_case> cases = {
        {"inside a record header", header_cut, end, "A1 number 2.5\n"},
        {"inside a record body", body_cut, end, "A1 number 2.5\n"},
        {"a length word of 0xFFFF at the end", ffff, end, "A1 number 2.5\n"},
        {"after a whole record, without EOF", worksheet({a1}, false), end, "A1 number 2.5\n"},
        {"right after BOF", worksheet({}, false), end, ""},
        {"inside the BOF record's successor type word", [] { bytes w = worksheet({}, false); w.push_back(0x01); return w; }(),
         end, ""},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(InputEndingEarlyKeepsTheCellsReadAndEndsTheFile, LotusImport, ::testing::ValuesIn(cases_input_ending_early_keeps_the_cells_read_and_ends_the_file()), test_support::case_name{});

std::vector<lotus_case> cases_beginning_and_end_of_file_records() {
    const bytes a1 = number(0, 0, 2.5), b1 = number(1, 0, 4);
    // A cell before any BOF, a BOF of another length or version: refused.
    for (const bytes& input : {a1, record(lotus::record_bof, {0x06, 0x04, 0x00}), record(lotus::record_bof, {0x00, 0x10}),
                               bytes{0x00, 0x00, 0x02}, bytes{}}) {
        // These inputs are checked in a loop of their own because lotus_case requires a converted
        // run. A refusal has its own outcome, a log of this one message with no end line, and no
        // output at all, not even an empty sheet.
        const import_result r = import(input);
        EXPECT_EQ(r.outcome, formats::run_reason::not_its_format) << to_hex(input);
        EXPECT_EQ(r.log, "Not a valid Lotus file");
        EXPECT_TRUE(r.out.empty());
    }
    bytes after_eof = worksheet({a1});
    after_eof.insert(after_eof.end(), b1.begin(), b1.end());
    // The second BOF stands in mid-file. B1 comes after it and must still be read, which shows
    // that a BOF is required at the start but does not restart the conversion.
    bytes two_bofs = worksheet({a1}, false);
    lotus_bof(two_bofs);
    two_bofs.insert(two_bofs.end(), b1.begin(), b1.end());
    lotus_eof(two_bofs);
    std::vector<lotus_case> cases = {
        {"cells after EOF are not read", after_eof, "No errors.", "A1 number 2.5\n"},
        {"a second BOF is a record like any other", two_bofs, "No errors.", "A1 number 2.5\nB1 number 4.\n"},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(BeginningAndEndOfFileRecords, LotusImport, ::testing::ValuesIn(cases_beginning_and_end_of_file_records()), test_support::case_name{});

std::vector<lotus_case> cases_cells_outside_the_vemra_sheet_are_refused_with_their_name() {
    // Stands after the refused cell in each case that has one, so its presence in A11 shows that
    // the conversion went on after logging the error.
    const bytes next = label(0, 10, "'next");
    // Lotus positions here count from 0. Column 253 is IT, 9 * 26 + 19, the last column taken; 254
    // and 255 are IU and IV. Row 0xFFFE is row 65535, the last row taken, so 0xFFFF would be row
    // 65536. A column with no letter name, such as 0xFFFF, appears as "?" in the message.
    std::vector<lotus_case> cases = {
        {"column 0xFFFF", worksheet({number(0xFFFF, 0, 1), next}),
         "Error: reference to column IU or IVin cell ?1\n", "A11 label next\n"},
        {"row 0xFFFF", worksheet({label(0, 0xFFFF, "'x"), next}),
         "Error: reference to row 65536in cell A65536\n", "A11 label next\n"},
        {"column IU", worksheet({number(254, 0, 1), next}), "Error: reference to column IU or IVin cell IU1\n",
         "A11 label next\n"},
        {"column IV", worksheet({label(255, 0, "'x"), next}), "Error: reference to column IU or IVin cell IV1\n",
         "A11 label next\n"},
        {"row 0xFFFE is the last row", worksheet({number(253, 0xFFFE, 1)}), "No errors.", "IT65535 number 1.\n"},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(CellsOutsideTheVemraSheetAreRefusedWithTheirName, LotusImport, ::testing::ValuesIn(cases_cells_outside_the_vemra_sheet_are_refused_with_their_name()), test_support::case_name{});

std::vector<lotus_case> cases_text_fields_without_their_nul() {
    // The record's length bounds the text and a NUL may end it sooner. The prefix is not part of
    // the Vemra text, so a label holding just "^" becomes an empty label, listed with nothing
    // after "label ".
    std::vector<lotus_case> cases = {
        {"a label without NUL runs to its record end",
         worksheet({record(lotus::record_label, [] { bytes b = lotus_cell_start(0, 0, 0xFF); put_text(b, "'abc"); return b; }())}),
         "No errors.", "A1 label abc\n"},
        {"a label ends at its first NUL",
         worksheet({record(lotus::record_label, [] { bytes b = lotus_cell_start(0, 0, 0xFF); put_text(b, "'ab"); b.push_back(0); put_text(b, "cd"); b.push_back(0); return b; }())}),
         "No errors.", "A1 label ab\n"},
        {"a label of nothing but its prefix", worksheet({label(0, 0, "^")}), "No errors.", "A1 label \n"},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(TextFieldsWithoutTheirNul, LotusImport, ::testing::ValuesIn(cases_text_fields_without_their_nul()), test_support::case_name{});

TEST(LotusDamage, NamesWithoutTheirNul) {
    // A name of 16 characters without NUL keeps 15; an empty name is ignored.
    bytes full_name = lotus_name_body("", 1, 0, 1, 0);
    // Overwrites all 16 bytes of the name field with A to P, leaving no NUL in it. The P is the
    // character that gets dropped when 15 are kept.
    for (int i = 0; i < 16; ++i) full_name[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i);
    const import_result r = import(worksheet({record(lotus::record_name, full_name),
                                              record(lotus::record_name, lotus_name_body("", 2, 0, 2, 0))}));
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    EXPECT_EQ(r.log, "No errors.");
    const bytes block = vemra_section(r.out, vemra::p_range_names, vemra::p_tag);
    ASSERT_EQ(formats::load_le16(block.data()), 16);  // "All" and one name
    // The block opens with a two-byte size word, here 16 for two entries of 8 bytes, so the names
    // start at byte 18.
    const std::string names(block.begin() + 18, block.end());
    // Names follow each other without separators; the high bit on a last letter marks where one
    // ends. The imported name comes before "All", a NUL closes the block, and the empty name has
    // left neither an entry nor a letter.
    EXPECT_EQ(names, std::string("ABCDEFGHIJKLMN") + static_cast<char>('O' | 0x80) + "Al" + static_cast<char>('l' | 0x80) +
                         std::string(1, '\0'));
}

TEST(LotusDamage, TextsLongerThanEveryBufferAreCutToFit) {
    // A label record of the greatest length: its text is cut so that the
    // cell record's length word still holds it.
    bytes body = lotus_cell_start(0, 0, 0xFF);
    body.push_back('\'');
    // The body reaches 65,535 bytes, the most a length word can express: five of position, the
    // prefix and 65,529 of text.
    body.resize(0xFFFF, 'x');
    const import_result r = import(worksheet({record(lotus::record_label, body)}));
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    EXPECT_EQ(r.log, "No errors.");
    std::uint16_t p3 = 0;
    ASSERT_TRUE(vemra::get_pointer(r.out, vemra::p_cell_list, p3));
    // The first cell record starts seven bytes into the list. Its length word must come out at the
    // greatest value it can hold; a text one byte too long would wrap it to a small number and put
    // the list walk out of step.
    EXPECT_EQ(formats::load_le16(&r.out[p3 + 32u + 7u]), 0xFFFF);
}

std::vector<lotus_case> cases_untranslatable_byte_code_becomes_the_cannot_convert_label() {
    const std::string cannot = "CANNOT CONVERT cell A1\n";
    const std::string label_cell = "A1 label CANNOT CONVERT\n";
    // Encodes a reference operand from the raw column and row words, in the argument order column,
    // row.
    auto cell = [](std::uint16_t c, std::uint16_t r) {
        bytes b;
        code_cell(b, c, r);
        return b;
    };
    auto cat = [](std::initializer_list<bytes> parts) {
        bytes all;
        for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Despite its name this refers to the cell right of the formula, as the column word is
    // relative with offset 1. It serves as a valid operand, so that what follows it in a case is
    // the sole reason for the failure.
    const bytes a1 = cell(0x8001, 0x8000);
    // The cases cover code that isn't closed within its record, stack faults and constructs
    // without a translation. All must end alike: the formula becomes one label, the cell is named
    // in the log, and the run still converts. An add after one operand underflows; an end opcode
    // after two operands leaves one too many.
    std::vector<lotus_case> cases = {
        {"code running past its record", worksheet({formula(0, 0, cat({a1, {lotus::op_parentheses}}))}), cannot, label_cell},
        {"an operand past its record", worksheet({formula(0, 0, {lotus::op_number, 0, 0, 0})}), cannot, label_cell},
        {"a count byte past the end", worksheet({formula(0, 0, cat({a1, {lotus::fn_sum}}))}), cannot, label_cell},
        {"argument count 0", worksheet({formula(0, 0, cat({a1, {lotus::fn_sum, 0, lotus::op_end}}))}), cannot, label_cell},
        {"argument count 0 on an empty stack", worksheet({formula(0, 0, {lotus::fn_sum, 0, lotus::op_end})}), cannot, label_cell},
        {"argument count 255", worksheet({formula(0, 0, cat({a1, a1, {lotus::fn_max, 255, lotus::op_end}}))}), cannot, label_cell},
        {"stack underflow", worksheet({formula(0, 0, cat({a1, {lotus::op_add, lotus::op_end}}))}), cannot, label_cell},
        {"underflow of a unary operator", worksheet({formula(0, 0, {lotus::op_negate, lotus::op_end})}), cannot, label_cell},
        {"nothing at the end opcode", worksheet({formula(0, 0, {lotus::op_end})}), cannot, label_cell},
        {"leftover operands", worksheet({formula(0, 0, cat({a1, a1, {lotus::op_end}}))}), cannot, label_cell},
        {"a string constant", worksheet({formula(0, 0, {lotus::op_string, 'a', 0, lotus::op_end})}), cannot, label_cell},
        {"a cell where NPV needs a range", worksheet({formula(0, 0, cat({a1, a1, {lotus::fn_npv, lotus::op_end}}))}), cannot, label_cell},
        {"a cell where INDEX needs a range",
         worksheet({formula(0, 0, cat({a1, a1, a1, {lotus::fn_index, lotus::op_end}}))}), cannot, label_cell},
    };
    // Each opcode stands between a valid operand and an end opcode, so code and stack are in order
    // if the opcode is taken as doing nothing. The hex in the description tells the cases apart.
    for (std::uint8_t op : std::initializer_list<std::uint8_t>{0x07, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x40, 0x4F,
                                                            0x5B, 0x61, 0x63, 0x80, 0xFF})
        cases.push_back({"an opcode in no row " + to_hex(bytes{op}), worksheet({formula(0, 0, cat({a1, {op, lotus::op_end}}))}),
                         cannot, label_cell});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(UntranslatableByteCodeBecomesTheCannotConvertLabel, LotusImport, ::testing::ValuesIn(cases_untranslatable_byte_code_becomes_the_cannot_convert_label()), test_support::case_name{});

TEST(LotusDamage, FormulasBeyondTheTranslationBuffersEndTheConversion) {
    bytes deep;  // A1 inside 200 pairs of parentheses: more than 512 bytes of text
    code_cell(deep, 0x8000, 0x8000);
    // Each opcode wraps the operand on top of the stack, so the depth stays at one and it is the
    // length of the translated text that goes over the limit.
    for (int i = 0; i < 200; ++i) deep.push_back(lotus::op_parentheses);
    deep.push_back(lotus::op_end);
    bytes wide;  // 257 operands on the stack at once
    for (int i = 0; i < 257; ++i) code_integer(wide, 1);
    // 256 additions reduce 257 operands to one, so the code is balanced and would translate if the
    // stack were deep enough. The failure comes from the depth alone.
    for (int i = 0; i < 256; ++i) wide.push_back(lotus::op_add);
    wide.push_back(lotus::op_end);
    for (const bytes& code : {deep, wide}) {
        // The label is a good cell read before the failure. Unlike untranslatable code, which
        // costs one cell, this ends the whole run, and the log consists of the fatal message.
        const import_result r = import(worksheet({label(0, 0, "'before"), formula(0, 1, code)}));
        EXPECT_EQ(r.outcome, formats::run_reason::formula_stack_overflow);
        EXPECT_EQ(r.log, "Overflow in Formula Stack . . . Fatal Error");
    }
    // Nesting within the buffers converts: 100 pairs of parentheses.
    bytes nested;
    code_cell(nested, 0x8000, 0x8000);
    for (int i = 0; i < 100; ++i) nested.push_back(lotus::op_parentheses);
    nested.push_back(lotus::op_end);
    const import_result ok = import(worksheet({formula(1, 0, nested)}));
    ASSERT_EQ(ok.outcome, formats::run_reason::converted);
    EXPECT_EQ(ok.log, "No errors.");
}

std::vector<lotus_case> cases_relative_address_words() {
    // Builds a sheet of one formula that is a single reference, with raw address words and the
    // formula's own position counted from 0, so each case shows how one pair of words resolves.
    auto one_reference = [](std::uint16_t column_word, std::uint16_t row_word, std::uint16_t own_column,
                            std::uint16_t own_row) {
        bytes c;
        code_cell(c, column_word, row_word);
        c.push_back(lotus::op_end);
        return worksheet({formula(own_column, own_row, c)});
    };
    // A set bit 15 makes a word relative, with an offset that may be negative. In the expected
    // stream 80 is followed by the row, low byte first, and the column, both from 1. Offset 8191
    // from row index 0 gives row 8192, 0x2000, shown as 00 20; offset -1 wraps to index 8191 and
    // gives the same row. A column that can't be expressed clears the row as well, but the formula
    // stays a formula.
    std::vector<lotus_case> cases = {
        // Bit 14 plays no part: 0xC001 from C1 is one column right, 0xC000 the own row.
        {"bit 14 set", one_reference(0xC001, 0xC000, 2, 0), "No errors.", "C1 formula 80 01 00 04 00 00\n"},
        // 0x9FFF is 8191 rows down, in the 8192 rows relative rows wrap in.
        {"the largest row offset", one_reference(0x8000, 0x9FFF, 0, 0), "No errors.", "A1 formula 80 00 20 01 00 00\n"},
        // 0xBFFF is one row up: from row 1 it is row 8192 of the wrapped space.
        {"one row up from the first row", one_reference(0x8000, 0xBFFF, 0, 0), "No errors.", "A1 formula 80 00 20 01 00 00\n"},
        // One column left of column A is no column: logged, the reference cleared.
        {"one column left of A", one_reference(0xBFFF, 0x8000, 0, 0),
         "Error: reference to column IU or IVin cell A1\n", "A1 formula 80 00 00 00 00 00\n"},
        {"an absolute column word 0x7FFF", one_reference(0x7FFF, 0x0000, 0, 0),
         "Error: reference to column IU or IVin cell A1\n", "A1 formula 80 00 00 00 00 00\n"},
        {"absolute column IV", one_reference(0x00FF, 0x0000, 0, 0),
         "Error: reference to column IU or IVin cell A1\n", "A1 formula 80 00 00 00 00 00\n"},
    };
    return cases;
}
INSTANTIATE_TEST_SUITE_P(RelativeAddressWords, LotusImport, ::testing::ValuesIn(cases_relative_address_words()), test_support::case_name{});

TEST(LotusDamage, NanAndInfinity) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Number cells: the error values ERR (an infinity) and NA (a NaN) become
    // formula cells of their function, nothing logged.
    for (double v : {nan, inf, -inf}) {
        const import_result r = import(worksheet({number(0, 0, v)}));
        ASSERT_EQ(r.outcome, formats::run_reason::converted);
        EXPECT_EQ(r.log, "No errors.");
        // v != v holds for a NaN and for no other value, so it selects the NA stream, while both
        // infinities share the ERR stream: the sign is not kept.
        EXPECT_EQ(vemra_cells(r.out), v != v ? "A1 formula a0 02 00\n" : "A1 formula a0 03 00\n");
    }
    // A formula's cached value is carried as its eight bytes, whatever they are.
    bytes code;
    code_cell(code, 0x8001, 0x8000);
    code.push_back(lotus::op_end);
    bytes w;
    lotus_bof(w);
    // Puts the NaN in as the cached result of an otherwise ordinary formula. It must not be turned
    // into an error function as it would be in a number cell.
    lotus_formula(w, 0, 0, code, nan, 0xFF, false);
    lotus_eof(w);
    const import_result r = import(w);
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    std::uint16_t p3 = 0;
    ASSERT_TRUE(vemra::get_pointer(r.out, vemra::p_cell_list, p3));
    // Finds the value inside the first cell record: list start, the 32 that pointers count from,
    // the seven bytes that open the list, then the value's place in a formula record.
    const std::size_t value = p3 + 32u + 7u + vemra::formula_value_offset;
    EXPECT_EQ(to_hex(bytes(r.out.begin() + static_cast<std::ptrdiff_t>(value),
                           r.out.begin() + static_cast<std::ptrdiff_t>(value + 8))),
              "00 00 00 00 00 00 f8 7f");
}

// Fixture of a finding of the Lotus round trip: the number text of a value
// next to the largest double rounds past it, and the exporter brings it back
// as the largest double of its sign, not as infinity.
TEST(LotusDamage, TheLargestDoublesComeBackFinite) {
    const double largest = std::numeric_limits<double>::max();
    // The nearest double below the largest has the same 15 digits, so both are written as
    // 1.79769313486232e+308. That text is slightly above the largest double,
    // 1.7976931348623157e+308, and plain conversion would read it as infinity.
    const double below = std::nextafter(largest, 0.0);
    const import_result r = import(worksheet({number(0, 0, largest), number(0, 1, -largest), number(0, 2, below),
                                              number(0, 3, -below)}));
    ASSERT_EQ(r.outcome, formats::run_reason::converted);
    EXPECT_EQ(r.log, "No errors.");
    EXPECT_EQ(vemra_cells(r.out), "A1 number 1.79769313486232e+308\nA2 number -1.79769313486232e+308\n"
                                  "A3 number 1.79769313486232e+308\nA4 number -1.79769313486232e+308\n");
    const export_result back = export_sheet(r.out);
    ASSERT_TRUE(back.converted);
    EXPECT_EQ(back.log, "");
    EXPECT_EQ(lotus_cells(back.out), "A1 number 1.79769313486232e+308\nA2 number -1.79769313486232e+308\n"
                                     "A3 number 1.79769313486232e+308\nA4 number -1.79769313486232e+308\n");
    // Steps from record to record by four header bytes plus the length word. The loop condition
    // guarantees a readable header; the bodies are whole because export_sheet has checked the
    // framing.
    for (std::size_t pos = 0; pos + 4 <= back.out.size(); pos += 4 + formats::load_le16(&back.out[pos + 2])) {
        if (formats::load_le16(&back.out[pos]) == lotus::record_number) {
            // Compares the stored double itself, as the 15-digit listing above can't tell the two
            // values apart. The neighbouring value also comes back as the largest, so four equal
            // magnitudes are expected.
            EXPECT_EQ(std::fabs(formats::load_le_double(&back.out[pos + 4 + 5])), largest);
        }
    }
}

// ---- Vemra input to the exporter and the Pryne exporter ----

// A small Vemra sheet with every section filled: footer, header, texts 6 and
// 7, a name, a label, a number and a formula.
bytes vemra_sample() {
    // Later tests count on these exact texts: the NULs of "foot", "six" and "abc" are overwritten
    // at fixed distances from their starts, and the first cell must be the label in A1. Changing a
    // text's length or the order of the cells means changing those offsets too. The cell builders
    // take the row first, then the column, both from 1.
    vemra_sheet sheet;
    sheet.texts[5] = "six";
    sheet.texts[6] = "seven";
    sheet.texts[8] = "foot";
    sheet.texts[9] = "head";
    sheet.names.push_back({"TOTAL", 1, 5, 2, 2});
    append(sheet.cells, vemra_label(1, 1, "abc"));
    append(sheet.cells, vemra_number(2, 1, "12"));
    bytes stream;
    fuzz_seeds::vemra_reference(stream, 1, 1);
    stream.push_back(0);
    append(sheet.cells, vemra_formula(3, 1, stream));
    return build_vemra(sheet);
}

// Returns the raw pointer word, which counts from byte 32; add 32 to get a place in the file.
std::uint16_t pointer(const bytes& f, std::size_t k) { return formats::load_le16(&f[vemra::pointer_offset(k)]); }
void set_pointer(bytes& f, std::size_t k, std::uint32_t v) {
    // Values are cut to 16 bits, so sums passed in must stay below 65,536 to mean what they say.
    formats::store_le16(&f[vemra::pointer_offset(k)], static_cast<std::uint16_t>(v));
}
// Steps over the 32 that pointers count from and the seven bytes that open the list, to the length
// word of the first cell.
std::size_t first_vemra_cell(const bytes& f) { return pointer(f, vemra::p_cell_list) + 32u + 7u; }

struct vemra_case {
    const char* what;
    bytes input;
    std::string export_log;  // the exporter's messages
    int pryne_status;        // the Pryne exporter's exit code
};

std::vector<vemra_case> vemra_cases() {
    const bytes v = vemra_sample();
    const std::size_t cell = first_vemra_cell(v);
    // Applies one change to a fresh copy of the sample, so the cases don't affect each other and
    // each holds a single kind of damage.
    auto with = [&](auto change) {
        bytes f = v;
        change(f);
        return f;
    };
    const std::string order = "\nError: section pointer out of order";
    const std::string end = "\nError: unexpected end of file";
    const std::string framing = "\nFatal error in framing label\nin cell A1\n";
    // Both exporters get the same inputs but look at different things, so one may pass what the
    // other reports. Swapped footer and header pointers are logged by the Lotus exporter while the
    // Pryne exporter succeeds; a P7 past the end is refused by the Pryne exporter while the Lotus
    // exporter logs nothing. The value 0xFF00 lies far behind the end of this small file.
    std::vector<vemra_case> cases = {
        {"the sample as built", v, "", morlet::exit_success},
        {"P3 past the end", with([](bytes& f) { set_pointer(f, 3, 0xFF00); }), end, morlet::exit_damaged_input},
        {"P7 past the end", with([](bytes& f) { set_pointer(f, 7, 0xFF00); }), "", morlet::exit_damaged_input},
        {"header pointer past the end", with([](bytes& f) { set_pointer(f, 10, 0xFF00); }), order + end,
         morlet::exit_success},
        {"footer and header pointers swapped",
         with([](bytes& f) { const auto a = pointer(f, 10); set_pointer(f, 10, pointer(f, 11)); set_pointer(f, 11, a); }),
         order, morlet::exit_success},
        {"header pointer equal to the footer pointer", with([](bytes& f) { set_pointer(f, 10, pointer(f, 11)); }), order,
         morlet::exit_success},
        {"name pointer equal to the header pointer", with([](bytes& f) { set_pointer(f, 9, pointer(f, 10)); }), order,
         morlet::exit_success},
        {"cell list pointer equal to table 4's", with([](bytes& f) { set_pointer(f, 3, pointer(f, 4)); }), end,
         morlet::exit_damaged_input},
        {"a footer text without its NUL", with([](bytes& f) { f[pointer(f, 11) + 32u + 4] = 'x'; }), order,
         morlet::exit_success},
        {"a name block of negative size", with([](bytes& f) { set_pointer(f, 8, pointer(f, 9)); }), "",
         morlet::exit_success},
        {"a range table of 12 bytes", with([](bytes& f) { set_pointer(f, 6, pointer(f, 7) + 12); }), "",
         morlet::exit_success},
        {"a cell record running past the end", with([&](bytes& f) { formats::store_le16(&f[cell], 0xFFF0); }), end,
         morlet::exit_damaged_input},
        {"a cell record length far past the end", with([&](bytes& f) { formats::store_le16(&f[cell], 65000); }), end,
         morlet::exit_damaged_input},
        {"a label text without NUL in its record", with([&](bytes& f) { f[cell + 9] = 'x'; }), framing,
         morlet::exit_damaged_input},
        {"the file cut inside the fixed area", with([](bytes& f) { f.resize(600); }), end, morlet::exit_damaged_input},
        {"the file cut inside a cell record", with([&](bytes& f) { f.resize(cell + 5); }), end,
         morlet::exit_damaged_input},
        {"the file cut inside a number record", with([&](bytes& f) { f.resize(cell + 20); }), end,
         morlet::exit_damaged_input},
    };
    // Lengths too small for the sample's label get the same treatment throughout. Zero is left out
    // because it ends the list instead of damaging it, which
    // SectionsTheExporterDoesNotCheckAreReadAsTheyStand covers.
    for (std::uint16_t L = 1; L <= 8; ++L)
        cases.push_back({"a first cell record of length 1 to 8", with([&](bytes& f) { formats::store_le16(&f[cell], L); }),
                         framing, morlet::exit_damaged_input});
    return cases;
}

TEST(VemraDamage, TheExporterEndsEveryDamagedSheetWithAWholeWorksheet) {
    for (const vemra_case& k : vemra_cases()) {
        SCOPED_TRACE(k.what);
        const export_result r = export_sheet(k.input);
        // Damage is reported in the log and does not stop the conversion, so every case must
        // convert; the worksheet itself is checked inside export_sheet.
        ASSERT_TRUE(r.converted);
        EXPECT_EQ(r.log, k.export_log);
    }
}

TEST(VemraDamage, ThePryneExporterRefusesWhatItCannotFollow) {
    for (const vemra_case& k : vemra_cases()) {
        SCOPED_TRACE(k.what);
        bytes out;
        EXPECT_EQ(to_pryne(k.input, out), k.pryne_status);
    }
    bytes out;
    bytes other = vemra_sample();
    other[3] = 'X';
    EXPECT_EQ(to_pryne(other, out), morlet::exit_not_vemra);
    EXPECT_EQ(export_sheet(other).out.size(), 0u);
    bytes huge = vemra_sample();
    // The sample padded with zeros to 65,536 bytes. Signature and sections are still in order, so
    // the length is the one reason for the refusal.
    huge.resize(65536);
    EXPECT_EQ(to_pryne(huge, out), morlet::exit_input_too_long);
}

TEST(VemraDamage, SectionsTheExporterDoesNotCheckAreReadAsTheyStand) {
    // Text 6 whose section holds no NUL runs on into text 7; a first cell
    // length of 0 is the end of the list.
    bytes v = vemra_sample();
    // Overwrites the NUL right after "six". Reading text 6 then goes on through "seven" to the NUL
    // of text 7, which gives "sixxseven".
    v[pointer(v, 14) + 32u + 3] = 'x';
    bytes out;
    ASSERT_EQ(to_pryne(v, out), morlet::exit_success);
    const std::size_t s9 = formats::load_be16(&out[pryne::section_slot_offset(pryne::text_6_slot)]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[s9])), "sixxseven");
    bytes empty = vemra_sample();
    formats::store_le16(&empty[first_vemra_cell(empty)], 0);
    ASSERT_EQ(to_pryne(empty, out), morlet::exit_success);
    // With no cells, nothing but the seven-byte end record lies between the place of the first
    // cell and the closing byte.
    EXPECT_EQ(pryne::section_offset(out, pryne::first_cell_slot) + 7, pryne::section_offset(out, pryne::closing_byte_slot));
    const export_result r = export_sheet(empty);
    EXPECT_EQ(r.log, "");
}

TEST(VemraDamage, RangeTablesOfOddLengthCountWholeEntriesOnly) {
    // Range table 1 ends where table 2 begins; bytes past its last whole
    // entry are no entry. The Pryne table keeps every whole entry but the
    // last, then its own whole-sheet entry. Table 1 here holds five entries
    // and is cut short; what is cut off starts table 2.
    vemra_sheet sheet;
    for (std::uint16_t k = 1; k <= 4; ++k)
        append(sheet.range_tables[0], bytes{static_cast<std::uint8_t>(k), 0, 1, static_cast<std::uint8_t>(k), 0, 2, 3, 0});
    append(sheet.cells, vemra_label(1, 1, "abc"));
    const bytes sample = build_vemra(sheet);
    for (std::size_t whole : {1u, 2u, 3u}) {
        for (std::size_t stray : {0u, 1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(whole) + " entries and " + std::to_string(stray) + " bytes");
            bytes v = sample;
            // Table 1 runs from pointer 7 to pointer 6, so moving pointer 6 sets its length. With
            // 2 entries and 3 stray bytes it is 19 bytes long, of which 16 count.
            set_pointer(v, 6, static_cast<std::uint32_t>(pointer(v, 7) + whole * 8 + stray));
            bytes out;
            ASSERT_EQ(to_pryne(v, out), morlet::exit_success);
            const std::size_t table = pryne::section_offset(out, pryne::range_table_slot(1));
            const std::size_t next = pryne::section_offset(out, pryne::range_table_slot(2));
            // The last whole entry is replaced by the whole-sheet entry, so the count stays the
            // same: from 2 entries, 1 is kept and 1 added. The stray bytes must not change it.
            EXPECT_EQ(next - table, whole * pryne::range_entry_size);
            EXPECT_EQ(export_sheet(v).log, "");
        }
    }
}

TEST(VemraDamage, CellsOutsideTheLotusSheetAreSkippedWithTheirName) {
    struct position_case {
        std::uint16_t row;
        std::uint8_t column;
        std::string log;
    };
    // Row 0 gives the same message as a row above 2048. In the last case row and column are both
    // outside, and the expected log has the row message alone, so the row is judged first. Column
    // 0 has no letter and is named "?".
    const std::vector<position_case> cases = {
        {1, 0, "\nError: reference to column 0\nin cell ?1\n"},
        {0, 1, "\nError: reference to row greater than 2048\nin cell A0\n"},
        {2049, 2, "\nError: reference to row greater than 2048\nin cell B2049\n"},
        {0xFFFF, 255, "\nError: reference to row greater than 2048\nin cell IU65535\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.log);
        vemra_sheet sheet;
        append(sheet.cells, vemra_label(k.row, k.column, "skipped"));
        // A cell well inside the sheet after the skipped one, to show that the walk of the list
        // continues.
        append(sheet.cells, vemra_number(3, 3, "7"));
        const export_result r = export_sheet(build_vemra(sheet));
        EXPECT_EQ(r.log, k.log);
        EXPECT_EQ(lotus_cells(r.out), "C3 number 7\n");
    }
}

TEST(VemraDamage, TextsLongerThanTheExportersBuffers) {
    vemra_sheet sheet;
    append(sheet.cells, vemra_label(1, 1, std::string(1000, 'x')));
    append(sheet.cells, vemra_number(2, 1, "1" + std::string(60, '0')));  // 61 digits: the first 49 are taken
    bytes stream;
    // A number of 60 digits inside a formula is not shortened as in a number cell: the whole
    // formula fails and becomes the CANNOT CONVERT label.
    fuzz_seeds::vemra_number_token(stream, std::string(60, '1'));
    stream.push_back(0);
    append(sheet.cells, vemra_formula(3, 1, stream));
    sheet.texts[9] = std::string(400, 'h');  // the header, cut to 240 characters
    const export_result r = export_sheet(build_vemra(sheet));
    // The shortened label and the failed formula are logged; the number cut to 49 digits and the
    // header cut to 240 characters leave no message.
    EXPECT_EQ(r.log, "\nWarning: label truncated\nin cell A1\n\nError: formula decoding failed\nin cell A3\n");
    EXPECT_EQ(lotus_cells(r.out), "A1 label '" + std::string(240, 'x') + "\nA2 number 1e+48\nA3 label 'CANNOT CONVERT\n");
    std::string header;
    for (std::size_t pos = 0; pos + 4 <= r.out.size(); pos += 4 + formats::load_le16(&r.out[pos + 2])) {
        if (formats::load_le16(&r.out[pos]) == lotus::record_header)
            header = reinterpret_cast<const char*>(&r.out[pos + 4]);
    }
    EXPECT_EQ(header, std::string(240, 'h'));
}

TEST(VemraDamage, NamesBeyondTheNameRecords) {
    // W claims 4,095 entries in a block of one: the bytes beyond the block
    // count as 0, and the name records stop after 73.
    bytes v = vemra_sample();
    // The block's first word is its size in bytes: 0x7FF8 is 32,760, or 4,095 entries of 8.
    formats::store_le16(&v[pointer(v, vemra::p_range_names) + 32u], 0x7FF8);
    const export_result r = export_sheet(v);
    EXPECT_EQ(r.log, "Warning: range names overflow, some range names not converted");
    std::size_t names = 0;
    for (std::size_t pos = 0; pos + 4 <= r.out.size(); pos += 4 + formats::load_le16(&r.out[pos + 2]))
        if (formats::load_le16(&r.out[pos]) == lotus::record_name) ++names;
    EXPECT_EQ(names, 73u);
}

// ---- Pryne input to the Pryne importer ----

bytes pryne_sample() {
    // The counterpart of vemra_sample, with the same dependence on its layout: the first cell must
    // be the label abc in A1, whose NUL a test overwrites nine bytes into the record. The formula
    // in A3 refers to A1, its row written high byte first.
    pryne_builder b = make_pryne_sheet();
    pryne_set_text(b, 6, "six");
    pryne_set_text(b, 7, "seven");
    pryne_add_range(b, 1, {1, 1, 2, 2, 3});
    pryne_add_label(b, 1, 1, "abc");
    pryne_add_number(b, 2, 1, "12");
    pryne_add_formula(b, 3, 1, {0x80, 0x00, 0x01, 0x01, 0x00});
    return pryne_file_bytes(b);
}

// Section words here are stored high byte first and count from the start of the file, so unlike a
// Vemra pointer the result can index the bytes directly.
std::size_t slot(const bytes& f, unsigned k) { return formats::load_be16(&f[pryne::section_slot_offset(k)]); }
void set_slot(bytes& f, unsigned k, std::size_t v) {
    formats::store_be16(&f[pryne::section_slot_offset(k)], static_cast<std::uint16_t>(v));
}

TEST(PryneDamage, OffsetsAndLengthsOutsideTheBytesRead) {
    const bytes p = pryne_sample();
    const std::size_t cell = slot(p, pryne::first_cell_slot);
    auto with = [&](auto change) {
        bytes f = p;
        change(f);
        return f;
    };
    struct pryne_case {
        std::string what;
        bytes input;
        int status;
    };
    // Each case but the first must be refused, with the code telling what was noticed: wrong
    // identification, excessive length or damage. An input too short to hold the identification
    // counts as not being a Pryne file, not as a damaged one.
    std::vector<pryne_case> cases = {
        {"the sample as built", p, dravin::exit_success},
        {"S8 before S9", with([](bytes& f) { const auto a = slot(f, 8); set_slot(f, 8, slot(f, 9)); set_slot(f, 9, a); }),
         dravin::exit_damaged_input},
        {"a cell record past the end", with([&](bytes& f) { formats::store_be16(&f[cell], 200); }),
         dravin::exit_damaged_input},
        {"a label text without NUL", with([&](bytes& f) { f[cell + 9] = 'x'; }), dravin::exit_damaged_input},
        {"the file cut inside the settings", with([](bytes& f) { f.resize(150); }), dravin::exit_damaged_input},
        {"the file cut inside a cell record", with([&](bytes& f) { f.resize(cell + 4); }), dravin::exit_damaged_input},
        {"another identification", with([](bytes& f) { f[5] = 'x'; }), dravin::exit_not_pryne},
        {"65,536 bytes", with([](bytes& f) { f.resize(65536); }), dravin::exit_input_too_long},
        {"fewer bytes than the identification", bytes(p.begin(), p.begin() + 10), dravin::exit_not_pryne},
        // A finding: 194 bytes, the sections pointing at zero bytes inside the
        // settings, were converted (exit 0, with margins and widths made up
        // of what was never read) though the file ends inside its fixed head.
        {"a file that ends inside its fixed head, its sections inside what was read", with([](bytes& f) {
             f.resize(pryne::head_size - 2);
             // Every section at one run of zeros: an empty text, empty
             // tables, and a start record followed by the length 0 that
             // ends the cell list.
             const std::size_t at = 128;
             // The run of zeros has to be long enough for the start record and the two-byte length
             // after it. It is written before the section words are set, and with all sections
             // readable the short head is the sole ground left for refusal.
             std::fill_n(f.begin() + at, pryne::list_record_size + 2, 0);
             for (unsigned k = 4; k <= 9; ++k) set_slot(f, k, at);
         }),
         dravin::exit_damaged_input},
        {"a file one byte short of its fixed head", with([](bytes& f) { f.resize(pryne::head_size - 1); }),
         dravin::exit_damaged_input},
    };
    // S1, S2 and S3 are left out on purpose: the build doesn't follow them, and
    // SectionsReadAsTheyStand expects a success with S1 pointing past the end.
    for (unsigned k = 4; k <= 9; ++k)
        cases.push_back({"S" + std::to_string(k) + " past the end", with([&](bytes& f) { set_slot(f, k, 0xFF00); }),
                         dravin::exit_damaged_input});
    for (std::uint16_t L = 1; L <= 8; ++L)
        cases.push_back({"a first cell record of length " + std::to_string(L),
                         with([&](bytes& f) { formats::store_be16(&f[cell], L); }), dravin::exit_damaged_input});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        bytes out;
        EXPECT_EQ(to_vemra(k.input, out), k.status);
    }
}

TEST(PryneDamage, SectionsReadAsTheyStand) {
    // Offsets the build does not follow (S1, S2, S3) and sections of other
    // lengths than their kind: the Vemra file is built whole all the same.
    const bytes p = pryne_sample();
    auto with = [&](auto change) {
        bytes f = p;
        change(f);
        return f;
    };
    for (const bytes& input : {with([](bytes& f) { set_slot(f, 1, 0xFF00); }), with([](bytes& f) { set_slot(f, 3, slot(f, 4)); }),
                               with([](bytes& f) { set_slot(f, 8, slot(f, 9)); }),     // text 6 empty: text 7 read
                               with([](bytes& f) { set_slot(f, 6, slot(f, 7)); }),     // table 1 empty
                               with([](bytes& f) { set_slot(f, 6, slot(f, 7) + 12); }),  // table 1 of 12 bytes
                               with([](bytes& f) { formats::store_be16(&f[slot(f, 3)], 0); })}) {
        bytes out;
        EXPECT_EQ(to_vemra(input, out), dravin::exit_success);
    }
}

TEST(PryneDamage, RangeTablesOfOddLengthAndAnEmptyCellList) {
    const bytes p = pryne_sample();
    // Table 1 of one whole entry and 0 to 7 stray bytes: one entry in the
    // Vemra table before the template's whole-sheet entry.
    for (std::size_t stray = 0; stray < 8; ++stray) {
        SCOPED_TRACE(stray);
        bytes f = p;
        // Table 1 starts at S7 and ends at S6. With 7 stray bytes it is 15 long, still one whole
        // entry.
        set_slot(f, 6, slot(f, 7) + 8 + stray);
        bytes out;
        ASSERT_EQ(to_vemra(f, out), dravin::exit_success);
        // One entry comes from the input and one from the template. In this direction the last
        // whole entry is kept, whereas the Pryne exporter replaces it.
        EXPECT_EQ(pointer(out, 6) - pointer(out, 7), 2 * vemra::range_attribute_entry_size);
    }
    // A first cell record of length 0 ends the list: no cells at all.
    bytes f = p;
    formats::store_be16(&f[slot(f, pryne::first_cell_slot)], 0);
    bytes out;
    ASSERT_EQ(to_vemra(f, out), dravin::exit_success);
    EXPECT_EQ(vemra_cells(out), "");
}

// Fixture of a finding: a record length far past the input made the build
// open a gap first and report an oversized output.
TEST(PryneDamage, RecordLengthsPastTheInput) {
    bytes p;
    {
        // A sheet with a single label, so that no later cells follow which an overlong first
        // record could swallow while staying inside the file.
        pryne_builder b = make_pryne_sheet();
        pryne_add_label(b, 1, 1, "abc");
        p = pryne_file_bytes(b);
    }
    const std::size_t cell = slot(p, pryne::first_cell_slot);
    // From a length just past the record's own to the greatest a word can hold. All must give the
    // damaged-input code, not a complaint about the size of the output.
    for (std::uint16_t L : std::initializer_list<std::uint16_t>{20, 1000, 64000, 65000, 65535}) {
        SCOPED_TRACE(L);
        bytes f = p;
        formats::store_be16(&f[cell], L);
        bytes out;
        EXPECT_EQ(to_vemra(f, out), dravin::exit_damaged_input);
    }
}

}  // namespace
