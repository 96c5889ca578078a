// The Vemra reader: the fixed settings area at its fixed offsets, the
// sections the pointer words locate (each checked against the file before it
// is followed), and the cell list walked record by record by its lengths.
#include <algorithm>
#include <cstring>
#include <string>

#include "formats/number_text.hpp"
#include "formats/vemra_file.hpp"
#include "formats/vemra_formula.hpp"
#include "sheet/memory.hpp"
#include "sheet/number_text.hpp"
#include "sheet/reader_support.hpp"
#include "sheet/sheet.hpp"

namespace sheet {

namespace vemra = formats::vemra;
using formats::byte;
using formats::bytes_view;

namespace {

// The mask drops the other flag bits first, so a cell flagged as formula text or link still yields
// its alignment.
alignment alignment_of_flags(byte flags) {
    switch (flags & vemra::alignment_mask) {
        case vemra::align_left: return alignment::left;
        case vemra::align_right: return alignment::right;
        case vemra::align_centre: return alignment::center;
        case vemra::align_repeat: return alignment::repeat;
        case vemra::align_none: return alignment::none;
        default: return alignment::left;  // readers take other values as left
    }
}

// Unlike the cell flags, this settings byte is compared whole, without a mask: a byte equal to
// neither the right nor the centre code, stray high bits included, gives left.
alignment default_alignment_of(byte b) {
    return b == vemra::align_right ? alignment::right : b == vemra::align_centre ? alignment::center : alignment::left;
}

// The view borrows the bytes and copies nothing, so it is good only as long as the buffer behind
// b.
std::string_view as_text(bytes_view b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); }

// Reads at fixed offsets with no bounds checks of its own. The caller must have made sure that the
// file holds the whole fixed area, as read_head does just before the call.
void read_fixed_area(sheet& s, bytes_view f) {
    sheet_settings& st = s.settings;
    const std::uint16_t word = formats::load_le16(&f[vemra::default_format]);
    st.default_format_word = word;
    st.default_format = vemra_display_format(word);
    st.label_alignment = default_alignment_of(f[vemra::default_alignment]);
    st.protection = f[vemra::global_protection] != 0;
    const std::uint16_t title_row = formats::load_le16(&f[vemra::title_row]);
    st.title_rows = f[vemra::title_row_count];
    st.title_columns = f[vemra::title_column_count];
    // The row is taken as stored, but the column byte counts from one: 3 becomes column 2. A zero
    // byte stays 0, since subtracting one would wrap to 65535 in the 16-bit field.
    st.title_origin = reference{title_row, static_cast<std::uint16_t>(f[vemra::title_column] ? f[vemra::title_column] - 1 : 0), false, false};
    st.default_width = f[vemra::default_column_width];
    // The byte for column c, counted from one, lies c bytes after the default width, which is why
    // the loop starts at 1. A width of 12 at c = 5 is stored as column 4, width 12.
    for (unsigned c = 1; c <= vemra::max_column; ++c) {
        const byte w = f[vemra::default_column_width + c];
        // Columns holding the marker or zero get no entry, so st.widths is sparse and a column
        // missing from it falls under default_width.
        if (w != vemra::width_default_marker && w != 0) st.widths.push_back({static_cast<std::uint16_t>(c - 1), w});
    }
    st.margin_right = f[vemra::right_margin];
    st.page_length = f[vemra::page_length];
    st.margin_top = f[vemra::top_margin];
    st.margin_bottom = f[vemra::bottom_margin];
    st.margin_left = f[vemra::left_margin];
    st.automatic_recalculation = f[vemra::recalculation] != 0;
    st.iteration_count = f[vemra::iteration_count];  // readers use the low byte
}

// State shared by the steps of one reading. It is filled by position, as in {s, f, {}, true,
// counter}, so a change in the order of the members must be made in those initialisers too. The
// pointer words stay zero until read_head loads them.
struct vemra_walk {
    sheet& s;
    bytes_view f;
    std::uint16_t p[vemra::pointer_count];
    bool values_stored = true;  // formula values are results, not the Pryne importer's zeros
    cell_counter* counter = nullptr;
};

// The sum is made in size_t, so a pointer word near 65535 does not wrap when the base is added.
// The result is not checked against the file; whoever follows it must do that.
std::size_t file_offset(const vemra_walk& w, std::size_t k) { return static_cast<std::size_t>(w.p[k]) + vemra::position_base; }

// A NUL-terminated text section at pointer k, ending at the next section.
bool read_text_section(vemra_walk& w, std::size_t k, std::size_t end, std::string& out) {
    const std::size_t at = file_offset(w, k);
    // A section has to hold at least one byte: at equal to end counts as damage, so pointers that
    // are out of order or coincide are refused before subspan is called.
    if (at >= w.f.size() || end > w.f.size() || at >= end) {
        w.s.damage = damage_info{formats::vemra::pointer_offset(k), "a text section lies outside the file or its neighbours"};
        return false;
    }
    // The reader sees just this section, so a text that lacks its NUL cannot run on into the next
    // one.
    formats::bounded_reader r{w.f.subspan(at, end - at)};
    bytes_view text;
    if (!read_nul_text(r, text)) text = r.data;  // a section without its NUL ends at the next one
    out.assign(as_text(text));
    return true;
}

bool read_names(vemra_walk& w) {
    const std::size_t at = file_offset(w, vemra::p_range_names), end = file_offset(w, vemra::p_tag);
    // The test for order comes first because end - at is unsigned and would wrap to a huge number
    // if the pointers were reversed. The last test leaves room for the index size word.
    if (at > end || end > w.f.size() || end - at < 2) {
        w.s.damage = damage_info{vemra::pointer_offset(vemra::p_range_names), "the range-name block lies outside the file"};
        return false;
    }
    const bytes_view block = w.f.subspan(at, end - at);
    const std::size_t index_size = formats::load_le16(block.data());
    // The index must be a whole number of entries and fit behind its own size word. The block is
    // known to hold two bytes, so block.size() - 2 cannot wrap.
    if (index_size % vemra::range_name_entry_size != 0 || index_size > block.size() - 2) {
        w.s.damage = damage_info{at, "the range-name index runs past its block"};
        return false;
    }
    // Name offsets count from here, the first byte after the index: with an index of 16 bytes the
    // text starts at byte 18 of the block.
    const bytes_view text = block.subspan(2 + index_size);
    for (std::size_t e = 0; e < index_size / vemra::range_name_entry_size; ++e) {
        const byte* p = block.data() + 2 + e * vemra::range_name_entry_size;
        range_name n;
        // An entry is a row word and column byte for the first corner, the same for the last
        // corner, then the word at byte 6 that says where the name starts. Column bytes count from
        // one, and zero is kept as column 0.
        n.first = reference{formats::load_le16(p), static_cast<std::uint16_t>(p[2] ? p[2] - 1 : 0), true, true};
        n.last = reference{formats::load_le16(p + 3), static_cast<std::uint16_t>(p[5] ? p[5] - 1 : 0), true, true};
        const std::size_t offset = formats::load_le16(p + 6);
        // On a bad offset the names already added stay in the sheet. The damage is placed at the
        // entry's own position in the file, past the size word and the entries before it.
        if (offset >= text.size()) {
            w.s.damage = damage_info{at + 2 + e * vemra::range_name_entry_size, "a range name lies outside the name text"};
            return false;
        }
        // A name ends at the character that carries the end bit, at a NUL, at the maximum length
        // or at the end of the text, whichever comes first. The marked character belongs to the
        // name, so it is added with the bit removed before the loop stops; a NUL is not added.
        for (std::size_t i = offset; i < text.size() && n.name.size() < vemra::max_name_length; ++i) {
            const byte b = text[i];
            if (b == 0) break;
            n.name.push_back(static_cast<char>(b & ~vemra::name_end_bit));
            if (b & vemra::name_end_bit) break;
        }
        // Names are kept in index order with no check for repeats or for an empty name.
        w.s.names.push_back(std::move(n));
    }
    return true;
}

bool read_range_tables(vemra_walk& w) {
    for (unsigned t = 1; t <= 4; ++t) {
        const std::size_t at = file_offset(w, vemra::range_table_pointer(t));
        // The tables hold no count of their own. Each ends where the next one starts, and the
        // fourth ends at the cell list, so the pointers have to ascend; two equal pointers mean an
        // empty table.
        const std::size_t end = t < 4 ? file_offset(w, vemra::range_table_pointer(t + 1)) : file_offset(w, vemra::p_cell_list);
        if (at > end || end > w.f.size()) {
            w.s.damage = damage_info{vemra::pointer_offset(vemra::range_table_pointer(t)), "a range attribute table lies outside the file"};
            return false;
        }
        // Table 4 may be followed by the one pad byte.
        for (std::size_t e = at; e + vemra::range_attribute_entry_size <= end; e += vemra::range_attribute_entry_size) {
            const byte* p = w.f.data() + e;
            range_attribute a;
            a.table = static_cast<std::uint8_t>(t);
            a.first = reference{formats::load_le16(p), p[2], true, true};
            a.last = reference{formats::load_le16(p + 3), p[5], true, true};
            a.value = formats::load_le16(p + 6);
            w.s.range_attributes.push_back(a);
        }
    }
    return true;
}

// The optional extension after a record's content: 14 bytes and a text.
void read_attached(vemra_walk& w, formats::bounded_reader& r, std::uint16_t length, cell& c) {
    // Here r stands just behind the content. If the two bytes left repeat the record's length,
    // they are the closing length word and there is no extension.
    if (formats::remaining(r) == 2 && formats::load_le16(r.data.data() + r.pos) == length) return;
    // The smallest extension is 17 bytes: 14 fixed ones, the NUL of an empty text and the closing
    // length word. Anything shorter is passed over without being reported as damage.
    if (formats::remaining(r) < 14 + 1 + 2) return;
    // The window skips the 14 bytes and leaves out the closing word. With 20 bytes remaining it
    // covers 4, enough for three characters and their NUL. A text with no NUL inside the window
    // gives no note.
    formats::bounded_reader t{r.data.subspan(r.pos + 14, formats::remaining(r) - 14 - 2)};
    bytes_view text;
    if (read_nul_text(t, text)) {
        const text_ref n = add_text(w.s, text);
        texts_for(w.s, c).note = n;
    }
}

void read_cells(vemra_walk& w) {
    sheet& s = w.s;
    const std::size_t list = file_offset(w, vemra::p_cell_list);
    // The order of the tests keeps the subtraction from wrapping, and passing both means that at
    // starts no further than the end of the file.
    if (list > w.f.size() || w.f.size() - list < vemra::start_record_size) {
        s.damage = damage_info{vemra::pointer_offset(vemra::p_cell_list), "the cell list lies outside the file"};
        return;
    }
    std::size_t at = list + vemra::start_record_size;
    if (!w.counter) {
        // As many as the rest of the file can hold, within the memory bound:
        // a record of a few bytes makes a cell, a byte of a token stream no
        // more than two nodes, and every text is bytes of the record.
        const std::size_t rest = w.f.size() - at;
        const std::size_t nodes = std::min(2 * rest, most_nodes(w.f.size()));
        // A record shorter than its header and closing length word is refused below, so this
        // quotient is the most cells the remaining bytes can make.
        reserve_large(s.cells, rest / (vemra::cell_header_size + 2) + 1);
        reserve_large(s.nodes, nodes);
        reserve_large(s.children, nodes);
        s.pool.reserve(rest);
    }
    for (;;) {
        // Tested before each record when cells are being stored. On reaching the bound the walk
        // stops, and the cells kept so far remain in the sheet.
        if (!w.counter && meets_memory_bound(s, w.f.size(), at)) return;
        // At this point at is never past the end of the file, because the length check below holds
        // for every step taken, so the subtraction is sound.
        if (w.f.size() - at < 2) {
            s.damage = damage_info{at, "the file ends before the end of the cell list"};
            return;
        }
        const std::uint16_t length = formats::load_le16(w.f.data() + at);
        // This has to come before the check for short records, which would otherwise report the
        // regular end of the list as damage.
        if (length == 0) return;  // the end record
        // The length counts the whole record, its header and closing length word included. The
        // lower limit also makes sure the walk moves forward; the upper one keeps the record, and
        // the next position, inside the file.
        if (length < vemra::cell_header_size + 2 || length > w.f.size() - at) {
            s.damage = damage_info{at, "a cell record of length " + std::to_string(length) +
                                      (length > w.f.size() - at ? " runs past the end of the file" : " is too short")};
            return;
        }
        const bytes_view rec = w.f.subspan(at, length);
        cell c;
        c.offset = static_cast<std::uint32_t>(at);
        c.row = formats::load_le16(rec.data() + vemra::cell_row_offset);
        const byte column = rec[vemra::cell_column_offset];
        // Columns are stored counting from one, so 1 becomes 0. A stored zero also becomes 0, and
        // column_zero is what tells the two apart.
        c.column = static_cast<std::uint16_t>(column == 0 ? 0 : column - 1);
        c.column_zero = column == 0;
        c.flags = rec[vemra::cell_flags_offset];
        // Two readers share the record: r runs to its very end, while content stops before the
        // closing length word. Both count from the record's first byte, so a position can be
        // handed from one to the other.
        formats::bounded_reader r{rec.first(length), vemra::cell_header_size};
        // Records the damage at the start of the record; the caller must return after it, which
        // ends the walk. The record at fault adds no cell, and those before it stay.
        auto broken = [&](const char* what) {
            s.damage = damage_info{at, std::string("a cell record's ") + what};
        };
        // Content runs up to the trailing length word.
        formats::bounded_reader content{rec.first(length - 2), vemra::label_text_offset};
        if (vemra::is_label(c.flags)) {
            c.type = cell_type::label;
            c.align = alignment_of_flags(c.flags);
            c.formula_as_text = (c.flags & vemra::flag_formula_text) != 0;
            bytes_view text;
            if (!read_nul_text(content, text)) {
                broken("label text has no end inside its record");
                return;
            }
            c.text = add_text(s, text);
        } else {
            // The two extra bytes are the closing length word. The test has to pass before the
            // format word is loaded.
            if (length < vemra::number_text_offset + 2) {
                broken("record too short for its format word");
                return;
            }
            c.format_word = formats::load_le16(rec.data() + vemra::cell_format_offset);
            c.format = vemra_display_format(c.format_word);
            content.pos = vemra::number_text_offset;
            if (vemra::is_number(c.flags)) {
                c.type = cell_type::number;
                c.has_value = true;
                // A counted cell carries its value alone (the text and its
                // mark are the model's): a plain decimal is read to its NUL
                // in the one pass that finds it.
                const char* start = reinterpret_cast<const char*>(content.data.data()) + content.pos;
                bool exact = false;
                // Stored cells take the longer path below because they also need the text and the
                // mark for unclean numbers. A null result here sends a counted cell down that path
                // as well.
                const char* nul = w.counter ? read_short_number_text(start, start + formats::remaining(content), c.value, exact)
                                            : nullptr;
                if (nul) {
                    if (!exact) c.value = formats::number_text_value(start, nul);
                    // Steps over the digits and the NUL, leaving the reader just behind the text:
                    // for 12.5 the NUL is 4 characters on, so the position moves by 5. The note is
                    // looked for from there.
                    content.pos += static_cast<std::size_t>(nul - start) + 1;
                } else {
                    bytes_view text;
                    if (!read_nul_text(content, text)) {
                        broken("number text has no end inside its record");
                        return;
                    }
                    // The value the exporters take: a text that is not a
                    // clean number still has one, and is marked.
                    const char* chars = reinterpret_cast<const char*>(text.data());
                    c.value = formats::number_text_value(chars, chars + text.size());
                    if (!w.counter) {
                        c.text = add_text(s, text);
                        c.unclean_number_text = !formats::is_clean_number_text(chars, chars + text.size());
                    }
                }
            } else {
                c.type = cell_type::formula;
                if (length < vemra::formula_stream_offset + 2) {
                    broken("record too short for its stored value");
                    return;
                }
                c.value = formats::load_le_double(rec.data() + vemra::formula_value_offset);
                // The stored double is loaded in either case; has_value tells whether it counts as
                // a result. It does not when the format word marks the value absent or when the
                // trailer word names the Pryne importer.
                c.has_value = w.values_stored && (c.format_word & vemra::format_value_absent) == 0;
                content.pos = vemra::formula_stream_offset;
                if (c.flags & vemra::flag_link) {
                    // A cell linked to another file holds no token stream: its
                    // value comes from the file and cell the two texts name.
                    c.type = cell_type::link;
                } else {
                    // The sizes are noted so that a stream that fails partway can be undone.
                    // Without the three resizes its half-built nodes, children and pool text would
                    // stay in the sheet with no cell that uses them.
                    const std::size_t nodes = s.nodes.size(), children = s.children.size(), pool = s.pool.size();
                    c.formula = read_token_stream(s, content, stream_dialect::vemra);
                    if (c.formula == no_formula) {
                        s.nodes.resize(nodes);
                        s.children.resize(children);
                        s.pool.resize(pool);
                        c.formula_unreadable = true;
                        // The record is still left by its length.
                        content.pos = content.data.size();
                    }
                }
            }
        }
        // The link bit counts in formula cells only, as the Lotus exporters
        // read it: the Pryne importer carries the bit over from any Pryne
        // cell's flags, where a label or number holds no link texts.
        if (c.type == cell_type::link) {
            // A text without its NUL runs to the record's end, as the Pryne
            // importer may write it when it cuts a link's text to fit (fuzz
            // finding: such a file was taken for damaged).
            auto text_to_end = [&content](bytes_view& out) {
                if (read_nul_text(content, out)) return;
                out = content.data.subspan(content.pos);
                content.pos = content.data.size();
            };
            bytes_view file_name, ref;
            text_to_end(file_name);
            text_to_end(ref);
            const text_ref file_text = add_text(s, file_name), ref_text = add_text(s, ref);
            texts_for(s, c).link_file = file_text;
            texts_for(s, c).link_reference = ref_text;
        }
        // Hands the end of the content over to r, which still sees the closing length word that
        // read_attached compares.
        r.pos = content.pos;
        // A stream that could not be read has no known end, so the place where an extension would
        // start is unknown and none is looked for.
        if (!c.formula_unreadable) read_attached(w, r, length, c);
        keep_cell(s, c, w.counter);
        // The step is the record's own length and not the reader's position, so bytes that nothing
        // above has read are skipped and the next record is still found.
        at += length;
    }
}

// Everything before the cell list, into `w.s`; false at a damage.
bool read_head(vemra_walk& w) {
    sheet& s = w.s;
    const bytes_view f = w.f;
    s.format = file_format::vemra;
    if (!vemra::has_signature(f)) {
        // The format was set to vemra above and is taken back here, so a caller can tell a foreign
        // file from a damaged Vemra file, which keeps its format.
        s.format = file_format::unknown;
        s.damage = damage_info{0, "not a Vemra file: the signature is missing"};
        return false;
    }
    s.version = "2.00";
    // Must come before read_fixed_area and the loads after it, which index the file without
    // checks.
    if (f.size() < vemra::fixed_area_size) {
        s.damage = damage_info{f.size(), "the file ends inside its fixed settings area"};
        return false;
    }
    if (!vemra::has_full_signature(f)) s.version = "2.00 (signature differs after its first six bytes)";
    read_fixed_area(s, f);
    // Has to be settled before any formula cell is read, since both cell walks consult it to
    // decide has_value.
    w.values_stored = formats::load_le16(&f[vemra::trailer_word_offset]) != vemra::trailer_word_pryne_importer;
    // All pointer words are loaded before the first section is followed, because a section's end
    // is found from another section's pointer.
    for (std::size_t k = 0; k < vemra::pointer_count; ++k) w.p[k] = formats::load_le16(&f[vemra::pointer_offset(k)]);

    std::string header, footer;
    // These two calls imply the order in the file: footer, then header, then range names. Each
    // text ends where the following section starts.
    if (!read_text_section(w, vemra::p_footer_text, file_offset(w, vemra::p_header_text), footer)) return false;
    if (!read_text_section(w, vemra::p_header_text, file_offset(w, vemra::p_range_names), header)) return false;
    s.settings.footer = footer;
    s.settings.header = header;
    // For these sections the end is given by the pointer one lower in the table, so their order in
    // the file runs against that of the pointers. Section 6 becomes the first entry of
    // settings.texts and section 7 the second.
    for (unsigned section : {6u, 7u}) {
        const std::size_t k = vemra::text_section_pointer(section);
        std::string text;
        if (!read_text_section(w, k, file_offset(w, k - 1), text)) return false;
        s.settings.texts.push_back(text);
    }
    return read_names(w) && read_range_tables(w);
}

}  // namespace

// The outcome is left in s, with any trouble in s.damage, and s is not cleared first, so pass a
// fresh sheet. After a damage in the head no cells are read. With a counter the arrays are not
// reserved and the memory bound is not tested.
void read_vemra_into(sheet& s, bytes_view f, cell_counter* counter) {
    vemra_walk w{s, f, {}, true, counter};
    if (read_head(w)) read_cells(w);
}

sheet read_vemra(bytes_view f) {
    sheet s;
    read_vemra_into(s, f, nullptr);
    return s;
}

// Reads one bare token stream, using s as working space. Clearing the three arrays makes formulas
// and texts that referred into them earlier stale, so s should not be a loaded sheet whose cells
// are still needed. An unreadable stream returns no_formula.
std::uint32_t read_vemra_formula(sheet& s, bytes_view code) {
    s.nodes.clear();
    s.children.clear();
    s.pool.clear();
    formats::bounded_reader r{code};
    return read_token_stream(s, r, stream_dialect::vemra);
}

// Hands cells to the visitor one at a time without storing them in s. Unlike read_cells it records
// no damage in the cell list: a bad record just ends the walk, so a caller that must tell the two
// apart needs read_cells. Attached notes are not read.
void walk_vemra_cells(sheet& s, bytes_view f, const checked_visitor& v) {
    vemra_walk w{s, f, {}, true, nullptr};
    if (!read_head(w)) return;
    const std::size_t list = file_offset(w, vemra::p_cell_list);
    if (list > f.size() || f.size() - list < vemra::start_record_size) return;
    for (std::size_t at = list + vemra::start_record_size;; ) {
        if (f.size() - at < 2) return;
        const std::uint16_t length = formats::load_le16(f.data() + at);
        // The end record has length zero and so falls under the lower limit, which spares it a
        // test of its own.
        if (length < vemra::cell_header_size + 2 || length > f.size() - at) return;  // the end record among them
        const byte* rec = f.data() + at;
        checked_cell c;
        c.row = formats::load_le16(rec + vemra::cell_row_offset);
        const byte column = rec[vemra::cell_column_offset];
        c.column = static_cast<std::uint16_t>(column == 0 ? 0 : column - 1);
        const byte flags = rec[vemra::cell_flags_offset];
        // Content runs up to the trailing length word.
        formats::bounded_reader content{bytes_view(rec, length - 2), vemra::label_text_offset};
        if (vemra::is_label(flags)) {
            c.type = cell_type::label;
            c.align = alignment_of_flags(flags);
            bytes_view text;
            if (!read_nul_text(content, text)) return;
            // The text is a view into f and not a copy, so the visitor may use it only while the
            // file's bytes are kept.
            c.text = as_text(text);
        } else {
            if (length < vemra::number_text_offset + 2) return;
            c.format = vemra_display_format(formats::load_le16(rec + vemra::cell_format_offset));
            content.pos = vemra::number_text_offset;
            if (vemra::is_number(flags)) {
                c.type = cell_type::number;
                c.has_value = true;
                const char* start = reinterpret_cast<const char*>(rec) + content.pos;
                const char* const end = start + formats::remaining(content);
                bool exact = false;
                const char* nul = read_short_number_text(start, end, c.value, exact);
                // When the short reader gives up, the NUL is searched for within the content. If
                // there is none the whole walk ends, not just this record.
                if (!nul) nul = static_cast<const char*>(std::memchr(start, 0, static_cast<std::size_t>(end - start)));
                if (!nul) return;
                if (!exact) c.value = formats::number_text_value(start, nul);
            } else {
                if (length < vemra::formula_stream_offset + 2) return;
                const std::uint16_t word = formats::load_le16(rec + vemra::cell_format_offset);
                c.type = cell_type::formula;
                c.value = formats::load_le_double(rec + vemra::formula_value_offset);
                c.has_value = w.values_stored && (word & vemra::format_value_absent) == 0;
                content.pos = vemra::formula_stream_offset;
                if (flags & vemra::flag_link) {
                    c.type = cell_type::link;
                    // As in read_cells, a link text without its NUL takes the rest of the content;
                    // the reader is then at the end, which leaves the second text empty if it was
                    // the first that ran on.
                    auto text_to_end = [&content](std::string_view& out) {
                        bytes_view t;
                        if (!read_nul_text(content, t)) {
                            t = content.data.subspan(content.pos);
                            content.pos = content.data.size();
                        }
                        out = as_text(t);
                    };
                    text_to_end(c.link_file);
                    text_to_end(c.link_reference);
                } else {
                    // The key from the stream's bytes; the tree only for a
                    // formula of no key, whose text the check makes.
                    const std::size_t stream_at = content.pos;
                    switch (key_of_token_stream(content, stream_dialect::vemra, c.key)) {
                        // An unreadable formula does not stop the walk; the visitor still receives
                        // the cell, with its stored value and this mark.
                        case stream_key::unreadable: c.unreadable = true; break;
                        case stream_key::keyed:
                            c.keyed = true;
                            // The view reaches to the closing length word, so it can hold bytes
                            // that follow the stream itself, such as an extension.
                            c.code = content.data.subspan(stream_at);
                            break;
                        case stream_key::unkeyed:
                            content.pos = stream_at;
                            // The tree is built afresh for each unkeyed formula, which keeps the
                            // arrays from growing over the walk. The formula is therefore valid
                            // only until the next such cell, and the visitor must finish with it
                            // during its call.
                            s.nodes.clear();
                            s.children.clear();
                            s.pool.clear();
                            c.formula = read_token_stream(s, content, stream_dialect::vemra);
                            break;
                    }
                }
            }
        }
        v.visit(v.context, s, c);
        at += length;
    }
}

}  // namespace sheet
