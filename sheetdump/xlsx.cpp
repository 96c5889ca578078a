// The XLSX workbook, through libxlsxwriter: numbers, labels with their
// alignment, formulas in today's notation with their stored value, column
// widths, hidden columns, range names, header, footer, margins and
// protection. libxlsxwriter marks every workbook to be recalculated when it
// is opened.
//
// Every text goes in by the workbook's text rules (workbook_text.hpp). The
// workbook is written beside its name and put in its place only when every
// call of the library, the close and a reading back of every part succeeded
// (libxlsxwriter does not look at its own writes of the parts' temporary
// files), so that a failed run leaves an old workbook as it was.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "files/run_files.hpp"
#include "formats/cell_names.hpp"
#include "sheet/formula_text.hpp"
#include "sheet/number_text.hpp"
#include "sheetdump/escaping.hpp"
#include "sheetdump/grid.hpp"
#include "sheetdump/workbook_check.hpp"
#include "sheetdump/workbook_text.hpp"
#include "sheetdump/writers.hpp"

#if SHEETDUMP_XLSX
#include <xlsxwriter.h>
#endif

namespace sheetdump {

#if !SHEETDUMP_XLSX

bool xlsx_available() { return false; }
bool write_xlsx(const sheet::sheet&, const std::string&, std::string& error, std::string&) {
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

// The most characters of a formula today's spreadsheets take.
constexpr std::size_t formula_limit = 8192;

// The most range names the workbook takes: libxlsxwriter compares each new
// name with every one before it, so that many thousands take minutes.
constexpr std::size_t most_names = 10000;

// True for a name that reads as a cell of today's sheets: column letters
// up to XFD and a row from 1 to 1048576 ("A1", "TAX1"), or the R1C1 forms
// ("R", "C", "RC", "R2", "C3", "R2C3").
bool names_a_cell(std::string_view name) {
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    auto digits_from = [&](std::size_t i, std::size_t& end) {
        unsigned long v = 0;
        end = i;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9' && v <= 10000000) v = v * 10 + static_cast<unsigned>(name[end++] - '0');
        return v;
    };
    std::size_t i = 0;
    unsigned long column = 0;
    while (i < name.size() && i < 4 && upper(name[i]) >= 'A' && upper(name[i]) <= 'Z') column = column * 26 + static_cast<unsigned>(upper(name[i++]) - 'A' + 1);
    std::size_t end = 0;
    if (i > 0 && i < 4 && i < name.size()) {
        const unsigned long row = digits_from(i, end);
        if (end == name.size() && column <= 16384 && row >= 1 && row <= 1048576) return true;
    }
    // R1C1: R, then digits, then C, then digits, each part optional.
    i = 0;
    bool any = false;
    if (i < name.size() && upper(name[i]) == 'R') {
        digits_from(i + 1, end);
        i = end;
        any = true;
    }
    if (i < name.size() && upper(name[i]) == 'C') {
        digits_from(i + 1, end);
        i = end;
        any = true;
    }
    return any && i == name.size();
}

// A name today's spreadsheets take as a defined name: a letter, "_" or "\"
// first, then letters, digits, "_", "." and "\" (the letters of ISO 8859-1
// among them), and not a cell's name; libxlsxwriter refuses one given before
// and one too long.
bool name_characters_taken(std::string_view name) {
    if (name.empty() || names_a_cell(name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\' ||
                            (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xB5 || c == 0xBA;
        const bool later = (c >= '0' && c <= '9') || c == '.';
        if (!letter && !(i > 0 && later)) return false;
    }
    return true;
}

std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// The writing of one workbook: the first failed call of the library ends
// it, with where it happened; what the workbook could not hold is counted.
struct book_writer {
    const sheet::sheet& s;
    lxw_workbook* wb = nullptr;
    lxw_worksheet* ws = nullptr;
    lxw_error failed = LXW_NO_ERROR;
    std::string where{};
    std::map<format_key, lxw_format*> formats_made{};
    std::size_t texts_cut = 0, formulas_too_long = 0, names_refused = 0, names_past_limit = 0;
    bool header_cut = false, footer_cut = false;

    bool ok() const { return failed == LXW_NO_ERROR; }
    void check(lxw_error e, std::string_view what) {
        if (e == LXW_NO_ERROR || !ok()) return;
        failed = e;
        where = what;
    }
    void check_cell(lxw_error e, const sheet::cell& c) {
        if (e == LXW_NO_ERROR || !ok()) return;
        std::string at = "cell ";
        append_cell_address(at, c.column, c.row);
        check(e, at);
    }

    lxw_format* format_for(int align, const std::string& number) {
        if (align == 0 && number.empty()) return nullptr;
        auto [it, fresh] = formats_made.try_emplace(format_key{align, number}, nullptr);
        if (fresh) {
            it->second = workbook_add_format(wb);
            if (!it->second) {
                check(LXW_ERROR_MEMORY_MALLOC_FAILED, "a cell format");
                return nullptr;
            }
            if (align) format_set_align(it->second, static_cast<std::uint8_t>(align));
            if (!number.empty()) format_set_num_format(it->second, number.c_str());
        }
        return it->second;
    }

    // A text of the sheet (single bytes) as a cell holds it; a cut one is
    // said in the cell's note.
    std::string cell_text(std::string_view bytes, std::string& note) {
        std::string text;
        if (!append_workbook_text(text, utf8(bytes))) {
            ++texts_cut;
            if (!note.empty()) note += "\n";
            note += "text cut to the first " + with_thousands(utf8_characters(text)) + " of its " +
                    with_thousands(bytes.size()) + " characters";
        }
        return text;
    }

    void write_settings();
    void write_cell(const sheet::cell& c, std::string& modern, std::string& missing, std::string& note);
    void write_names();
};

void book_writer::write_settings() {
    const auto& st = s.settings;
    if (st.default_width) worksheet_set_default_row(ws, LXW_DEF_ROW_HEIGHT, LXW_FALSE);
    for (const auto& w : st.widths)
        if (w.column < LXW_COL_MAX) check(worksheet_set_column(ws, w.column, w.column, w.width, nullptr), "a column width");
    if (st.default_width) {
        // Columns without a width of their own take the sheet's default.
        std::vector<bool> own(256, false);
        for (const auto& w : st.widths)
            if (w.column < 256) own[w.column] = true;
        for (unsigned c = 0; c < 256; ++c)
            if (!own[c])
                check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), *st.default_width, nullptr),
                      "the default width");
    }
    for (auto c : st.hidden_columns) {
        lxw_row_col_options hidden{1, 0, 0};
        if (c < LXW_COL_MAX) check(worksheet_set_column_opt(ws, c, c, LXW_DEF_COL_WIDTH, nullptr, &hidden), "a hidden column");
    }
    if (st.header && !st.header->empty()) check(worksheet_set_header(ws, page_text(s, *st.header, header_cut).c_str()), "the header");
    if (st.footer && !st.footer->empty()) check(worksheet_set_footer(ws, page_text(s, *st.footer, footer_cut).c_str()), "the footer");
    if (st.margin_left) {
        // Characters of a tenth of an inch across, lines of a sixth down, on
        // paper 85 characters wide; the right margin is the last column printed.
        const double left = *st.margin_left / 10.0;
        const double right = st.margin_right ? std::max(0.0, (85.0 - *st.margin_right) / 10.0) : 0.7;
        worksheet_set_margins(ws, left, right, st.margin_top.value_or(3) / 6.0, st.margin_bottom.value_or(3) / 6.0);
    }
    if (st.protection && *st.protection) worksheet_protect(ws, nullptr, nullptr);
}

void book_writer::write_cell(const sheet::cell& c, std::string& modern, std::string& missing, std::string& note) {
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
            const std::string text = cell_text(sheet::text_of(s, c.text), note);
            check_cell(worksheet_write_string(ws, row, col, text.c_str(), format_for(align, "")), c);
            break;
        }
        case sheet::cell_type::number:
            if (c.has_value && std::isfinite(c.value)) {
                check_cell(worksheet_write_number(ws, row, col, xlsx_number(c.value), format_for(0, number_format(f))), c);
            } else {
                const std::string text = cell_text(sheet::text_of(s, c.text), note);
                check_cell(worksheet_write_string(ws, row, col, text.c_str(), nullptr), c);
            }
            break;
        case sheet::cell_type::formula:
        case sheet::cell_type::link: {
            modern.clear();
            missing.clear();
            const double value = c.has_value && std::isfinite(c.value) ? xlsx_number(c.value) : 0.0;
            bool today = !c.formula_unreadable && sheet::append_modern_formula(modern, s, c.formula, missing);
            std::string formula = "=";
            if (today && !append_workbook_text(formula, utf8(modern), formula_limit)) {
                today = false;
                ++formulas_too_long;
                missing = "longer than the " + with_thousands(formula_limit) + " characters a formula has today";
            }
            if (today) {
                if (c.text_value) {
                    const std::string result = cell_text(sheet::text_of(s, c.text), note);
                    check_cell(worksheet_write_formula_str(ws, row, col, formula.c_str(), nullptr, result.c_str()), c);
                } else {
                    check_cell(worksheet_write_formula_num(ws, row, col, formula.c_str(), format_for(0, number_format(f)), value), c);
                }
                break;
            }
            // No formula of today: the stored value, and the formula as a note.
            if (c.text_value) {
                const std::string result = cell_text(sheet::text_of(s, c.text), note);
                check_cell(worksheet_write_string(ws, row, col, result.c_str(), nullptr), c);
            } else if (c.has_value && std::isfinite(c.value)) {
                check_cell(worksheet_write_number(ws, row, col, xlsx_number(c.value), format_for(0, number_format(f))), c);
            }
            if (!note.empty()) note += "\n";
            if (c.formula_unreadable) {
                note += "formula that cannot be read";
            } else if (c.formula == sheet::no_formula) {
                note += "linked to " + utf8(sheet::text_of(s, sheet::link_file_of(s, c))) + " " +
                        utf8(sheet::text_of(s, sheet::link_reference_of(s, c)));
            } else {
                std::string own;
                sheet::append_formula_text(own, s, c.formula);
                note += "formula: " + utf8(own) + " (no equal today: " + missing + ")";
            }
            break;
        }
        case sheet::cell_type::blank:
            if (!number_format(f).empty()) check_cell(worksheet_write_blank(ws, row, col, format_for(0, number_format(f))), c);
            break;
    }
    if (sheet::note_of(s, c).size) {
        if (!note.empty()) note += "\n";
        note += utf8(sheet::text_of(s, sheet::note_of(s, c)));
    }
    if (note.empty()) return;
    std::string comment;
    if (!append_workbook_text(comment, note)) {
        // The note cut short, and saying so at its end.
        constexpr std::string_view mark = "\n[note cut]";
        comment.clear();
        append_workbook_text(comment, note, workbook_text_limit - mark.size());
        comment += mark;
        ++texts_cut;
    }
    check_cell(worksheet_write_comment(ws, row, col, comment.c_str()), c);
}

void book_writer::write_names() {
    std::size_t given = 0;
    std::string ref;
    for (const auto& n : s.names) {
        if (n.first.column >= LXW_COL_MAX || n.last.column >= LXW_COL_MAX) continue;
        if (!name_characters_taken(n.name)) {
            ++names_refused;
            continue;
        }
        if (given == most_names) {
            ++names_past_limit;
            continue;
        }
        ref = "=Sheet1!";
        sheet::append_modern_reference(ref, n.first);
        if (!(n.first == n.last)) {
            ref.push_back(':');
            sheet::append_modern_reference(ref, n.last);
        }
        // What libxlsxwriter refuses besides (a name like a cell, one given
        // before, one too long) is left out as well.
        if (workbook_define_name(wb, utf8(n.name).c_str(), ref.c_str()) == LXW_NO_ERROR) ++given;
        else ++names_refused;
    }
}

// The errors of the operating system a failed write leaves.
bool write_error(int e) { return e == EFBIG || e == ENOSPC || e == EDQUOT || e == EIO; }

}  // namespace

bool write_xlsx(const sheet::sheet& s, const std::string& path, std::string& error, std::string& said) {
    // The name as messages show it: controls of a name typed or globbed
    // reach no terminal.
    std::string shown;
    append_terminal_utf8(shown, path);
    files::output_file out;
    if (path.empty() || !files::open_output(out, path)) {
        error = "cannot create " + shown + ": " + std::strerror(path.empty() ? ENOENT : errno);
        return false;
    }
    // libxlsxwriter opens the file by its name: the temporary one, or the
    // name itself when it is written directly (a device, /dev/stdout).
    const bool beside = !out.temporary.empty();
    const std::string written = beside ? out.temporary : path;
    if (!beside) files::discard_output(out);
    auto fail = [&](std::string message) {
        error = "cannot write " + shown + ": " + message;
        if (beside) files::discard_output(out);
        return false;
    };

    book_writer b{s};
    // Rows go out in order and each is written to the workbook's file as the
    // next begins, so that the library holds one row, not the whole sheet.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    b.wb = workbook_new_opt(written.c_str(), &options);
    if (!b.wb) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    b.ws = workbook_add_worksheet(b.wb, "Sheet1");
    if (!b.ws) b.check(LXW_ERROR_MEMORY_MALLOC_FAILED, "the sheet");
    if (b.ok()) b.write_settings();
    std::string modern, missing, note;
    for (const std::uint32_t i : grid_order(s)) {
        if (!b.ok()) break;
        const sheet::cell& c = s.cells[i];
        if (c.row - 1 >= LXW_ROW_MAX || c.column >= LXW_COL_MAX) continue;
        b.write_cell(c, modern, missing, note);
    }
    if (b.ok()) b.write_names();
    errno = 0;
    const lxw_error closed = workbook_close(b.wb);
    const int close_errno = errno;
    if (!b.ok()) return fail(b.where + ": " + lxw_strerror(b.failed));
    if (closed != LXW_NO_ERROR) {
        std::string m = lxw_strerror(closed);
        if (write_error(close_errno)) m += std::string(" (") + std::strerror(close_errno) + ")";
        return fail(m);
    }
    if (beside) {
        const files::whole_file back = files::read_whole_file(written, std::numeric_limits<std::size_t>::max());
        std::string problem;
        if (back.status != files::whole_file_status::read) return fail(std::strerror(back.error ? back.error : EIO));
        if (!workbook_parts_whole(back.bytes, problem)) return fail(problem + " (a full disk or a file size limit?)");
        if (!files::keep_output(out)) {
            error = "cannot write " + shown + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::string head = "sheetdump: " + shown + ": ";
    if (b.texts_cut)
        said += head + with_thousands(b.texts_cut) + " texts cut to the " + with_thousands(workbook_text_limit) +
                " characters a cell or a note holds (the cell's note says so)\n";
    if (b.formulas_too_long)
        said += head + with_thousands(b.formulas_too_long) + " formulas longer than the " + with_thousands(formula_limit) +
                " characters a formula has today are their stored values (the note holds the formula)\n";
    if (b.header_cut) said += head + "the header is cut to the 255 characters a workbook's header holds\n";
    if (b.footer_cut) said += head + "the footer is cut to the 255 characters a workbook's footer holds\n";
    if (b.names_refused)
        said += head + with_thousands(b.names_refused) + " range names today's spreadsheets refuse are not in the workbook\n";
    if (b.names_past_limit)
        said += head + "only the first " + with_thousands(most_names) + " range names are in the workbook (" +
                with_thousands(b.names_past_limit) + " more are not)\n";
    return true;
}

#endif

}  // namespace sheetdump
