// Helpers of the exporter tests: converting Vemra bytes in the process and
// taking the written worksheet apart record by record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/file_readers.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace export_tests {

using bytes = std::vector<std::uint8_t>;

struct conversion {
    bool matched = false;  // the signature matched and a worksheet was written
    bytes out;             // the worksheet
    std::string log;       // the messages (line feeds as LF)
    bool errors_logged = false;
};

// `block`: the input handed out in blocks of that many bytes (0: at once).
conversion convert(const bytes& vemra, std::size_t block = 0);

using record = test_support::lotus_file_record;

// Every record of a worksheet up to and including EOF; an incomplete record
// at the end fails the calling test.
std::vector<record> records_of(const bytes& worksheet);

// The records of the given type.
std::vector<record> records_of_type(const bytes& worksheet, std::uint16_t type);

// The records written after GRAPH and before EOF: the cells.
std::vector<record> cell_records(const bytes& worksheet);

// A Vemra file whose range-name block holds no names (the count word 0),
// so that nothing but the given cells reaches the worksheet.
bytes vemra_without_names(test_support::vemra_sheet sheet);

// Pointer word k of a Vemra file, and its replacement.
std::uint16_t pointer(const bytes& vemra, std::size_t k);
void set_pointer(bytes& vemra, std::size_t k, std::uint16_t value);

// One formula cell in C1 (row word 1, column byte 3) with this token stream
// (the closing 00 included); returns the conversion.
conversion convert_formula(const bytes& stream, std::uint16_t row = 1, std::uint8_t column = 3);

// The whole cell record written for the only cell of a conversion.
bytes only_cell_record(const conversion& c);

// The byte code of a FORMULA record (empty when the record is another type).
bytes formula_code(const record& r);

bytes hex(const std::string& text);
std::string hex_of(const bytes& b);

// Bytes of a binary64 constant, little-endian.
bytes double_bytes(double v);

// The body of a record as bytes; the record as type word, length, body.
bytes whole_record(const record& r);

}  // namespace export_tests
