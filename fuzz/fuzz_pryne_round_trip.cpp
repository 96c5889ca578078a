// Round trip Vemra -> Pryne -> Vemra: the fuzzer's bytes choose a Vemra sheet
// that fits a Pryne sheet (cells in A1..Z999, texts 6 and 7, range attribute
// tables 1 to 3, formulas of the Pryne function set in the layouts Pryne
// knows), the Pryne exporter converts it and the Pryne importer converts the
// result back. What must come back:
// - label and number records byte for byte, in their order;
// - formula records with the same token stream, format word (bit 6 of its low
//   byte cleared, as the exporter writes ordinary formulas) and length, the
//   value as eight zero bytes (a Pryne formula has no stored value);
// - texts 6 and 7 byte for byte;
// - each range table's entries in their order, then the Pryne whole-sheet
//   entry and the closing entry, both with the first entry's word.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/fuzz_common.hpp"
#include "fuzz/seed_sheets.hpp"
#include "morlet/morlet.hpp"
#include "tests/vemra_builder.hpp"
#include "tests/file_readers.hpp"

namespace {

namespace vemra = formats::vemra;
using bytes = std::vector<std::uint8_t>;

using fuzz_checks::choices;

// Vemra codes of the Pryne function set, ROUND (which the exporter keeps as
// a formula only without any later ",") and the bare-range functions left
// to their own generator.
constexpr std::uint8_t plain_functions[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 64, 65, 78, 80, 81, 82, 83};
constexpr std::uint8_t range_functions[] = {38, 39, 40, 41, 42, 43};

struct stream_maker {
    choices& in;
    unsigned budget = 20;

    void address(bytes& s) {
        const unsigned row = 1 + in.below(999), column = 1 + in.below(26), flags = in.below(4);
        s.push_back(static_cast<std::uint8_t>(row));
        s.push_back(static_cast<std::uint8_t>(row >> 8));
        s.push_back(static_cast<std::uint8_t>(column));
        s.push_back(static_cast<std::uint8_t>(flags));
    }
    void literal(bytes& s) {
        static constexpr const char* numbers[] = {"1", "2.5", "0.1", "1e3", "12345", "3.25E-2", "7"};
        const std::string t = numbers[in.below(7)];
        s.insert(s.end(), t.begin(), t.end());
    }
    std::uint8_t tag(std::uint8_t kind, unsigned op) {
        return static_cast<std::uint8_t>(0x80 | (in.below(6) == 0 ? 0x40 : 0) | kind | op);
    }
    // A single cell reference or literal item.
    void single(bytes& s, unsigned op) {
        if (in.below(2)) {
            s.push_back(tag(0x00, op));
            address(s);
        } else {
            s.push_back(tag(0x10, op));
            literal(s);
        }
    }

    // One operand with the operator code `op`; `comma_free` keeps every ","
    // out of it (the argument in front of a bare range).
    void operand(bytes& s, unsigned op, unsigned depth, bool comma_free) {
        const unsigned kind = budget == 0 || depth > 3 ? in.below(2) : in.below(5);
        if (budget) --budget;
        switch (kind) {
            case 0: case 1:
                single(s, op);
                break;
            case 2:
                s.push_back(tag(0x30, op));
                address(s);
                address(s);
                break;
            default: {
                if (!comma_free && in.below(3) == 0) {
                    range_call(s, op, depth);
                    break;
                }
                const std::uint8_t code = plain_functions[in.below(sizeof plain_functions)];
                s.push_back(tag(0x20, op));
                s.push_back(code);
                if (!vemra::function_has_arguments(code)) break;
                const unsigned count = comma_free ? 1 : 1 + in.below(3);
                for (unsigned a = 0; a < count; ++a) {
                    if (a) s.push_back(',');
                    expression(s, depth + 1, comma_free);
                }
                s.push_back(')');
            }
        }
    }

    void range_call(bytes& s, unsigned op, unsigned depth) {
        const std::uint8_t code = range_functions[in.below(sizeof range_functions)];
        s.push_back(tag(0x20, op));
        s.push_back(code);
        switch (code) {
            case 38: case 39:  // first argument, ",", bare range
                expression(s, depth + 1, true);
                s.push_back(',');
                address(s), address(s);
                break;
            case 40:  // two arguments, ",", bare range
                expression(s, depth + 1, true);
                s.push_back(',');
                expression(s, depth + 1, true);
                s.push_back(',');
                address(s), address(s);
                break;
            case 41:  // operand, separator, operand, ",", bare range
                single(s, 0);
                s.push_back(',');
                single(s, 0);
                s.push_back(',');
                address(s), address(s);
                break;
            default:  // first argument, ",", bare range, optionally "," and one operand
                expression(s, depth + 1, true);
                s.push_back(',');
                address(s), address(s);
                if (in.below(2)) {
                    s.push_back(',');
                    single(s, 0);
                }
                break;
        }
        s.push_back(')');
    }

    void expression(bytes& s, unsigned depth, bool comma_free) {
        operand(s, 0, depth, comma_free);
        for (unsigned k = depth > 3 || budget == 0 ? 0 : in.below(3); k > 0; --k)
            operand(s, 1 + in.below(13), depth, comma_free);
    }
};

bytes range_entry(choices& in, bool last_word_any) {
    bytes e(8);
    formats::store_le16(&e[0], static_cast<std::uint16_t>(1 + in.below(999)));
    e[2] = static_cast<std::uint8_t>(1 + in.below(26));
    formats::store_le16(&e[3], static_cast<std::uint16_t>(1 + in.below(999)));
    e[5] = static_cast<std::uint8_t>(1 + in.below(26));
    formats::store_le16(&e[6], static_cast<std::uint16_t>(last_word_any ? in.word() : in.below(16)));
    return e;
}

// The records of a Vemra cell list, each whole.
std::vector<bytes> cell_records(const bytes& f) {
    std::vector<bytes> cells;
    for (const auto& c : test_support::read_vemra_cells(f).cells)
        cells.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(c.offset),
                           f.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length));
    return cells;
}

bytes section(const bytes& f, unsigned from, unsigned to) {
    std::uint16_t a = 0, b = 0;
    vemra::get_pointer(f, from, a);
    vemra::get_pointer(f, to, b);
    const std::size_t x = a + 32u, y = b + 32u;
    if (x > y || y > f.size()) return {};
    return bytes(f.begin() + static_cast<std::ptrdiff_t>(x), f.begin() + static_cast<std::ptrdiff_t>(y));
}

std::string hex(const bytes& b) {
    std::string s;
    char t[4];
    for (auto x : b) std::snprintf(t, sizeof t, "%02x ", x), s += t;
    return s;
}

[[noreturn]] void differ(const std::string& what) {
    std::fprintf(stderr, "\n==== round trip differs: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    choices in{data, size};
    test_support::vemra_sheet sheet;
    for (unsigned t : {5u, 6u})
        for (unsigned k = in.below(30); k > 0; --k) sheet.texts[t] += static_cast<char>(1 + in.below(255));
    for (unsigned t = 0; t < 3; ++t)
        for (unsigned k = in.below(4); k > 0; --k) test_support::append(sheet.range_tables[t], range_entry(in, t == 2));

    std::vector<bytes> expected;
    for (unsigned k = 0; k < 30 && in.left(); ++k) {
        const auto row = static_cast<std::uint16_t>(1 + in.below(999));
        const auto column = static_cast<std::uint8_t>(1 + in.below(26));
        bytes r;
        switch (in.below(3)) {
            case 0: {
                std::string text;
                for (unsigned j = in.below(40); j > 0; --j) text += static_cast<char>(1 + in.below(255));
                static constexpr std::uint8_t alignments[] = {0, 1, 2, 3, 7};
                r = test_support::vemra_label(row, column, text, alignments[in.below(5)]);
                break;
            }
            case 1: {
                static constexpr const char* texts[] = {"0", "12.5", "-3.25e-002", "100.", "1.23456789012345e+020"};
                r = test_support::vemra_number(row, column, texts[in.below(5)], static_cast<std::uint16_t>(in.word()));
                break;
            }
            default: {
                stream_maker m{in};
                bytes s;
                m.expression(s, 0, false);
                s.push_back(0);
                std::uint16_t format = static_cast<std::uint16_t>(in.word() & ~0x0040u);
                std::uint64_t bits = 0;
                for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(in.byte()) << (8 * b);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                r = test_support::vemra_formula(row, column, s, value, format);
                break;
            }
        }
        test_support::append(sheet.cells, r);
        if ((r[5] & 0x81) == 0x81) std::fill(r.begin() + 8, r.begin() + 16, 0);
        expected.push_back(r);
    }
    const bytes original = test_support::build_vemra(sheet);

    bytes pryne_file;
    const int out_status = morlet::convert_in_memory(original, pryne_file);
    if (out_status != morlet::exit_success) differ("export status " + std::to_string(out_status));
    fuzz_checks::require_clean(fuzz_checks::pryne_file_fault(pryne_file), "Pryne file");
    static auto image = std::make_unique<dravin::image>();
    const dravin::conversion c = dravin::convert_to_vemra(pryne_file, *image);
    if (c.exit_status != dravin::exit_success) differ("import status " + std::to_string(c.exit_status));
    const bytes back(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(c.size));
    fuzz_checks::require_clean(fuzz_checks::vemra_file_fault(back, fuzz_checks::vemra_writer::pryne_importer),
                               "Vemra file");

    for (unsigned p : {14u, 13u})
        if (section(back, p, p - 1) != section(original, p, p - 1)) differ("text section at P" + std::to_string(p));
    for (unsigned t = 1; t <= 3; ++t) {
        const bytes was = section(original, 8 - t, 7 - t), now = section(back, 8 - t, 7 - t);
        bytes want(was.begin(), was.end() - 8);
        const bytes word(was.begin() + 6, was.begin() + 8);
        for (std::uint8_t b : std::initializer_list<std::uint8_t>{0x00, 0x00, 0x00, 0xE8, 0x03, 0x1B}) want.push_back(b);
        want.insert(want.end(), word.begin(), word.end());
        for (std::uint8_t b : std::initializer_list<std::uint8_t>{0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF}) want.push_back(b);
        want.insert(want.end(), word.begin(), word.end());
        if (now != want) differ("range table " + std::to_string(t) + ": " + hex(now) + "for " + hex(want));
    }
    const std::vector<bytes> got = cell_records(back);
    if (got.size() != expected.size())
        differ("cell count " + std::to_string(got.size()) + " for " + std::to_string(expected.size()));
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) differ("cell " + std::to_string(i) + ": " + hex(got[i]) + "for " + hex(expected[i]));
    return 0;
}
