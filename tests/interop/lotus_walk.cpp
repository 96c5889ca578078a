/*
 * Turns the bytes of a Lotus file into one lotus_walk that tests can inspect: record types in file
 * order, sheet settings, names and cells. The shared test reader splits the file into records, and
 * walk_lotus then checks and decodes them one at a time. The first record that fails a check ends
 * the walk early, leaving the error text beside whatever was gathered up to then.
 */
#include "tests/interop/lotus_walk.hpp"

#include "formats/lotus_records.hpp"
#include "tests/file_readers.hpp"

namespace interop {

namespace {

// Stops at the first zero byte or after size bytes, whichever comes first, so a field that fills
// its space without a terminator is not overrun. The bytes A, B, 0, C with size 4 give "AB".
std::string text_to_nul(const formats::byte* p, std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size && p[i] != 0; ++i) s += static_cast<char>(p[i]);
    return s;
}

}  // namespace

lotus_walk walk_lotus(formats::bytes_view file) {
    namespace L = formats::lotus;
    using formats::load_le16;
    lotus_walk w;
    const auto read = test_support::read_lotus_records(file);
    for (const auto& rec : read.records) {
        const std::uint16_t type = rec.type;
        const std::size_t at = rec.offset;
        const auto length = static_cast<std::uint16_t>(rec.body.size());
        const formats::byte* b = rec.body.data();
        // Recorded before any check, so the list also holds unknown types and the record that ends
        // the walk.
        w.types.push_back(type);
        // Must run before the switch: cases for fixed-length records index the body with no length
        // test of their own. Variable-length and unknown types pass through, as does the end
        // record.
        if (const auto* info = L::find_record(type);
            info && !info->variable && type != L::record_eof && length != info->length) {
            w.error = std::string(info->name) + " record at offset " + std::to_string(at) + " has length " +
                      std::to_string(length) + ", not " + std::to_string(info->length);
            return w;
        }
        switch (type) {
            // This break leaves only the switch, so records after an end record are still walked.
            case L::record_eof: break;
            case L::record_range:
                w.range = {{load_le16(b), load_le16(b + 2), load_le16(b + 4), load_le16(b + 6)}};
                break;
            case L::record_window1:
                w.default_format = b[L::window1_format];
                w.default_width = load_le16(b + L::window1_column_width);
                break;
            case L::record_colw1:
                // Keyed by column, so a later record for the same column replaces the earlier
                // width.
                w.column_widths[load_le16(b + L::colw1_column)] = b[L::colw1_width];
                break;
            case L::record_name: {
                lotus_name n;
                n.name = text_to_nul(b + L::name_text, L::name_text_size);
                n.first_column = load_le16(b + L::name_range);
                n.first_row = load_le16(b + L::name_range + 2);
                n.last_column = load_le16(b + L::name_range + 4);
                n.last_row = load_le16(b + L::name_range + 6);
                w.names.push_back(n);
                break;
            }
            case L::record_labelfmt: w.label_prefix = b[0]; break;
            case L::record_calcmode: w.calc_mode = b[0]; break;
            case L::record_calccount: w.calc_count = b[0]; break;
            case L::record_protec: w.protection = b[0]; break;
            case L::record_margins:
                w.margins = {{load_le16(b + L::margins_left), load_le16(b + L::margins_right),
                              load_le16(b + L::margins_page_length), load_le16(b + L::margins_top),
                              load_le16(b + L::margins_bottom)}};
                break;
            case L::record_header: w.header = text_to_nul(b, length); break;
            case L::record_footer: w.footer = text_to_nul(b, length); break;
            case L::record_integer:
            case L::record_number:
            case L::record_label:
            case L::record_formula: {
                lotus_cell c;
                c.type = type;
                // The four cell types share this prefix, which must be present before format,
                // column and row are read.
                if (length < L::cell_content) {
                    w.error = "cell record too short at offset " + std::to_string(at);
                    return w;
                }
                c.format = b[L::cell_format];
                c.column = load_le16(b + L::cell_column);
                c.row = load_le16(b + L::cell_row);
                if (type == L::record_integer) {
                    // The cast restores the sign: stored 0xFFFF becomes -1, not 65535.
                    c.value = static_cast<std::int16_t>(load_le16(b + L::integer_value));
                } else if (type == L::record_number) {
                    c.value = formats::load_le_double(b + L::number_value);
                } else if (type == L::record_label) {
                    if (length < L::label_body_length(0) || b[length - 1] != 0) {
                        w.error = "LABEL without its NUL at offset " + std::to_string(at);
                        return w;
                    }
                    // Copies by length and drops only the final NUL, so a zero byte inside the
                    // label is kept, unlike with text_to_nul.
                    c.label.assign(reinterpret_cast<const char*>(b + L::label_text), length - L::label_text - 1);
                } else {
                    if (length < L::formula_code) {
                        w.error = "FORMULA too short at offset " + std::to_string(at);
                        return w;
                    }
                    c.value = formats::load_le_double(b + L::formula_value);
                    std::uint16_t code_length = load_le16(b + L::formula_code_length);
                    // Demands an exact match, which lets the copy below take everything from the
                    // start of the code to the end of the body.
                    if (L::formula_body_length(code_length) != length) {
                        w.error = "FORMULA code length disagrees with its record at offset " + std::to_string(at);
                        return w;
                    }
                    c.code.assign(b + L::formula_code, b + length);
                }
                // Reached only once the checks have passed, so a rejected cell is absent from the
                // list.
                w.cells.push_back(std::move(c));
                break;
            }
            default: break;
        }
    }
    // The reader's verdict is consulted last, so records it returned before a failure are still
    // decoded, and an error found in the loop is reported instead of the reader's.
    w.ok = read.whole;
    if (!w.ok) w.error = read.error;
    return w;
}

}  // namespace interop
