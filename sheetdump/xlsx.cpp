// The XLSX workbook, through libxlsxwriter: numbers, labels with their
// alignment, formulas in today's notation with their stored value, column
// widths, hidden columns, range names, header, footer, margins and
// protection. libxlsxwriter marks every workbook to be recalculated when it
// is opened.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "formats/cell_names.hpp"
#include "sheet/formula_text.hpp"
#include "sheet/number_text.hpp"
#include "sheetdump/escaping.hpp"
#include "sheetdump/writers.hpp"

#if SHEETDUMP_XLSX
#include <xlsxwriter.h>
#endif

namespace sheetdump {

#if !SHEETDUMP_XLSX

bool xlsx_available() { return false; }
bool write_xlsx(const sheet::sheet&, const std::string&, std::string& error) {
    error = "this sheetdump was built without libxlsxwriter: --xlsx is not available";
    return false;
}

#else

bool xlsx_available() { return true; }

namespace {

std::string utf8(std::string_view bytes) {
    std::string s;
    append_utf8(s, bytes);
    return s;
}

// Today's number format of a display format.
std::string number_format(sheet::display_format f) {
    const std::string places = f.decimals ? "." + std::string(f.decimals, '0') : "";
    switch (f.kind) {
        case sheet::format_kind::fixed: return "0" + places;
        case sheet::format_kind::scientific: return "0" + places + "E+00";
        case sheet::format_kind::currency: return "\"$\"#,##0" + places;
        case sheet::format_kind::percent: return "0" + places + "%";
        case sheet::format_kind::comma: return "#,##0" + places;
        case sheet::format_kind::date_dmy: return "dd-mmm-yy";
        case sheet::format_kind::date_dm: return "dd-mmm";
        case sheet::format_kind::date_my: return "mmm-yy";
        default: return "";  // general
    }
}

// Lotus header lines: "|" parts left, centre, right; "#" page, "@" date.
// Vemra and Pryne texts: "%P" page, "%D" date, "%%" a percent sign.
std::string page_text(const sheet::sheet& s, std::string_view text) {
    const bool lotus = s.format == sheet::file_format::wks || s.format == sheet::file_format::wk1;
    std::string out = "&L";
    int part = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (lotus && c == '|' && part < 2) out += ++part == 1 ? "&C" : "&R";
        else if (lotus && c == '#') out += "&P";
        else if (lotus && c == '@') out += "&D";
        else if (!lotus && c == '%' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 'P' || n == 'p' ? "&P" : n == 'D' || n == 'd' ? "&D" : n == '%' ? "%" : std::string{'%', n};
        } else if (c == '&') out += "&&";
        else append_utf8(out, std::string_view(&c, 1));
    }
    return out.size() > 255 ? out.substr(0, 255) : out;
}

// libxlsxwriter writes a number with 16 significant digits. A value so near
// the largest double that those digits round past it would read back as
// infinite: it goes down to the nearest value whose 16 digits stay finite.
double xlsx_number(double v) {
    for (int step = 0; step < 64; ++step) {
        char text[32];
        std::snprintf(text, sizeof text, "%.16G", v);
        if (std::isfinite(std::strtod(text, nullptr))) return v;
        v = std::nextafter(v, 0.0);
    }
    return v;
}

struct format_key {
    int align;
    std::string number;
    bool operator<(const format_key& o) const { return align != o.align ? align < o.align : number < o.number; }
};

}  // namespace

bool write_xlsx(const sheet::sheet& s, const std::string& path, std::string& error) {
    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) {
        error = "cannot create " + path;
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    std::map<format_key, lxw_format*> formats_made;
    auto format_for = [&](int align, const std::string& number) -> lxw_format* {
        if (align == 0 && number.empty()) return nullptr;
        auto [it, fresh] = formats_made.try_emplace(format_key{align, number}, nullptr);
        if (fresh) {
            it->second = workbook_add_format(wb);
            if (align) format_set_align(it->second, static_cast<std::uint8_t>(align));
            if (!number.empty()) format_set_num_format(it->second, number.c_str());
        }
        return it->second;
    };

    const auto& st = s.settings;
    if (st.default_width) worksheet_set_default_row(ws, LXW_DEF_ROW_HEIGHT, LXW_FALSE);
    for (const auto& w : st.widths)
        if (w.column < LXW_COL_MAX) worksheet_set_column(ws, w.column, w.column, w.width, nullptr);
    if (st.default_width) {
        // Columns without a width of their own take the sheet's default.
        std::vector<bool> own(256, false);
        for (const auto& w : st.widths)
            if (w.column < 256) own[w.column] = true;
        for (unsigned c = 0; c < 256; ++c)
            if (!own[c]) worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), *st.default_width, nullptr);
    }
    for (auto c : st.hidden_columns) {
        lxw_row_col_options hidden{1, 0, 0};
        worksheet_set_column_opt(ws, c, c, LXW_DEF_COL_WIDTH, nullptr, &hidden);
    }
    if (st.header && !st.header->empty()) worksheet_set_header(ws, page_text(s, *st.header).c_str());
    if (st.footer && !st.footer->empty()) worksheet_set_footer(ws, page_text(s, *st.footer).c_str());
    if (st.margin_left) {
        // Characters of a tenth of an inch across, lines of a sixth down, on
        // paper 85 characters wide; the right margin is the last column printed.
        const double left = *st.margin_left / 10.0;
        const double right = st.margin_right ? std::max(0.0, (85.0 - *st.margin_right) / 10.0) : 0.7;
        worksheet_set_margins(ws, left, right, st.margin_top.value_or(3) / 6.0, st.margin_bottom.value_or(3) / 6.0);
    }
    if (st.protection && *st.protection) worksheet_protect(ws, nullptr, nullptr);

    std::string text, missing, note;
    for (const auto& c : s.cells) {
        if (c.row - 1 >= LXW_ROW_MAX || c.column >= LXW_COL_MAX) continue;
        const auto row = static_cast<lxw_row_t>(c.row - 1);
        const auto col = static_cast<lxw_col_t>(c.column);
        const sheet::display_format f = sheet::effective_format(s, c);
        note.clear();
        switch (c.type) {
            case sheet::cell_type::label: {
                int align = 0;
                switch (c.align) {
                    case sheet::alignment::right: align = LXW_ALIGN_RIGHT; break;
                    case sheet::alignment::center: align = LXW_ALIGN_CENTER; break;
                    case sheet::alignment::repeat: align = LXW_ALIGN_FILL; break;
                    case sheet::alignment::left: align = LXW_ALIGN_LEFT; break;
                    default: break;
                }
                worksheet_write_string(ws, row, col, utf8(sheet::text_of(s, c.text)).c_str(), format_for(align, ""));
                break;
            }
            case sheet::cell_type::number:
                if (c.has_value && std::isfinite(c.value))
                    worksheet_write_number(ws, row, col, xlsx_number(c.value), format_for(0, number_format(f)));
                else
                    worksheet_write_string(ws, row, col, utf8(sheet::text_of(s, c.text)).c_str(), nullptr);
                break;
            case sheet::cell_type::formula:
            case sheet::cell_type::link: {
                text.clear();
                missing.clear();
                const double value = c.has_value && std::isfinite(c.value) ? xlsx_number(c.value) : 0.0;
                if (!c.formula_unreadable && sheet::append_modern_formula(text, s, c.formula, missing)) {
                    const std::string formula = "=" + utf8(text);
                    if (c.text_value)
                        worksheet_write_formula_str(ws, row, col, formula.c_str(), nullptr, utf8(sheet::text_of(s, c.text)).c_str());
                    else
                        worksheet_write_formula_num(ws, row, col, formula.c_str(), format_for(0, number_format(f)), value);
                } else {
                    // No formula of today: the stored value, and the formula as a note.
                    if (c.text_value)
                        worksheet_write_string(ws, row, col, utf8(sheet::text_of(s, c.text)).c_str(), nullptr);
                    else if (c.has_value && std::isfinite(c.value))
                        worksheet_write_number(ws, row, col, xlsx_number(c.value), format_for(0, number_format(f)));
                    std::string own;
                    if (!c.formula_unreadable) sheet::append_formula_text(own, s, c.formula);
                    if (c.formula_unreadable) note = "formula that cannot be read";
                    else if (c.formula == sheet::no_formula)
                        note = "linked to " + utf8(sheet::text_of(s, sheet::link_file_of(s, c))) + " " + utf8(sheet::text_of(s, sheet::link_reference_of(s, c)));
                    else note = "formula: " + utf8(own) + " (no equal today: " + missing + ")";
                }
                break;
            }
            case sheet::cell_type::blank:
                if (!number_format(f).empty()) worksheet_write_blank(ws, row, col, format_for(0, number_format(f)));
                break;
        }
        if (sheet::note_of(s, c).size) {
            if (!note.empty()) note += "\n";
            note += utf8(sheet::text_of(s, sheet::note_of(s, c)));
        }
        if (!note.empty()) worksheet_write_comment(ws, row, col, note.c_str());
    }
    for (const auto& n : s.names) {
        if (n.first.column >= LXW_COL_MAX || n.last.column >= LXW_COL_MAX) continue;
        std::string ref = "=Sheet1!";
        sheet::append_modern_reference(ref, n.first);
        if (!(n.first == n.last)) {
            ref.push_back(':');
            sheet::append_modern_reference(ref, n.last);
        }
        // Names today's spreadsheets refuse are left out (a cell name, a space).
        workbook_define_name(wb, utf8(n.name).c_str(), ref.c_str());
    }
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        error = std::string("cannot write ") + path + ": " + lxw_strerror(e);
        return false;
    }
    return true;
}

#endif

}  // namespace sheetdump
