// Records read from a file a block of the input at a time against the same
// bytes read from memory whole: records that straddle two blocks, of every
// length up to the longest, must convert alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "conversion_fixture.hpp"

namespace tavik_test {
namespace {

namespace lotus = formats::lotus;
using namespace test_support;

TEST(FileBlocks, RecordsAcrossBlockEndsReadAsFromMemory) {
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
    const bytes input = sheet(records);
    const converted whole = convert(input);
    ASSERT_EQ(whole.result, tavik::outcome::converted);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), f), input.size());
    std::rewind(f);
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    bytes out;
    formats::byte_source in = formats::source_from_file(f);
    formats::byte_sink sink = formats::sink_to_memory(out);
    EXPECT_EQ(tavik::convert_stream(c, in, sink), tavik::outcome::converted);
    tavik::log_end_of_run(c, formats::sink_finish(sink));
    std::fclose(f);
    EXPECT_EQ(out, whole.output);
    EXPECT_EQ(c.log, whole.log);
    EXPECT_EQ(c.log, "No errors.");
}

}  // namespace
}  // namespace tavik_test
