// Records read from a file a block of the input at a time against the same
// bytes read from memory whole: records that straddle two blocks, of every
// length up to the longest, must convert alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "conversion_fixture.hpp"
#include "files/byte_files.hpp"

namespace tavik_test {
namespace {

namespace lotus = formats::lotus;
using namespace test_support;

// A sheet of several 64 KB blocks whose records, of every kind and of
// lengths up to the longest, stand at every offset from a block's end.
bytes sheet_across_blocks() {
    bytes records;
    const std::size_t label_lengths[] = {0, 1, 3, 30, 239, 240, 1000, 65000};
    std::uint16_t row = 0;
    std::size_t k = 0;
    while (records.size() < 4 * 65536 + 5000) {
        for (std::uint16_t column = 0; column < 30; ++column, ++k) {
            switch (k % 4) {
                case 0: lotus_number(records, column, row, static_cast<double>(k) / 7.0); break;
                case 1: lotus_integer(records, column, row, static_cast<std::int16_t>(k)); break;
                case 2: {
                    lotus_code code;
                    code_integer(code, 2);
                    code_number(code, 0.5);
                    code_op(code, lotus::op_multiply);
                    lotus_formula(records, column, row, code, 1.0);
                    break;
                }
                default:
                    lotus_label(records, column, row,
                                "'" + std::string(label_lengths[(k / 4) % std::size(label_lengths)],
                                                  static_cast<char>('a' + k % 26)));
            }
        }
        ++row;
    }
    return sheet(records);
}

TEST(FileBlocks, RecordsAcrossBlockEndsReadAsFromMemory) {
    const bytes input = sheet_across_blocks();
    const converted whole = convert(input);
    ASSERT_EQ(whole.result, formats::run_reason::converted);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), f), input.size());
    std::rewind(f);
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    bytes out;
    formats::byte_source in = files::source_from_file(f);
    formats::byte_sink sink = formats::sink_to_memory(out);
    EXPECT_EQ(tavik::convert_stream(c, in, sink), formats::run_reason::converted);
    tavik::log_end_of_run(c, formats::sink_finish(sink));
    std::fclose(f);
    EXPECT_EQ(out, whole.output);
    EXPECT_EQ(c.log, whole.log);
    EXPECT_EQ(c.log, "No errors.");
}

// The same sheet from memory handed out in blocks of 1, 7 and 4,096 bytes
// (and a text of a few cells in blocks of every size to 40): every word,
// record and text crosses a block edge somewhere, and the Vemra file and the
// log are those of the whole input.
class MemoryBlocks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MemoryBlocks, ConvertAsTheWholeInput) {
    static const bytes input = sheet_across_blocks();
    static const converted whole = convert(input);
    const converted r = convert(input, "OUT.VMR", GetParam());
    EXPECT_EQ(r.result, whole.result);
    EXPECT_EQ(r.output, whole.output);
    EXPECT_EQ(r.log, whole.log);
}

INSTANTIATE_TEST_SUITE_P(FileBlocks, MemoryBlocks, ::testing::Values(1, 7, 4096),
                         [](const auto& p) { return "Blocks" + std::to_string(p.param); });

TEST(FileBlocks, AShortSheetInBlocksOfEverySize) {
    bytes records;
    lotus_label(records, 0, 0, "'a label");
    lotus_number(records, 1, 0, 2.5);
    lotus_code code;
    code_cell(code, lotus::relative_word(0, 2), lotus::relative_word(0, 0));
    code_number(code, 3);
    code_op(code, lotus::op_add);
    lotus_formula(records, 2, 0, code, 5.5);
    const bytes input = sheet(records);
    const converted whole = convert(input);
    for (std::size_t block = 1; block <= 40; ++block) {
        const converted r = convert(input, "OUT.VMR", block);
        EXPECT_EQ(r.output, whole.output) << block;
        EXPECT_EQ(r.log, whole.log) << block;
    }
    // Cut short inside a record, in blocks too: the same end of file.
    const bytes cut(input.begin(), input.end() - 7);
    const converted cut_whole = convert(cut);
    for (std::size_t block : {1, 3, 7}) EXPECT_EQ(convert(cut, "OUT.VMR", block).log, cut_whole.log) << block;
}

}  // namespace
}  // namespace tavik_test
