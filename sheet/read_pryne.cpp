// The Pryne reader: the fixed head, the section table (its order checked
// before any section is followed), and the cell list walked by the lengths
// of its records.
#include <algorithm>
#include <string>

#include "formats/cell_names.hpp"
#include "formats/pryne_file.hpp"
#include "sheet/memory.hpp"
#include "sheet/number_text.hpp"
#include "sheet/reader_support.hpp"
#include "sheet/sheet.hpp"

namespace sheet {

namespace pryne = formats::pryne;
using formats::byte;
using formats::bytes_view;

namespace {

// Just the low three bits pick the alignment, so the other flag bits may hold anything: 0x0A masks
// to 2 and gives center. The codes 0, 4, 5 and 6 have no case of their own and fall back to left.
alignment alignment_of_flags(byte flags) {
    switch (flags & 0x07) {
        case 1: return alignment::right;
        case 2: return alignment::center;
        case 3: return alignment::repeat;
        case 7: return alignment::none;
        default: return alignment::left;
    }
}

// Indexes the head without bounds checks, so the caller must first have compared the file's size
// with head_size.
void read_settings(sheet& s, bytes_view f) {
    sheet_settings& st = s.settings;
    // This word is stored low byte first, unlike the row and count fields, which go through
    // load_be16: the bytes 34 12 give 0x1234.
    const std::uint16_t word = static_cast<std::uint16_t>(f[pryne::default_format_offset] | (f[pryne::default_format_offset + 1] << 8));
    st.default_format_word = word;
    st.default_format = vemra_display_format(word);
    const byte a = f[pryne::default_alignment_offset];
    // Fewer codes count here than in a cell's flags: a 3, which means repeat there, becomes left
    // here.
    st.label_alignment = a == 1 ? alignment::right : a == 2 ? alignment::center : alignment::left;
    st.protection = f[pryne::protection_offset] != 0;
    const byte* t = &f[pryne::titles_offset];
    // The title column is stored counting from 1 and kept counting from 0: a 5 becomes 4, while 0
    // and 1 both become 0 because the guard stops 0 from wrapping round.
    st.title_origin = reference{formats::load_be16(t), static_cast<std::uint16_t>(t[3] ? t[3] - 1 : 0), false, false};
    st.title_rows = t[2];
    st.title_columns = t[4];
    st.default_width = f[pryne::default_width_offset];
    for (unsigned c = 0; c < pryne::column_widths_count; ++c) {
        const byte w = f[pryne::column_widths_offset + c];
        // Widths are kept sparsely: a column without an entry uses default_width.
        if (w != pryne::default_width_marker) st.widths.push_back({static_cast<std::uint16_t>(c), w});
    }
    st.margin_right = f[pryne::right_margin_offset];
    st.page_length = f[pryne::page_length_offset];
    st.margin_top = f[pryne::top_margin_offset];
    st.margin_bottom = f[pryne::bottom_margin_offset];
    st.margin_left = f[pryne::left_margin_offset];
    st.automatic_recalculation = f[pryne::recalculation_offset] != 0;
    st.iteration_count = formats::load_be16(&f[pryne::iteration_count_offset]);
}

}  // namespace

// Nothing is returned on failure: the reason goes into s.damage, and whatever was read before that
// point stays in the sheet. A null counter turns on the reservations and the memory bound check;
// with a counter both are skipped.
void read_pryne_into(sheet& s, bytes_view f, cell_counter* counter) {
    s.format = file_format::pryne;
    if (!pryne::has_identification(f)) {
        s.format = file_format::unknown;
        s.damage = damage_info{0, "not a Pryne file: the identification text is missing"};
        return;
    }
    // Stands in for files cut short inside the head; once the head is known to be whole, the
    // identification bytes replace it.
    s.version = "1.0";
    if (f.size() < pryne::head_size) {
        s.damage = damage_info{f.size(), "the file ends inside its fixed head"};
        return;
    }
    {
        const auto id = f.subspan(pryne::identification_offset, pryne::identification_size);
        s.version = std::string(reinterpret_cast<const char*>(id.data()), id.size());
    }
    read_settings(s, f);

    // Slots count from 1 as in the file's table, so S[k] is section k and S[0] stays 0.
    std::size_t S[pryne::section_count + 1] = {};
    for (unsigned k = 1; k <= pryne::section_count; ++k) S[k] = pryne::section_offset(f, k);
    // The sections a reader follows lie in the order S9, S8, S7, S6, S5, S4
    // inside the file; each runs up to the next. (A file the Pryne importer
    // reads whole is read whole here: it follows the same sections and the
    // cell records after S4's start record, and looks at S1 to S3 no more.)
    bool ordered = S[pryne::cell_list_slot] <= f.size();
    // Equal neighbours pass and mean an empty section. With S4 inside the file, this chain puts S5
    // to S9 inside it too, and the unsigned differences S[slot - 1] - S[slot] taken below cannot
    // wrap.
    for (unsigned k = 9; k > 4 && ordered; --k) ordered = S[k] <= S[k - 1];
    if (!ordered) {
        s.damage = damage_info{pryne::section_table_offset, "the section table is out of order or points past the end of the file"};
        return;
    }
    for (unsigned slot : {pryne::text_6_slot, pryne::text_7_slot}) {
        formats::bounded_reader r{f.subspan(S[slot], S[slot - 1] - S[slot])};
        bytes_view text;
        // A text without a NUL is not damage: the whole section is taken instead.
        if (!read_nul_text(r, text)) text = r.data;
        s.settings.texts.emplace_back(reinterpret_cast<const char*>(text.data()), text.size());
    }
    // The tables are counted first so that one reservation covers all three. The division drops a
    // partial entry at a section's end, just as the loop bound below does: room for two and a half
    // entries counts as 2.
    std::size_t entries = 0;
    for (unsigned t = 1; t <= 3; ++t) {
        const unsigned slot = pryne::range_table_slot(t);
        entries += (S[slot - 1] - S[slot]) / pryne::range_entry_size;
    }
    s.range_attributes.reserve(entries);
    for (unsigned t = 1; t <= 3; ++t) {
        const unsigned slot = pryne::range_table_slot(t);
        for (std::size_t e = S[slot]; e + pryne::range_entry_size <= S[slot - 1]; e += pryne::range_entry_size) {
            const pryne::range_entry re = pryne::load_range_entry(f.data() + e);
            range_attribute a;
            a.table = static_cast<std::uint8_t>(t);
            a.first = reference{re.first_row, re.first_column, true, true};
            a.last = reference{re.last_row, re.last_column, true, true};
            a.value = re.attribute;
            s.range_attributes.push_back(a);
        }
    }

    // Cells after the start record, up to the end record.
    const bytes_view list = f;
    // This may land past the end of the file, since the order check covers just the start of the
    // section; the tests below therefore compare before they subtract.
    std::size_t at = S[pryne::cell_list_slot] + pryne::list_record_size;
    if (!counter && at < list.size()) {
        // As many as the rest of the file can hold, within the memory bound
        // (as the Vemra reader sizes them).
        const std::size_t rest = list.size() - at;
        const std::size_t nodes = std::min(2 * rest, most_nodes(f.size()));
        // The divisor is the shortest record length the loop accepts, so this is an upper bound on
        // the number of cells.
        reserve_large(s.cells, rest / (pryne::record_content_offset + 3) + 1);
        reserve_large(s.nodes, nodes);
        reserve_large(s.children, nodes);
        s.pool.reserve(rest + rest / 2);
    }
    for (;;) {
        if (!counter && meets_memory_bound(s, f.size(), at)) break;
        // The first test must come first, because list.size() - at would wrap if at lay past the
        // end.
        if (at > list.size() || list.size() - at < 2) {
            s.damage = damage_info{std::min(at, list.size()), "the cell list ends without its end record"};
            break;
        }
        const std::uint16_t length = formats::load_be16(list.data() + at);
        // A zero length is the end record, the one normal way out of the loop; it leaves s.damage
        // as it was.
        if (length == 0) break;
        // The length covers the whole record, its own two bytes included. The minimum leaves one
        // content byte, enough for the NUL of an empty text, and two closing bytes. Passing both
        // tests guarantees that the walk moves forward and stays within the file.
        if (length < pryne::record_content_offset + 1 + 2 || length > list.size() - at) {
            s.damage = damage_info{at, "a cell record of length " + std::to_string(length) +
                                      (length > list.size() - at ? " runs past the end of the file" : " is too short")};
            break;
        }
        const bytes_view rec = list.subspan(at, length);
        cell c;
        c.offset = static_cast<std::uint32_t>(at);
        c.row = formats::load_be16(rec.data() + pryne::record_row_offset);
        const byte column = rec[pryne::record_column_offset];
        // Columns count from 1 in the file: 3 becomes 2. Both 0 and 1 become column 0, and
        // column_zero keeps them apart.
        c.column = static_cast<std::uint16_t>(column == 0 ? 0 : column - 1);
        c.column_zero = column == 0;
        c.flags = rec[pryne::record_flags_offset];
        // The view stops before the closing bytes, so no text can run into them, but still begins
        // at the record's start, so the record offsets serve directly as positions in it.
        formats::bounded_reader content{rec.first(length - pryne::trailing_length_size), pryne::record_content_offset};
        // Just records the damage at the record's start; each use must also leave the loop, by
        // break or by clearing ok, or the cell would still be kept.
        auto broken = [&](const char* what) { s.damage = damage_info{at, std::string("a cell record's ") + what}; };
        const pryne::cell_kind kind = pryne::kind_of(c.flags);
        bool ok = true;
        if (kind == pryne::cell_kind::label) {
            c.type = cell_type::label;
            c.align = alignment_of_flags(c.flags);
            // Compares the whole flag byte, not the masked alignment bits.
            c.formula_as_text = c.flags == pryne::flags_formula_text_label;
            bytes_view text;
            if (!(ok = read_nul_text(content, text))) broken("label text has no end inside its record");
            else c.text = add_text(s, text);
        } else {
            if (length < pryne::record_text_offset + 1 + 2) {
                broken("record is too short for its format bytes");
                break;
            }
            c.format_word = static_cast<std::uint16_t>(rec[pryne::record_format_offset] | (rec[pryne::record_format_offset + 1] << 8));
            // The link bit is masked out just for choosing the display format; format_word keeps
            // it.
            c.format = vemra_display_format(static_cast<std::uint16_t>(c.format_word & ~(pryne::format_link_bit)));
            if (kind == pryne::cell_kind::number) {
                c.type = cell_type::number;
                content.pos = pryne::record_text_offset;
                bytes_view text;
                if (!(ok = read_nul_text(content, text))) broken("number text has no end inside its record");
                else {
                    c.text = add_text(s, text);
                    // The text is kept even when it does not parse as a number; has_value tells
                    // the two cases apart.
                    c.has_value = parse_number(text_of(s, c.text), c.value);
                }
            } else {
                c.type = cell_type::formula;
                if (length < pryne::record_items_offset + 1 + 2) {
                    broken("record is too short for its value field");
                    break;
                }
                content.pos = pryne::record_items_offset;
                // The token reader appends nodes, children and texts as it goes and leaves them
                // behind on failure, so the sizes are noted here for the rollback.
                const std::size_t nodes = s.nodes.size(), children = s.children.size(), pool = s.pool.size();
                c.formula = read_token_stream(s, content, stream_dialect::pryne);
                if (c.formula == no_formula) {
                    s.nodes.resize(nodes);
                    s.children.resize(children);
                    s.pool.resize(pool);
                    // An unreadable formula does not end the walk: the cell is kept with this
                    // mark, and the record's length still leads to the next one.
                    c.formula_unreadable = true;
                    content.pos = content.data.size();
                } else if (s.nodes[c.formula].kind == node_kind::link) {
                    const node& l = s.nodes[c.formula];
                    c.type = cell_type::link;
                    texts_for(s, c).link_file = l.text;
                    std::string ref;
                    formats::append_wide_cell_name(ref, l.a.column, l.a.row);
                    {
                        const text_ref r = add_text(s, ref);
                        texts_for(s, c).link_reference = r;
                    }
                }
            }
        }
        if (!ok) break;
        // An attached text: the BE16 after the content is not the length.
        if (!c.formula_unreadable && formats::remaining(content) > 0) {
            bytes_view note;
            if (read_nul_text(content, note)) {
                const text_ref t = add_text(s, note);
                texts_for(s, c).note = t;
            }
        }
        keep_cell(s, c, counter);
        at += length;
    }
}

// The sheet comes back even for a damaged or foreign file, so callers must look at its damage and
// format.
sheet read_pryne(bytes_view f) {
    sheet s;
    read_pryne_into(s, f, nullptr);
    return s;
}

}  // namespace sheet
