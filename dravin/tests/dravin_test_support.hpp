// Helpers for dravin's tests: running the core on bytes, the expected empty
// Vemra sheet written out byte by byte, and reading the cell list of a
// Vemra file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "tests/pryne_builder.hpp"
#include "tests/test_support.hpp"

namespace dravin_test {

using bytes = std::vector<std::uint8_t>;

// The file is filled only for status 0. The initial -1 keeps an unset result from looking like a
// success.
struct converted {
    int status = -1;
    bytes file;
};

inline converted convert(const bytes& input) {
    auto out = std::make_unique<dravin::image>();
    // A filler other than zero makes a byte that the build forgets to write show up in the result,
    // where a zeroed image could hide it.
    out->fill(0xEE);  // whatever a previous build left behind
    dravin::conversion c = dravin::convert_to_vemra(input, *out);
    converted r;
    r.status = c.exit_status;
    // Only the first c.size bytes belong to the file; what follows in the image may still be
    // filler.
    if (c.exit_status == 0) r.file.assign(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(c.size));
    return r;
}

// Low byte first: 22 03 reads as 0x0322. Access through at() throws when the offset is past the
// end, so a short file fails the test instead of reading stray memory.
inline std::uint16_t le16_at(const bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
// The words stand from offset 32 on, and P3 counts from there too: a caller adds 32 to its value
// to get a file offset.
inline std::uint16_t pointer_word(const bytes& vemra, unsigned k) { return le16_at(vemra, 32 + 2 * k); }

// The empty Vemra sheet dravin builds from, as listed offset by offset
// (848 bytes), written here without the program's own table.
inline bytes expected_template() {
    using test_support::from_hex;
    // The ranges at the right are file offsets, so each piece must start where the one before it
    // ended. Inserting or removing a byte moves everything after it, and the pointer words among
    // the bytes then have to change as well.
    bytes t;
    auto add = [&t](const bytes& b) { t.insert(t.end(), b.begin(), b.end()); };
    // The count is in groups, not bytes: four bytes taken 6 times fill the 24 offsets 527 to 550.
    auto times = [&t](const bytes& group, int n) {
        for (int i = 0; i < n; ++i) t.insert(t.end(), group.begin(), group.end());
    };
    std::string sig = "TARV V 2.00 Spreadsheet";
    add(bytes(sig.begin(), sig.end()));
    add(from_hex("0D 0A 1A 1A 1A 1A 1A 1A 1A"));                               // 0-31
    // Low byte first and counted from offset 32, running mostly backwards through the file. P3 is
    // 0x0322 = 802, which leads to the start record at 834; P4 is 0x031A = 794 and leads to table
    // 4 at 826; P19 is 0x02A0 = 672 and leads to section 1 at 704.
    add(from_hex("51 03 50 03 22 03 22 03 1A 03 12 03 0A 03 02 03 FC 02 ED 02"
                 "EC 02 EB 02 EA 02 E9 02 E8 02 E7 02 DF 02 A9 02 A1 02 A0 02"));  // 32-71 P0..P19
    add(from_hex("00 00 02 40 00"));                                            // 72-76
    add(from_hex("00 00 00 00"));                                               // 77-80
    add(from_hex("01 00 00 01 00 01 00 00 01 00"));                             // 81-90
    add(from_hex("0A"));                                                        // 91
    times(from_hex("FF"), 254);                                                 // 92-345
    add(from_hex("00 00 01 00 01 00"));                                         // 346-351
    times(from_hex("00"), 8);                                                   // 352-359
    add(from_hex("4F 42 03 03 04 01 00 00"));                                   // 360-367
    times(from_hex("00"), 10);                                                  // 368-377
    add(from_hex("01"));                                                        // 378
    times(from_hex("00"), 126);                                                 // 379-504
    add(from_hex("90"));                                                        // 505
    add(from_hex("90 F3 90 F3"));                                               // 506-509
    times(from_hex("00 01"), 8);                                                // 510-525
    add(from_hex("00"));                                                        // 526
    times(from_hex("01 00 01 00"), 6);                                          // 527-550
    add(from_hex("00 00 01 00 01 00 01 01 00"));                                // 551-559
    times(from_hex("00"), 9);                                                   // 560-568
    add(from_hex("00 00 00 00 00 00 F0 3F"));                                   // 569-576
    add(from_hex("00"));                                                        // 577
    add(from_hex("00 00 00 00 00 00 F0 3F"));                                   // 578-585
    times(from_hex("00"), 27);                                                  // 586-612
    // Sixteen more words counted from offset 32, in falling order: 0x029F leads to 703 and 0x0290
    // to 688, the two ends of the 16 zero bytes added below.
    add(from_hex("9F 02 9E 02 9D 02 9C 02 9B 02 9A 02 99 02 98 02"
                 "97 02 96 02 95 02 94 02 93 02 92 02 91 02 90 02"));           // 613-644
    times(from_hex("00"), 41);                                                  // 645-685
    add(from_hex("8D 0C"));                                                     // 686-687
    times(from_hex("00"), 16);                                                  // 688-703
    add(from_hex("00"));                                                        // 704 section 1
    add(from_hex("00 00 00 FF FF FF FF FF"));                                   // 705-712 section 2
    add(from_hex("09 00 04 20 09 2C 20 06 00 08 00 0A 2D 04 2D 05 00 06 00 0A 2D 04 00 06 00 04 2D"
                 "0A 00 06 00 04 2D 05 00 04 00 03 00 04 00 01 00 08 00 07 2F 09 2F 05 00 00 00 00"));  // 713-766
    add(from_hex("00 00 00 FF FF FF 00 00"));                                   // 767-774 section 4
    // Six sections of one byte each; P15 down to P10 lead to them in this order.
    add(from_hex("00 00 00 00 00 00"));                                         // 775-780 sections 5-10
    add(from_hex("08 00 01 00 01 0F 27 FE 00 00 41 6C 6C 00 00"));              // 781-795 names
    add(from_hex("56 45 4D 52 41 00"));                                         // 796-801 tag
    add(from_hex("00 00 00 FF FF FF 02 00"));                                   // 802-809 table 1
    add(from_hex("00 00 00 FF FF FF 07 00"));                                   // 810-817 table 2
    add(from_hex("00 00 00 FF FF FF 0F FF"));                                   // 818-825 table 3
    add(from_hex("00 00 00 FF FF FF 01 00"));                                   // 826-833 table 4
    // Carries its length 7 at both ends, as cell records do. Cells go in directly behind it, at
    // 841.
    add(from_hex("07 00 00 00 00 07 00"));                                      // 834-840 start record
    // The leading length is 0 here and only the closing one is 7. That zero is what ends the walk
    // in vemra_cells.
    add(from_hex("00 00 FF FF FF 07 00"));                                      // 841-847 end record
    return t;
}

// The cell records of a Vemra file, found by P3 and walked by their lengths.
inline std::vector<bytes> vemra_cells(const bytes& vemra) {
    std::vector<bytes> cells;
    // P3 leads to the start record, and its 7 bytes are skipped: in the empty sheet 802 + 32 + 7 =
    // 841.
    std::size_t at = pointer_word(vemra, 3) + 32u + 7u;
    // Both bytes of a length word must be inside the file before it is read.
    while (at + 2 <= vemra.size()) {
        std::uint16_t L = le16_at(vemra, at);
        // Zero marks the end record, and without this test the walk would stay on it forever. A
        // record reaching past the file also ends the walk quietly, so a test should check the
        // number of cells it gets back.
        if (L == 0 || at + L > vemra.size()) break;
        // The copy is the whole record with both length words, so offsets from its end have to
        // allow for the closing two bytes.
        cells.emplace_back(vemra.begin() + static_cast<std::ptrdiff_t>(at),
                           vemra.begin() + static_cast<std::ptrdiff_t>(at + L));
        at += L;
    }
    return cells;
}

// A Pryne file holding just the given cell records.
inline bytes pryne_with_records(const std::vector<bytes>& records) {
    auto b = test_support::make_pryne_sheet();
    // Records go in as given and in the given order, which lets the damaged cases pass in wrong
    // lengths. An empty list leaves a sheet without cells.
    for (const auto& r : records) test_support::pryne_add_record(b, r);
    return test_support::pryne_file_bytes(b);
}

// A Pryne formula record with the given items (the formula's 00 added).
inline bytes pryne_formula_record(std::uint16_t row, std::uint8_t column, const bytes& items,
                                  std::uint8_t format_low = 0x0F, std::uint8_t format_high = 0xFF) {
    // The content opens with 12 bytes, these two and ten zeros. Behind the 6 bytes of record head
    // this puts the first item at offset 18, the offset the walks in formula_test.cpp start from.
    bytes c = {format_low, format_high};
    c.insert(c.end(), 10, 0);
    c.insert(c.end(), items.begin(), items.end());
    // Callers leave this 00 out of their items: one of their own would end the formula early and
    // leave a byte too many in the record.
    c.push_back(0);
    return test_support::pryne_record(row, column, 0x81, c);
}

}  // namespace dravin_test
