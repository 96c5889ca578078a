// Writes the large worksheet sheetdump's speed is measured on: a WK1 of
// 8,192 rows by 80 columns (A..CB), numbers, labels and formulas mixed,
// about 13.5 MB.
//
//   make_large_sheet OUT.WK1
#include <cstdio>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"

namespace lotus = formats::lotus;

namespace {

// Appends the 4-byte header and then the body. The length field has 16 bits, so a body must stay
// below 65,536 bytes or its stored length would wrap.
void record(std::vector<formats::byte>& out, std::uint16_t type, const std::vector<formats::byte>& body) {
    formats::byte head[4];
    lotus::store_record_header(head, type, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), body.begin(), body.end());
}

// Starts a cell body afresh in the shared vector: format at 0, column at 1 and row at 3, low byte
// first. Row 258 is stored as 02 01. Values or text are appended after these 5 bytes.
void cell_start(std::vector<formats::byte>& b, std::uint8_t format, std::uint16_t column, std::uint16_t row) {
    b.clear();
    b.push_back(format);
    b.resize(5);
    formats::store_le16(&b[1], column);
    formats::store_le16(&b[3], row);
}

void put_double(std::vector<formats::byte>& b, double v) {
    b.resize(b.size() + 8);
    formats::store_le_double(&b[b.size() - 8], v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_large_sheet OUT.WK1\n");
        return 2;
    }
    constexpr unsigned rows = 8192, columns = 80;
    std::vector<formats::byte> out, body;
    // About 14.7 million bytes, more than the finished sheet, so the vector never has to grow.
    out.reserve(14u << 20);
    body = {0x06, 0x04};
    record(out, lotus::record_bof, body);
    // Xorshift state with a fixed seed, so each run writes the same bytes. It must not be zero,
    // because the three shifts would then give zero for ever.
    std::uint64_t x = 88172645463325252u;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Each group of four columns holds two numbers, a label and a formula.
            switch (c % 4) {
                case 0:
                case 1:
                    cell_start(body, 0x82, static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r));
                    put_double(body, static_cast<double>(x % 1000000) / 100.0);
                    record(out, lotus::record_number, body);
                    break;
                case 2: {
                    cell_start(body, 0xFF, static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r));
                    body.push_back(lotus::prefix_left);
                    // Even rows get 8 letters and odd rows 9, each from a different shift of x;
                    // the largest shift is 40.
                    for (unsigned i = 0; i < 8 + r % 2; ++i) body.push_back(static_cast<formats::byte>('a' + (x >> (5 * i)) % 26));
                    body.push_back(0);
                    record(out, lotus::record_label, body);
                    break;
                }
                default: {
                    // The number three columns to the left, doubled: +A1*2
                    cell_start(body, 0xFF, static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r));
                    put_double(body, 1.0);
                    // The column word is BFFD, low byte first: the relative bit 8000 plus -3 in 14
                    // bits. The row word 8000 is offset 0. Formulas stand only where c % 4 is 3,
                    // so the target is a number column and never left of A.
                    const formats::byte code[] = {lotus::op_cell, 0xFD, 0xBF, 0x00, 0x80, lotus::op_integer, 2, 0,
                                                  lotus::op_multiply, lotus::op_end};
                    body.resize(body.size() + 2);
                    // The code's length, 10 here, goes ahead of the code.
                    formats::store_le16(&body[body.size() - 2], sizeof code);
                    body.insert(body.end(), code, code + sizeof code);
                    record(out, lotus::record_formula, body);
                }
            }
        }
    record(out, lotus::record_eof, {});
    std::FILE* f = std::fopen(argv[1], "wb");
    // fclose is checked too, since buffered bytes may reach the disk only then.
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_large_sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %u cells\n", argv[1], out.size(), rows * columns);
    return 0;
}
