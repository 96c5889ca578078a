// The tests' own readers of what the programs write: the records of a Lotus
// worksheet and the cell list of a Vemra file, walked by their length words.
// They are written apart from the programs' readers, so that a test does not
// check a program with the program's own code; every test reads through
// these (the fuzz checks keep a stricter oracle of their own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"

namespace test_support {

// ---- Lotus worksheets ----

struct lotus_file_record {
    std::size_t offset = 0;  // of the record header in the file
    std::uint16_t type = 0;
    std::vector<std::uint8_t> body;
};

struct lotus_records_read {
    std::vector<lotus_file_record> records;  // up to and with the EOF record, or up to the damage
    bool whole = false;                 // ended by an EOF record that is the last byte of the file
    std::string error;                  // where the framing broke, when not whole
};

// Every record from the start of the file to the EOF record; a header or a
// body cut by the end of the file ends the walk with the reason.
inline lotus_records_read read_lotus_records(formats::bytes_view file) {
    namespace lotus = formats::lotus;
    lotus_records_read r;
    std::size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < lotus::record_header_size) {
            r.error = "record header cut at offset " + std::to_string(at);
            return r;
        }
        lotus_file_record rec;
        rec.offset = at;
        rec.type = formats::load_le16(&file[at]);
        const std::size_t length = formats::load_le16(&file[at + 2]);
        at += lotus::record_header_size;
        if (file.size() - at < length) {
            r.error = "record body cut at offset " + std::to_string(rec.offset);
            return r;
        }
        rec.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        r.records.push_back(std::move(rec));
        if (r.records.back().type == lotus::record_eof) {
            r.whole = at == file.size();
            if (!r.whole) r.error = std::to_string(file.size() - at) + " bytes after the EOF record";
            return r;
        }
    }
    r.error = "no EOF record at the end";
    return r;
}

inline bool is_lotus_cell(std::uint16_t type) {
    namespace lotus = formats::lotus;
    return type == lotus::record_integer || type == lotus::record_number || type == lotus::record_label ||
           type == lotus::record_formula;
}

// The INTEGER, NUMBER, LABEL and FORMULA records, in file order.
inline std::vector<lotus_file_record> lotus_cell_records(formats::bytes_view file) {
    std::vector<lotus_file_record> cells;
    for (auto& r : read_lotus_records(file).records)
        if (is_lotus_cell(r.type) && r.body.size() >= formats::lotus::cell_content) cells.push_back(std::move(r));
    return cells;
}

inline std::uint16_t lotus_cell_column(const lotus_file_record& r) {
    return formats::load_le16(&r.body[formats::lotus::cell_column]);
}
inline std::uint16_t lotus_cell_row(const lotus_file_record& r) { return formats::load_le16(&r.body[formats::lotus::cell_row]); }

// ---- the cell list of a Vemra file ----

struct vemra_cell {
    std::size_t offset = 0;  // of the record in the file
    std::uint16_t length = 0;
    std::uint16_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> content;  // between the flags byte and the trailing length
    std::string text() const { return std::string(content.begin(), content.end()); }
};

struct vemra_cells_read {
    std::vector<vemra_cell> cells;  // those read before the end record or the damage
    bool list_whole = false;        // every record well framed, up to the end record
    bool file_ends_there = false;   // and the end record is the last of the file
};

// The cell records from P3 by their lengths: a length below the 8 bytes of a
// record, past the file, or a trailing length that differs from the leading
// one ends the walk.
inline vemra_cells_read read_vemra_cells(formats::bytes_view file) {
    namespace vemra = formats::vemra;
    vemra_cells_read r;
    std::uint16_t p3 = 0;
    if (!formats::get_le16(file, vemra::pointer_offset(vemra::p_cell_list), p3)) return r;
    std::size_t at = vemra::position_base + p3;
    if (at + vemra::start_record_size > file.size()) return r;
    at += vemra::start_record_size;
    for (;;) {
        std::uint16_t l = 0;
        if (!formats::get_le16(file, at, l)) return r;
        if (l == 0) break;
        if (l < 8 || at + l > file.size() || formats::load_le16(&file[at + l - 2]) != l) return r;
        vemra_cell c;
        c.offset = at;
        c.length = l;
        c.row = formats::load_le16(&file[at + 2]);
        c.column = file[at + 4];
        c.flags = file[at + 5];
        c.content.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 6),
                         file.begin() + static_cast<std::ptrdiff_t>(at + l - 2));
        r.cells.push_back(std::move(c));
        at += l;
    }
    r.list_whole = true;
    r.file_ends_there = at + vemra::end_record_size == file.size();
    return r;
}

}  // namespace test_support
