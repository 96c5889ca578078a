// Runs of cell records converted in pieces against the same input converted
// cell by cell: the output, the log and the reason must be the same, whether
// the pieces run one after another or on the worker threads, wherever a
// message, a refused cell, cells out of order or a record cut at a block end
// falls against the batches and their pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "conversion_fixture.hpp"
#include "files/cell_workers.hpp"
#include "tavik/record_intake.hpp"

namespace tavik_test {
namespace {

namespace lotus = formats::lotus;
using namespace test_support;

// One of every kind of cell, by turns: numbers, integers, labels of varied
// lengths and formulas.
void put_cell(bytes& records, std::uint16_t column, std::uint16_t row, std::size_t k) {
    switch (k % 5) {
        case 0: lotus_number(records, column, row, static_cast<double>(k) / 7.0); break;
        case 1: lotus_integer(records, column, row, static_cast<std::int16_t>(k)); break;
        case 2: lotus_label(records, column, row, "'" + std::string(k % 41, static_cast<char>('a' + k % 26))); break;
        case 3: {
            lotus_code code;
            code_cell(code, lotus::relative_word(0, column), lotus::relative_word(row, row));
            code_integer(code, 2);
            code_op(code, lotus::op_multiply);
            lotus_formula(records, column, row, code, 1.0);
            break;
        }
        default: lotus_number(records, column, row, 1e20 / static_cast<double>(k + 1)); break;
    }
}

// What is put in place of the cell at one position of the sheet.
enum class event {
    none,
    column_outside,   // a cell of column IU: logged and left out
    cannot_convert,   // a formula of an unknown code: logged, "CANNOT CONVERT" in its place
    out_of_order,     // a cell before the one written last: the run ends
    same_cell_again,  // the cell written last once more: the run ends
    error_values,     // an infinity and a NaN: formula cells, nothing logged
    short_record,     // a number record too short to hold its fields: skipped
    settings_record,  // a column width between two cells: the batch ends there
};

struct sheet_case {
    const char* name;
    std::size_t rows;
    std::uint16_t columns;
    event what;
    std::size_t at;       // the cell the event takes the place of
    std::size_t cut = 0;  // bytes of the input kept (0: all)
};

bytes make_sheet(const sheet_case& s) {
    bytes records;
    std::size_t k = 0;
    for (std::size_t row = 0; row < s.rows; ++row) {
        for (std::uint16_t column = 0; column < s.columns; ++column, ++k) {
            const auto r = static_cast<std::uint16_t>(row);
            if (k != s.at || s.what == event::none) {
                put_cell(records, column, r, k);
                continue;
            }
            switch (s.what) {
                case event::column_outside: lotus_number(records, 300, r, 1.5); break;
                case event::cannot_convert: {
                    lotus_code code;
                    code_op(code, 0x7F);
                    lotus_formula(records, column, r, code, 0.0);
                    break;
                }
                case event::out_of_order: lotus_number(records, 0, r, 2.0); put_cell(records, column, r, k); break;
                case event::same_cell_again:
                    put_cell(records, column, r, k);
                    lotus_integer(records, column, r, 7);
                    break;
                case event::error_values:
                    lotus_number(records, column, r, std::numeric_limits<double>::infinity());
                    break;
                case event::short_record: {
                    bytes body = lotus_cell_start(column, r, 0x02);
                    lotus_record(records, lotus::record_number, body);
                    break;
                }
                case event::settings_record:
                    lotus_colw1(records, column, 12);
                    put_cell(records, column, r, k);
                    break;
                case event::none: break;
            }
            if (s.what == event::error_values && column + 1 < s.columns) {
                lotus_number(records, ++column, r, std::numeric_limits<double>::quiet_NaN());
                ++k;
            }
        }
    }
    bytes w = sheet(records);
    if (s.cut != 0) w.resize(s.cut);
    return w;
}

// A runner that counts its batches, over another.
struct counted_runner {
    tavik::piece_runner inner;
    std::size_t batches = 0;
};
void run_counted(void* context, std::size_t pieces, void (*task)(void*, std::size_t), void* task_context) {
    auto& r = *static_cast<counted_runner*>(context);
    ++r.batches;
    r.inner.run(r.inner.context, pieces, task, task_context);
}

void run_on_pool(void* pool, std::size_t pieces, void (*task)(void*, std::size_t), void* context) {
    files::run_pieces(*static_cast<files::cell_workers*>(pool), pieces, task, context);
}

struct pieced {
    converted result;
    std::size_t batches = 0;
};

// `input` converted as convert() does, with the runs of cells of at least
// `least` bytes in `pieces` pieces through `inner`.
pieced convert_in_pieces(const bytes& input, std::size_t block, tavik::piece_runner inner, std::size_t pieces,
                         std::size_t least) {
    pieced r;
    counted_runner counted{inner};
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    c.runner.pieces = pieces;
    c.runner.least = least;
    c.runner.run = run_counted;
    c.runner.context = &counted;
    formats::byte_source in = formats::source_from_memory(input, block);
    formats::byte_sink out = formats::sink_to_memory(r.result.output);
    r.result.result = tavik::convert_stream(c, in, out);
    if (r.result.result == formats::run_reason::converted) tavik::log_end_of_run(c, formats::sink_finish(out));
    r.result.log = c.log;
    r.batches = counted.batches;
    return r;
}

// Every way of running the pieces a case is held to.
struct runner_case {
    const char* name;
    std::size_t pieces;
    std::size_t least;
    bool on_pool;
};
constexpr runner_case runners[] = {
    {"2 pieces in turn", 2, 0, false},
    {"7 pieces in turn", 7, 0, false},
    {"24 pieces in turn", 24, 1000, false},
    {"16 pieces on 3 workers", 16, 0, true},
    {"24 pieces on 5 workers, the program's least", 24, tavik::piece_runner{}.least, true},
};

void expect_as_cell_by_cell(const bytes& input, std::size_t block, const std::string& what,
                            bool expect_batches = true) {
    const converted serial = convert(input, "OUT.VMR", block);
    for (const runner_case& r : runners) {
        files::cell_workers pool;
        if (r.on_pool) files::start_cell_workers(pool, r.pieces == 16 ? 3 : 5);
        tavik::piece_runner inner;
        inner.run = r.on_pool ? run_on_pool : tavik::run_pieces_in_turn;
        inner.context = r.on_pool ? static_cast<void*>(&pool) : nullptr;
        const pieced p = convert_in_pieces(input, block, inner, r.pieces, r.least);
        SCOPED_TRACE(what + ", " + r.name);
        EXPECT_EQ(p.result.result, serial.result);
        EXPECT_EQ(p.result.log, serial.log);
        EXPECT_TRUE(p.result.output == serial.output) << "outputs differ: " << p.result.output.size() << " and "
                                                      << serial.output.size() << " bytes";
        if (expect_batches && r.least <= 1000) {
            EXPECT_GT(p.batches, 0u) << "no batch was made";
        }
    }
}

class CellPieces : public ::testing::TestWithParam<sheet_case> {};

TEST_P(CellPieces, ConvertAsCellByCell) {
    const sheet_case& s = GetParam();
    const bytes input = make_sheet(s);
    for (std::size_t block : {std::size_t{0}, std::size_t{65536}, std::size_t{4093}})
        expect_as_cell_by_cell(input, block, "block " + std::to_string(block));
}

// 600 x 60 cells is some 700 KB: batches of the file run's size, each cut
// into many pieces; the events stand at the start, in the middle and at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CellPieces,
    ::testing::Values(sheet_case{"plain", 600, 60, event::none, 0},
                      sheet_case{"column_outside_first", 600, 60, event::column_outside, 0},
                      sheet_case{"column_outside_middle", 600, 60, event::column_outside, 17000},
                      sheet_case{"column_outside_last", 600, 60, event::column_outside, 35999},
                      sheet_case{"cannot_convert_middle", 600, 60, event::cannot_convert, 20003},
                      sheet_case{"out_of_order_middle", 600, 60, event::out_of_order, 19001},
                      sheet_case{"same_cell_again_middle", 600, 60, event::same_cell_again, 25000},
                      sheet_case{"error_values_middle", 600, 60, event::error_values, 12000},
                      sheet_case{"short_record_middle", 600, 60, event::short_record, 9000},
                      sheet_case{"settings_record_middle", 600, 60, event::settings_record, 30000},
                      sheet_case{"cut_in_a_record", 600, 60, event::none, 0, 400001},
                      sheet_case{"cut_after_a_message", 600, 60, event::column_outside, 100, 300000},
                      sheet_case{"columns_past_the_sheet", 40, 256, event::none, 0}),
    [](const ::testing::TestParamInfo<sheet_case>& param) { return std::string(param.param.name); });

// The event at every few cells of a smaller sheet, so that it falls on the
// first and last cell of pieces, and of batches of every length.
TEST(CellPieces, EventsAtEveryPlace) {
    constexpr event events[] = {event::out_of_order, event::same_cell_again, event::column_outside,
                                event::cannot_convert, event::settings_record};
    for (event e : events) {
        for (std::size_t at = 0; at < 1200; at += 13) {
            const sheet_case s{"", 40, 30, e, at};
            expect_as_cell_by_cell(make_sheet(s), 0,
                                   "event " + std::to_string(static_cast<int>(e)) + " at " + std::to_string(at));
        }
    }
}

}  // namespace
}  // namespace tavik_test
