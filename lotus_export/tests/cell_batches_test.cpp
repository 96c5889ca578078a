// The cells converted in batches of pieces on worker threads must give the
// bytes, the log and the outcome of the run that converts them one at a
// time, wherever a piece or a batch begins and ends: messages in the middle
// of a piece or between two, records cut at a block's end, refused rows,
// formulas that cannot be translated, an input that ends inside a record.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>

#include "export_test_support.hpp"
#include "formats/vemra_file.hpp"
#include "lotus_export/cell_batches.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/file_run.hpp"
#include "formats/run_texts.hpp"

namespace export_tests {
namespace {

using test_support::append;
using test_support::from_hex;
using test_support::vemra_formula;
using test_support::vemra_label;
using test_support::vemra_number;

struct run_result {
    formats::run_reason reason{};
    bytes out;
    std::string log;
    std::string last_message;
    bool errors_logged = false;
    std::size_t batches = 0;  // batches whose pieces were all kept
};

struct batch_shape {
    std::size_t least, most, pieces, workers;
};

run_result run(const bytes& vemra, std::size_t block, const batch_shape* shape) {
    lotus_export::cell_batches b;
    lotus_export::export_state st;
    if (shape) {
        b.least_batch = shape->least;
        b.most_batch = shape->most;
        b.piece_count = shape->pieces;
        b.worker_count = shape->workers;
        lotus_export::use_cell_batches(st, b);
    }
    run_result r;
    formats::byte_source in = formats::source_from_memory(vemra, block);
    formats::byte_sink out = formats::sink_to_memory(r.out);
    r.reason = lotus_export::convert_vemra_sheet(st, in, out);
    EXPECT_TRUE(formats::sink_finish(out));
    r.log = st.log;
    r.last_message = st.last_message;
    r.errors_logged = st.errors_logged;
    r.batches = b.batches_kept;
    return r;
}

// A reference, a number, a function of a range times a number.
const bytes formula_streams[] = {
    from_hex("80 01 00 01 00 00"),
    from_hex("90 31 32 33 34 2E 35 00"),
    from_hex("A0 21 B0 01 00 01 00 02 00 01 00 29 93 32 00"),
};

// Cells of every kind in row order, `count` of them, each made by `cell`
// unless it gives nothing.
bytes sheet_of(std::size_t count, const std::function<bytes(std::size_t, std::uint16_t, std::uint8_t)>& cell) {
    test_support::vemra_sheet s;
    for (std::size_t k = 0; k < count; ++k) {
        const auto row = static_cast<std::uint16_t>(1 + k / 40);
        const auto column = static_cast<std::uint8_t>(1 + k % 40);
        bytes c = cell(k, row, column);
        if (c.empty()) {
            switch (k % 5) {
                case 0: c = vemra_number(row, column, std::to_string(k) + ".25"); break;
                case 1: c = vemra_label(row, column, std::string(k % 23, static_cast<char>('a' + k % 26))); break;
                case 2: c = vemra_formula(row, column, formula_streams[k / 5 % std::size(formula_streams)], 1.5); break;
                case 3: c = vemra_number(row, column, "-" + std::to_string(k * 7) + "e-3", 0x0102); break;
                default: c = vemra_label(row, column, "x", formats::vemra::align_right); break;
            }
        }
        append(s.cells, c);
    }
    return test_support::build_vemra(s);
}

// The cell at `at` replaced by `odd`.
bytes with_cell_at(std::size_t count, std::size_t at, const bytes& odd) {
    return sheet_of(count, [&](std::size_t k, std::uint16_t, std::uint8_t) { return k == at ? odd : bytes{}; });
}

bytes cut_short(bytes cell) {  // its length word ends it right after the text's NUL
    const auto L = static_cast<std::uint16_t>(formats::load_le16(cell.data()) - 2);
    formats::store_le16(cell.data(), L);
    cell.resize(L);
    return cell;
}

bytes with_length(bytes cell, std::uint16_t L) {
    formats::store_le16(cell.data(), L);
    return cell;
}

struct sheet_case {
    const char* name;
    bytes vemra;
    bool batches_expected;  // some batch is kept whole
};

std::vector<sheet_case> sheet_cases() {
    constexpr std::size_t n = 600;
    std::vector<sheet_case> cases;
    cases.push_back({"clean", sheet_of(n, [](std::size_t, std::uint16_t, std::uint8_t) { return bytes{}; }), true});
    // One odd cell at places that fall at the start, inside and at the end
    // of pieces and batches of the shapes below.
    for (const std::size_t at : {0u, 1u, 13u, 64u, 299u, 300u, 301u, 599u}) {
        const std::string where = " at " + std::to_string(at);
        cases.push_back({"row beyond", with_cell_at(n, at, vemra_number(3000, 2, "1")), true});
        cases.push_back({"column zero", with_cell_at(n, at, vemra_label(7, 0, "lost")), true});
        cases.push_back({"label truncated", with_cell_at(n, at, vemra_label(7, 3, std::string(241, 'q'))), true});
        cases.push_back({"formula not decoded", with_cell_at(n, at, vemra_formula(7, 3, from_hex("FF 00"))), true});
        cases.push_back({"formula row beyond", with_cell_at(n, at, vemra_formula(7, 3, from_hex("80 00 09 01 00 00"))), true});
        cases.push_back({"framing fatal", with_cell_at(n, at, cut_short(vemra_number(7, 3, "5"))), at > 64});
        cases.push_back({"number without its NUL", with_cell_at(n, at, with_length(vemra_number(7, 3, "12345"), 9)), at > 64});
        cases.push_back({"record too short", with_cell_at(n, at, with_length(vemra_number(7, 3, "1"), 4)), at > 64});
        cases.push_back({"record of length 2", with_cell_at(n, at, with_length(vemra_number(7, 3, "1"), 2)), at > 64});
    }
    // Every cell past the first 100 refused: each batch from there has a
    // message in its first piece.
    cases.push_back({"refused rows",
                     sheet_of(n, [](std::size_t k, std::uint16_t, std::uint8_t column) {
                         return k >= 100 ? vemra_number(static_cast<std::uint16_t>(2049 + k), column, "3") : bytes{};
                     }),
                     true});
    // Formulas of one-digit numbers, 1+1+...+1, whose byte code is about
    // five times their bytes: more than a piece's block holds.
    cases.push_back({"formulas that outgrow their piece",
                     sheet_of(n, [](std::size_t, std::uint16_t row, std::uint8_t column) {
                         std::string stream = "90 31 ";
                         for (int term = 0; term < 40; ++term) stream += "91 31 ";
                         return vemra_formula(row, column, from_hex(stream + "00"));
                     }),
                     false});
    // The input ends inside a record, and without its end record.
    bytes whole = sheet_of(n, [](std::size_t, std::uint16_t, std::uint8_t) { return bytes{}; });
    cases.push_back({"ends inside a record", bytes(whole.begin(), whole.end() - 40), true});
    cases.push_back({"ends without its end record", bytes(whole.begin(), whole.end() - 2), true});
    return cases;
}

TEST(CellBatches, PiecesWriteWhatTheRunWritesCellByCell) {
    const batch_shape shapes[] = {
        {1, 200, 3, 2},         // pieces of a few records
        {64, 4096, 8, 3},       // more pieces than workers
        {1, 7, 2, 1},           // batches smaller than most records: one record each
        {1, 1 << 20, 4, 3},     // the whole input block at once
        {256, 2000, 1, 1},      // one piece, converted by the run's own thread
    };
    const std::size_t blocks[] = {0, 61, 1000, 4096};
    for (const sheet_case& c : sheet_cases()) {
        for (const std::size_t block : blocks) {
            const run_result serial = run(c.vemra, block, nullptr);
            bool kept_some = false;
            for (const batch_shape& shape : shapes) {
                SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block) + ", batches of at most " +
                             std::to_string(shape.most) + " in " + std::to_string(shape.pieces));
                const run_result pieces = run(c.vemra, block, &shape);
                EXPECT_EQ(pieces.reason, serial.reason);
                EXPECT_EQ(pieces.out, serial.out);
                EXPECT_EQ(pieces.log, serial.log);
                EXPECT_EQ(pieces.last_message, serial.last_message);
                EXPECT_EQ(pieces.errors_logged, serial.errors_logged);
                if (pieces.batches > 0) kept_some = true;
            }
            if (block == 0 && c.batches_expected) {
                EXPECT_TRUE(kept_some) << c.name << ": no batch was converted in pieces";
            }
        }
    }
}

// The program's run on files, whose batches are the blocks the reader's
// thread reads ahead, against the core in memory converting cell by cell:
// odd cells scattered over several blocks, a fatal one late, an input cut
// inside a record.
TEST(CellBatches, TheRunOnFilesWritesWhatTheCoreWritesCellByCell) {
    constexpr std::size_t n = 45000;  // about 900 KB: several blocks read ahead
    const auto scattered = [](std::size_t k, std::uint16_t, std::uint8_t column) {
        switch (k % 4999) {
            case 17: return vemra_number(3000, column, "1");
            case 1234: return vemra_label(7, 3, std::string(241, 'q'));
            case 2500: return vemra_formula(7, 3, from_hex("FF 00"));
            case 4000: return vemra_label(7, 0, "lost");
            default: return bytes{};
        }
    };
    const bytes clean = sheet_of(n, [](std::size_t, std::uint16_t, std::uint8_t) { return bytes{}; });
    const bytes odd = sheet_of(n, scattered);
    const bytes fatal = with_cell_at(n, n - 3000, cut_short(vemra_number(7, 3, "5")));
    const std::pair<const char*, bytes> inputs[] = {
        {"clean", clean},
        {"odd cells", odd},
        {"fatal late", fatal},
        {"cut inside a record", bytes(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(odd.size() / 2 + 3))},
    };
    for (const auto& [name, vemra] : inputs) {
        SCOPED_TRACE(name);
        test_support::temp_dir dir;
        const std::string in = (dir / "IN.VMR").string(), out = (dir / "OUT.WK1").string();
        test_support::write_file(in, vemra);
        const std::string entry = lotus_export::run_export(in, out, ".WK1");

        lotus_export::export_state st;
        st.input_name = in;
        st.output_name = out;
        st.log = formats::entry_heading(in);
        bytes expected;
        ASSERT_EQ(lotus_export::export_in_memory(st, vemra, expected), formats::run_reason::converted);
        lotus_export::log_end_of_export(st, true);
        EXPECT_EQ(entry, st.log);
        EXPECT_EQ(test_support::read_file(out), expected);
    }
}

TEST(CellBatches, FewProcessorsConvertEveryCellOnTheRunsThread) {
    lotus_export::cell_batches b;
    EXPECT_FALSE(lotus_export::plan_cell_batches(b, 1));
    EXPECT_FALSE(lotus_export::plan_cell_batches(b, 2));
    ASSERT_TRUE(lotus_export::plan_cell_batches(b, 3));
    EXPECT_EQ(b.worker_count, 1u);
    ASSERT_TRUE(lotus_export::plan_cell_batches(b, 64));
    EXPECT_LE(b.piece_count, lotus_export::most_pieces);
    EXPECT_GE(b.piece_count, b.worker_count);
}

}  // namespace
}  // namespace export_tests
