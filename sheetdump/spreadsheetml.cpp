#include "sheetdump/spreadsheetml.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "formats/number_text.hpp"
#include "sheet/formula_text.hpp"
#include "sheetdump/escaping.hpp"
#include "sheetdump/grid.hpp"
#include "sheetdump/workbook_text.hpp"

namespace sheetdump {

namespace {

using namespace std::string_view_literals;
using sheet::format_kind;

// The grid of today's sheets.
constexpr std::uint32_t most_rows = 1048576;
constexpr unsigned most_columns = 16384;

constexpr std::string_view xml_head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view relationships_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The error values of the workbook for the sheet's special values.
constexpr std::string_view error_na = "#N/A", error_err = "#VALUE!";
std::string_view error_of(double v) { return std::isnan(v) ? error_na : error_err; }

// Text in UTF-8 as XML content, or as an attribute value.
void append_xml(std::string& out, std::string_view utf8, bool attribute = false) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        std::string_view entity;
        switch (utf8[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = attribute ? "&quot;" : ""; break;
            case '\n': entity = attribute ? "&#10;" : ""; break;
            case '\t': entity = attribute ? "&#9;" : ""; break;
            default: break;
        }
        if (entity.empty()) continue;
        out.append(utf8, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(utf8, plain);
}

void append_number(std::string& out, double v) {
    char text[formats::shortest_text_room];
    out.append(text, formats::write_shortest_number(text, v));
}

std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// ---- styles ----

enum class horizontal : std::uint8_t { none, left, right, center, fill };
constexpr std::string_view horizontal_names[] = {"", "left", "right", "center", "fill"};
constexpr unsigned horizontal_count = 5;

horizontal horizontal_of(sheet::alignment a) {
    switch (a) {
        case sheet::alignment::left: return horizontal::left;
        case sheet::alignment::right: return horizontal::right;
        case sheet::alignment::center: return horizontal::center;
        case sheet::alignment::repeat: return horizontal::fill;
        default: return horizontal::none;
    }
}

struct cell_style {
    std::uint32_t number_format = 0;  // numFmtId: 0 General, 164 on our own
    horizontal align = horizontal::none;
    bool unlocked = false;
};

// The cell styles the cells use, in the order first used; style 0 is
// General, no alignment, locked. A cell finds its style by a key of its
// format, alignment and lock, without making a text. The table is kept
// from one workbook to the next: only the keys set are cleared.
struct style_table {
    static constexpr unsigned kinds = static_cast<unsigned>(format_kind::special) + 1;
    std::vector<std::int32_t> by_key = std::vector<std::int32_t>(kinds * 256 * horizontal_count * 2, -1);
    std::vector<std::uint32_t> keys_set{};
    std::vector<cell_style> styles{cell_style{}};
    std::map<std::string, std::uint32_t> format_ids{};  // formatCode to numFmtId

    std::uint32_t style_of(sheet::display_format f, horizontal align, bool unlocked) {
        if (!formats::kind_has_decimals(f.kind) || f.kind == format_kind::special) f.decimals = 0;
        const std::size_t key =
            ((static_cast<std::size_t>(f.kind) * 256 + f.decimals) * horizontal_count + static_cast<unsigned>(align)) * 2 + unlocked;
        if (by_key[key] >= 0) return static_cast<std::uint32_t>(by_key[key]);
        cell_style st{0, align, unlocked};
        const std::string code = workbook_number_format(f);
        if (!code.empty()) st.number_format = format_ids.try_emplace(code, 164 + static_cast<std::uint32_t>(format_ids.size())).first->second;
        std::uint32_t index = 0;
        for (; index < styles.size(); ++index) {
            const cell_style& o = styles[index];
            if (o.number_format == st.number_format && o.align == st.align && o.unlocked == st.unlocked) break;
        }
        if (index == styles.size()) styles.push_back(st);
        by_key[key] = static_cast<std::int32_t>(index);
        keys_set.push_back(static_cast<std::uint32_t>(key));
        return index;
    }

    // Back to style 0 alone, for the next workbook.
    void clear() {
        for (const std::uint32_t key : keys_set) by_key[key] = -1;
        keys_set.clear();
        styles.assign(1, cell_style{});
        format_ids.clear();
    }
};

std::string styles_part(const style_table& t) {
    std::string x(xml_head);
    x += "<styleSheet xmlns=\""sv;
    x += main_ns;
    x += "\">"sv;
    if (!t.format_ids.empty()) {
        x += "<numFmts count=\"" + std::to_string(t.format_ids.size()) + "\">";
        for (const auto& [code, id] : t.format_ids) {
            x += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
            append_xml(x, code, true);
            x += "\"/>"sv;
        }
        x += "</numFmts>"sv;
    }
    x += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    x += "<cellXfs count=\"" + std::to_string(t.styles.size()) + "\">";
    for (const cell_style& st : t.styles) {
        x += "<xf numFmtId=\"" + std::to_string(st.number_format) + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (st.number_format) x += " applyNumberFormat=\"1\""sv;
        if (st.align != horizontal::none) x += " applyAlignment=\"1\""sv;
        if (st.unlocked) x += " applyProtection=\"1\""sv;
        if (st.align == horizontal::none && !st.unlocked) {
            x += "/>"sv;
            continue;
        }
        x += ">"sv;
        if (st.align != horizontal::none) {
            x += "<alignment horizontal=\""sv;
            x += horizontal_names[static_cast<unsigned>(st.align)];
            x += "\"/>"sv;
        }
        if (st.unlocked) x += "<protection locked=\"0\"/>"sv;
        x += "</xf>"sv;
    }
    x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return x;
}

// ---- page texts ----

// Lotus header lines: "|" parts left, centre, right; "#" page, "@" date.
// Vemra and Pryne texts: "%P" page, "%D" date, "%%" a percent sign. At most
// the 255 characters a header holds, cut between the pieces (never inside a
// "&" code or a character); `cut` tells whether it was.
std::string page_text(const sheet::sheet& s, std::string_view text, bool& cut) {
    const bool lotus = s.format == sheet::file_format::wks || s.format == sheet::file_format::wk1;
    std::string out = "&L";
    std::size_t used = 2;
    int part = 0;
    cut = false;
    std::string piece;
    auto code = [&](std::string_view c) {
        if (used + c.size() > workbook_page_text_limit) return false;
        out += c;
        used += c.size();
        return true;
    };
    for (std::size_t i = 0; i < text.size() && !cut; ++i) {
        const char c = text[i];
        if (lotus && c == '|' && part < 2) cut = !code(++part == 1 ? "&C" : "&R");
        else if (lotus && c == '#') cut = !code("&P");
        else if (lotus && c == '@') cut = !code("&D");
        else if (!lotus && c == '%' && i + 1 < text.size()) {
            const char n = text[++i];
            if (n == 'P' || n == 'p') cut = !code("&P");
            else if (n == 'D' || n == 'd') cut = !code("&D");
            else if (n == '%') cut = !code("%");
            else {
                piece = "%";
                append_utf8(piece, std::string_view(&n, 1));
                cut = !append_workbook_text(out, piece, workbook_page_text_limit, used);
            }
        } else if (c == '&') cut = !code("&&");
        else {
            piece.clear();
            append_utf8(piece, std::string_view(&c, 1));
            cut = !append_workbook_text(out, piece, workbook_page_text_limit, used);
        }
    }
    return out;
}

// ---- the worksheet ----

struct cell_note {
    std::uint32_t row = 0;  // 0-based
    std::uint16_t column = 0;
    std::string text;  // XML content
};

}  // namespace

// What the writer keeps from one workbook to the next.
struct workbook_buffers {
    style_table styles{};
    std::vector<cell_note> notes{};
    std::string xml{};
    std::string latin{}, text{}, modern{}, missing{}, note{}, own{};
};

namespace {

// The writing of one worksheet: its XML goes to the zip a block at a time.
struct sheet_writer {
    const sheet::sheet& s;
    zip_writer& zip;
    workbook_report& report;
    workbook_buffers& kept;
    style_table& styles = kept.styles;
    std::vector<cell_note>& notes = kept.notes;
    std::string& xml = kept.xml;
    // Reused for every cell.
    std::string &latin = kept.latin, &text = kept.text, &modern = kept.modern, &missing = kept.missing, &note = kept.note,
                &own = kept.own;
    bool lotus_protection = s.format == sheet::file_format::wks || s.format == sheet::file_format::wk1;

    void pass_on() {
        if (xml.size() < block_size) return;
        zip_put(zip, xml);
        xml.clear();
    }

    // A text of the sheet (single bytes) as a cell holds it, in `text`; a
    // cut one is said in the cell's note.
    void cell_text(std::string_view bytes) {
        latin.clear();
        append_utf8(latin, bytes);
        text.clear();
        if (!append_workbook_text(text, latin)) {
            ++report.texts_cut;
            ++cut_in_cell;
            if (!note.empty()) note += "\n"sv;
            note += "text cut to the first " + with_thousands(utf8_characters(text)) + " of its " + with_thousands(bytes.size()) +
                    " characters";
        }
    }

    // The cell's start tag, <c r="B7" s="3" t="str">, made at `p` in one
    // piece (at most cell_start_room bytes); the end of what was made.
    static constexpr std::size_t cell_start_room = 6 + cell_address_room + 1 + 4 + 10 + 1 + 4 + 9 + 1 + 1;
    static char* put(char* p, std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    static char* put_cell_start(char* p, const sheet::cell& c, std::uint32_t style, std::string_view type) {
        p = put(p, "<c r=\""sv);
        p = put_cell_address(p, c.column, c.row);
        *p++ = '"';
        if (style) {
            p = put(p, " s=\""sv);
            p = std::to_chars(p, p + 10, style).ptr;
            *p++ = '"';
        }
        if (!type.empty()) {
            p = put(p, " t=\""sv);
            p = put(p, type.substr(0, 9));
            *p++ = '"';
        }
        *p++ = '>';
        return p;
    }
    void open_cell(const sheet::cell& c, std::uint32_t style, std::string_view type) {
        char start[cell_start_room];
        xml.append(start, put_cell_start(start, c, style, type));
    }
    void put_text_element(std::string_view tag, std::string_view utf8) {
        xml.push_back('<');
        xml += tag;
        const bool spaced = !utf8.empty() && (utf8.front() == ' ' || utf8.front() == '\t' || utf8.front() == '\n' ||
                                              utf8.back() == ' ' || utf8.back() == '\t' || utf8.back() == '\n');
        if (spaced) xml += " xml:space=\"preserve\""sv;
        xml.push_back('>');
        append_xml(xml, utf8);
        xml += "</"sv;
        xml += tag;
        xml.push_back('>');
    }
    void put_value(double v) {
        xml += "<v>"sv;
        append_number(xml, v);
        xml += "</v>"sv;
    }

    void number_cell(const sheet::cell& c, std::uint32_t style, double v) {
        if (!std::isfinite(v)) {
            open_cell(c, style, "e");
            xml += "<v>"sv;
            xml += error_of(v);
            xml += "</v></c>"sv;
            return;
        }
        // The whole cell in one piece: most cells are numbers.
        char whole[cell_start_room + 3 + formats::shortest_text_room + 8];
        char* p = put_cell_start(whole, c, style, "");
        p = put(p, "<v>"sv);
        p = formats::write_shortest_number(p, v);
        p = put(p, "</v></c>"sv);
        xml.append(whole, p);
    }
    void string_cell(const sheet::cell& c, std::uint32_t style, std::string_view bytes) {
        cell_text(bytes);
        open_cell(c, style, "inlineStr");
        xml += "<is>"sv;
        put_text_element("t", text);
        xml += "</is></c>"sv;
    }

    void write_cols();
    // One cell, and what of it the workbook could not hold in the report.
    void write_cell(const sheet::cell& c);
    void write_cell_content(const sheet::cell& c);
    std::size_t cut_in_cell = 0;  // texts of the cell being written that were cut
    void write_end();
};

double column_width_value(unsigned characters) { return workbook_column_width(characters); }

void sheet_writer::write_cols() {
    const auto& st = s.settings;
    struct column {
        double width = -1;
        bool hidden = false;
    };
    unsigned count = st.default_width ? 256 : 0;
    for (const auto& w : st.widths)
        if (w.column < most_columns) count = std::max(count, w.column + 1u);
    for (const auto c : st.hidden_columns)
        if (c < most_columns) count = std::max(count, c + 1u);
    if (!count) return;
    std::vector<column> cols(count);
    if (st.default_width)
        for (unsigned c = 0; c < 256; ++c) cols[c].width = column_width_value(*st.default_width);
    for (const auto& w : st.widths)
        if (w.column < most_columns) cols[w.column].width = column_width_value(w.width);
    for (const auto c : st.hidden_columns)
        if (c < most_columns) {
            cols[c].hidden = true;
            // A hidden column without a width of its own: the default
            // column of 8.43 characters, 64 pixels.
            if (cols[c].width < 0) cols[c].width = 9.140625;
        }
    xml += "<cols>"sv;
    for (unsigned first = 0; first < count;) {
        unsigned last = first;
        while (last + 1 < count && cols[last + 1].width == cols[first].width && cols[last + 1].hidden == cols[first].hidden) ++last;
        if (cols[first].width >= 0) {
            xml += "<col min=\"" + std::to_string(first + 1) + "\" max=\"" + std::to_string(last + 1) + "\" width=\"";
            append_number(xml, cols[first].width);
            xml += "\""sv;
            if (cols[first].hidden) xml += " hidden=\"1\""sv;
            xml += " customWidth=\"1\"/>"sv;
        }
        first = last + 1;
    }
    xml += "</cols>"sv;
}

void sheet_writer::write_cell(const sheet::cell& c) {
    if (c.type != sheet::cell_type::blank) {
        const std::size_t before = report.formulas_without_equal + report.formulas_too_long;
        cut_in_cell = 0;
        write_cell_content(c);
        report.cells_written += 1;
        report.cell_texts_cut += cut_in_cell != 0;
        report.cells_changed += cut_in_cell != 0 || report.formulas_without_equal + report.formulas_too_long != before;
        return;
    }
    write_cell_content(c);
}

void sheet_writer::write_cell_content(const sheet::cell& c) {
    const sheet::display_format f = sheet::effective_format(s, c);
    const bool unlocked = lotus_protection && !f.is_protected;
    const std::uint32_t number_style = styles.style_of(f, horizontal::none, unlocked);
    note.clear();
    switch (c.type) {
        case sheet::cell_type::label: {
            // A label takes its format only where the format hides it.
            const sheet::display_format shown = f.kind == format_kind::hidden ? f : sheet::display_format{format_kind::general, 0, false};
            string_cell(c, styles.style_of(shown, horizontal_of(c.align), unlocked), sheet::text_of(s, c.text));
            break;
        }
        case sheet::cell_type::number:
            if (c.has_value) number_cell(c, number_style, c.value);
            else string_cell(c, number_style, sheet::text_of(s, c.text));
            break;
        case sheet::cell_type::formula:
        case sheet::cell_type::link: {
            modern.clear();
            missing.clear();
            bool today = !c.formula_unreadable && sheet::append_modern_formula(modern, s, c.formula, missing);
            if (!today) ++report.formulas_without_equal;
            if (today) {
                latin.clear();
                append_utf8(latin, modern);
                text.clear();
                if (!append_workbook_text(text, latin, workbook_formula_limit)) {
                    today = false;
                    ++report.formulas_too_long;
                    missing = "longer than the " + with_thousands(workbook_formula_limit) + " characters a formula has today";
                }
            }
            if (today) {
                const bool error = !c.text_value && c.has_value && !std::isfinite(c.value);
                open_cell(c, number_style, c.text_value ? "str" : error ? "e" : "");
                put_text_element("f", text);
                if (c.text_value) {
                    cell_text(sheet::text_of(s, c.text));
                    put_text_element("v", text);
                } else if (error) {
                    xml += "<v>"sv;
                    xml += error_of(c.value);
                    xml += "</v>"sv;
                } else {
                    put_value(c.has_value ? c.value : 0.0);
                }
                xml += "</c>"sv;
            } else {
                // No formula of today: the stored value, and the formula as a note.
                if (c.text_value) string_cell(c, number_style, sheet::text_of(s, c.text));
                else if (c.has_value) number_cell(c, number_style, c.value);
                else if (number_style) {
                    open_cell(c, number_style, "");
                    xml += "</c>"sv;
                }
                if (!note.empty()) note += "\n"sv;
                if (c.formula_unreadable) {
                    note += "formula that cannot be read"sv;
                } else if (c.formula == sheet::no_formula) {
                    note += "linked to "sv;
                    append_utf8(note, sheet::text_of(s, sheet::link_file_of(s, c)));
                    note += " "sv;
                    append_utf8(note, sheet::text_of(s, sheet::link_reference_of(s, c)));
                } else {
                    own.clear();
                    sheet::append_formula_text(own, s, c.formula);
                    note += "formula: "sv;
                    append_utf8(note, own);
                    note += " (no equal today: " + missing + ")";
                }
            }
            break;
        }
        case sheet::cell_type::blank:
            if (number_style) {
                open_cell(c, number_style, "");
                xml += "</c>"sv;
            }
            break;
    }
    if (sheet::note_of(s, c).size) {
        if (!note.empty()) note += "\n"sv;
        append_utf8(note, sheet::text_of(s, sheet::note_of(s, c)));
    }
    if (note.empty()) return;
    std::string comment;
    if (!append_workbook_text(comment, note)) {
        // The note cut short, and saying so at its end.
        constexpr std::string_view mark = "\n[note cut]";
        comment.clear();
        append_workbook_text(comment, note, workbook_text_limit - mark.size());
        comment += mark;
        ++report.texts_cut;
    }
    cell_note n{c.row - 1, c.column, {}};
    append_xml(n.text, comment);
    notes.push_back(std::move(n));
}

std::string margin(double inches) {
    std::string t;
    append_number(t, inches);
    return t;
}

void sheet_writer::write_end() {
    const auto& st = s.settings;
    if (st.protection && *st.protection) xml += "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>"sv;
    double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75;
    if (st.margin_left) {
        // Characters of a tenth of an inch across, lines of a sixth down, on
        // paper 85 characters wide; the right margin is the last column printed.
        left = *st.margin_left / 10.0;
        right = st.margin_right ? std::max(0.0, (85.0 - *st.margin_right) / 10.0) : 0.7;
        top = st.margin_top.value_or(3) / 6.0;
        bottom = st.margin_bottom.value_or(3) / 6.0;
    }
    xml += "<pageMargins left=\"" + margin(left) + "\" right=\"" + margin(right) + "\" top=\"" + margin(top) + "\" bottom=\"" +
           margin(bottom) + "\" header=\"0.3\" footer=\"0.3\"/>";
    const bool header = st.header && !st.header->empty(), footer = st.footer && !st.footer->empty();
    if (header || footer) {
        xml += "<headerFooter>"sv;
        if (header) {
            xml += "<oddHeader>"sv;
            append_xml(xml, page_text(s, *st.header, report.header_cut));
            xml += "</oddHeader>"sv;
        }
        if (footer) {
            xml += "<oddFooter>"sv;
            append_xml(xml, page_text(s, *st.footer, report.footer_cut));
            xml += "</oddFooter>"sv;
        }
        xml += "</headerFooter>"sv;
    }
    if (!notes.empty()) xml += "<legacyDrawing r:id=\"rId2\"/>"sv;
    xml += "</worksheet>"sv;
}

std::string comments_part(const std::vector<cell_note>& notes) {
    std::string x(xml_head);
    x += "<comments xmlns=\""sv;
    x += main_ns;
    x += "\"><authors><author></author></authors><commentList>"sv;
    for (const cell_note& n : notes) {
        x += "<comment ref=\""sv;
        append_cell_address(x, n.column, n.row + 1);
        x += "\" authorId=\"0\"><text><t xml:space=\"preserve\">"sv;
        x += n.text;
        x += "</t></text></comment>"sv;
    }
    x += "</commentList></comments>"sv;
    return x;
}

// The shapes that show the notes, as the workbook's drawing of notes has
// them: a box beside the cell, hidden until the cell is pointed at.
std::string notes_drawing_part(const std::vector<cell_note>& notes) {
    std::string x =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/>"
        "</o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
        "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
    std::size_t id = 1025;
    for (const cell_note& n : notes) {
        const std::string row = std::to_string(n.row), column = std::to_string(n.column);
        x += "<v:shape id=\"_x0000_s" + std::to_string(id++) +
             "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
             "height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/>"
             "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/><v:textbox "
             "style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox><x:ClientData ObjectType=\"Note\">"
             "<x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
             std::to_string(n.column + 1) + ", 15, " + std::to_string(n.row > 0 ? n.row - 1 : 0) + ", 10, " +
             std::to_string(n.column + 3) + ", 15, " + std::to_string(n.row + 3) + ", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" +
             row + "</x:Row><x:Column>" + column + "</x:Column></x:ClientData></v:shape>";
    }
    x += "</xml>"sv;
    return x;
}

std::string workbook_part(const sheet::sheet& s, workbook_report& report) {
    std::string x(xml_head);
    x += "<workbook xmlns=\""sv;
    x += main_ns;
    x += "\" xmlns:r=\""sv;
    x += relationships_ns;
    x += "\"><workbookPr/><bookViews><workbookView/></bookViews><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"sv;
    const std::vector<std::string> names = workbook_names(s.names);
    bool any = false;
    std::string original;
    for (std::size_t i = 0; i < s.names.size(); ++i) {
        const auto& n = s.names[i];
        if (n.first.column >= most_columns || n.last.column >= most_columns || n.first.row > most_rows || n.last.row > most_rows)
            continue;
        if (!any) x += "<definedNames>"sv;
        any = true;
        x += "<definedName name=\""sv;
        append_xml(x, names[i], true);
        x.push_back('"');
        original.clear();
        append_utf8(original, n.name);
        if (original != names[i]) {
            ++report.names_renamed;
            x += " comment=\""sv;
            append_xml(x, workbook_text(original, workbook_page_text_limit), true);
            x.push_back('"');
        }
        x += ">Sheet1!"sv;
        sheet::append_modern_reference(x, n.first);
        if (!(n.first == n.last)) {
            x.push_back(':');
            sheet::append_modern_reference(x, n.last);
        }
        x += "</definedName>"sv;
    }
    if (any) x += "</definedNames>"sv;
    x += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>"sv;
    return x;
}

std::string relationships(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    std::string x(xml_head);
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"sv;
    unsigned id = 1;
    for (const auto& [type, target] : list) {
        x += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"";
        x += relationship_type;
        x += type;
        x += "\" Target=\""sv;
        x += target;
        x += "\"/>"sv;
    }
    x += "</Relationships>"sv;
    return x;
}

std::string content_types_part(bool notes) {
    std::string x(xml_head);
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (notes) x += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"sv;
    x += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    if (notes)
        x += "<Override PartName=\"/xl/comments1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>"sv;
    x += "</Types>"sv;
    return x;
}

}  // namespace

std::string workbook_number_format(sheet::display_format f) {
    const std::string places = f.decimals ? "." + std::string(f.decimals, '0') : "";
    switch (f.kind) {
        case format_kind::fixed: return "0" + places;
        case format_kind::scientific: return "0" + places + "E+00";
        case format_kind::currency: return "\"$\"#,##0" + places;
        case format_kind::percent: return "0" + places + "%";
        case format_kind::comma: return "#,##0" + places;
        case format_kind::date_dmy: return "dd-mmm-yy";
        case format_kind::date_dm: return "dd-mmm";
        case format_kind::date_my: return "mmm-yy";
        case format_kind::date_mdy: return "mm/dd/yy";
        case format_kind::date_md: return "mm/dd";
        case format_kind::time_hms_ampm: return "hh:mm:ss AM/PM";
        case format_kind::time_hm_ampm: return "hh:mm AM/PM";
        case format_kind::time_hms: return "hh:mm:ss";
        case format_kind::time_hm: return "hh:mm";
        case format_kind::hidden: return ";;;";
        // General, the sheet's default (already resolved), +/-, text (the
        // formula cell keeps its formula and value) and the codes without a
        // meaning here.
        default: return "";
    }
}

double workbook_column_width(unsigned characters) {
    // Digits 7 pixels wide and 5 pixels of padding, in 1/256 of a digit.
    if (characters == 0) return 0;
    const unsigned pixels = characters * 7 + 5;
    return std::floor(pixels * 256.0 / 7.0) / 256.0;
}

namespace {

bool in_grid(const sheet::cell& c) { return c.row != 0 && c.row <= most_rows && c.column < most_columns; }

}  // namespace

workbook_scratch::workbook_scratch() = default;
workbook_scratch::~workbook_scratch() = default;
workbook_scratch::workbook_scratch(workbook_scratch&&) noexcept = default;
workbook_scratch& workbook_scratch::operator=(workbook_scratch&&) noexcept = default;

bool write_workbook(const sheet::sheet& s, const chunk_sink& sink, zip_packing packing, workbook_report& report) {
    workbook_scratch scratch;
    return write_workbook(s, sink, packing, report, scratch);
}

bool write_workbook(const sheet::sheet& s, const chunk_sink& sink, zip_packing packing, workbook_report& report,
                    workbook_scratch& scratch) {
    if (!scratch.buffers) scratch.buffers = std::make_unique<workbook_buffers>();
    workbook_buffers& kept = *scratch.buffers;
    if (kept.xml.capacity() < block_size) kept.xml = output_block();
    kept.xml.clear();
    kept.styles.clear();
    kept.notes.clear();
    zip_writer zip(sink, packing, scratch.zip);
    sheet_writer w{s, zip, report, kept};
    zip_begin(zip, "xl/worksheets/sheet1.xml");
    w.xml += xml_head;
    w.xml += "<worksheet xmlns=\""sv;
    w.xml += main_ns;
    w.xml += "\" xmlns:r=\""sv;
    w.xml += relationships_ns;
    w.xml += "\"><sheetFormatPr defaultRowHeight=\"15\"/>"sv;
    w.write_cols();
    w.xml += "<sheetData>"sv;
    std::uint32_t row = 0;
    const std::vector<std::uint32_t> order = grid_order(s);
    for (const std::uint32_t i : order) {
        const sheet::cell& c = s.cells[i];
        if (!in_grid(c)) continue;
        if (c.row != row) {
            if (row) w.xml += "</row>"sv;
            row = c.row;
            w.xml += "<row r=\""sv;
            w.xml += std::to_string(row);
            w.xml += "\">"sv;
        }
        w.write_cell(c);
        w.pass_on();
    }
    if (row) w.xml += "</row>"sv;
    w.xml += "</sheetData>"sv;
    w.write_end();
    zip_put(zip, w.xml);
    w.xml.clear();
    zip_end(zip);
    const bool notes = !w.notes.empty();
    // The parts that are the same in most workbooks are packed once for
    // the scratch (the fixed ones made once for the process).
    static const std::string workbook_relationships =
        relationships({{"worksheet", "worksheets/sheet1.xml"}, {"styles", "styles.xml"}});
    static const std::string sheet_relationships =
        relationships({{"comments", "../comments1.xml"}, {"vmlDrawing", "../drawings/vmlDrawing1.vml"}});
    static const std::string root_relationships = relationships({{"officeDocument", "xl/workbook.xml"}});
    static const std::string content_types[2] = {content_types_part(false), content_types_part(true)};
    zip_repeated_entry(zip, "xl/workbook.xml", workbook_part(s, report));
    zip_repeated_entry(zip, "xl/styles.xml", styles_part(w.styles));
    zip_repeated_entry(zip, "xl/_rels/workbook.xml.rels", workbook_relationships);
    if (notes) {
        zip_entry(zip, "xl/comments1.xml", comments_part(w.notes));
        zip_entry(zip, "xl/drawings/vmlDrawing1.vml", notes_drawing_part(w.notes));
        zip_repeated_entry(zip, "xl/worksheets/_rels/sheet1.xml.rels", sheet_relationships);
    }
    zip_repeated_entry(zip, "_rels/.rels", root_relationships);
    zip_repeated_entry(zip, "[Content_Types].xml", content_types[notes]);
    return zip_finish(zip);
}

std::string workbook_bytes(const sheet::sheet& s, zip_packing packing, workbook_report& report) {
    return collected([&](const chunk_sink& k) { write_workbook(s, k, packing, report); });
}

std::string workbook_report_lines(const workbook_report& r, std::string_view head_text) {
    const std::string head(head_text);
    std::string said;
    if (r.texts_cut)
        said += head + with_thousands(r.texts_cut) + " texts cut to the " + with_thousands(workbook_text_limit) +
                " characters a cell or a note holds (the cell's note says so)\n";
    if (r.formulas_too_long)
        said += head + with_thousands(r.formulas_too_long) + " formulas longer than the " + with_thousands(workbook_formula_limit) +
                " characters a formula has today are their stored values (the note holds the formula)\n";
    if (r.header_cut) said += head + "the header is cut to the 255 characters a workbook's header holds\n";
    if (r.footer_cut) said += head + "the footer is cut to the 255 characters a workbook's footer holds\n";
    if (r.names_renamed)
        said += head + with_thousands(r.names_renamed) +
                " range names are renamed to names today's spreadsheets take (each name's comment holds the original)\n";
    return said;
}

}  // namespace sheetdump
