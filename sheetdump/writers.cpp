#include "sheetdump/writers.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

#include "formats/cell_names.hpp"
#include "sheet/formula_text.hpp"
#include "sheet/number_text.hpp"

namespace sheetdump {

using sheet::cell;
using sheet::cell_type;

void append_utf8(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

void append_json_string(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else {
                    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
        }
    }
    out.push_back('"');
}

void append_uint(std::string& out, unsigned long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_cell_address(std::string& out, unsigned column0, unsigned long row1) {
    formats::append_wide_column_letters(out, column0);
    append_uint(out, row1);
}

namespace {

constexpr std::size_t block_size = 1 << 20;

// Hands the output on in blocks of about a megabyte, so that a large sheet
// never holds its whole output in memory.
void pass_on_full(std::string& out, const chunk_sink& sink) {
    if (out.size() < block_size) return;
    sink(out);
    out.clear();
}
void pass_on_rest(std::string& out, const chunk_sink& sink) {
    if (!out.empty()) sink(out);
    out.clear();
}

void append_name(std::string& out, const sheet::reference& r) { formats::append_wide_cell_name(out, r.column, r.row); }

std::string_view special_value(double v) {
    if (std::isnan(v)) return "nan";
    return v < 0 ? "-inf" : "inf";
}

// Cells sorted by row, then column; the last record of an address wins.
std::vector<std::uint32_t> grid_order(const sheet::sheet& s) {
    std::vector<std::uint32_t> order(s.cells.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const cell &x = s.cells[a], &y = s.cells[b];
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    std::vector<std::uint32_t> unique;
    unique.reserve(order.size());
    for (std::uint32_t i : order) {
        if (!unique.empty()) {
            const cell &p = s.cells[unique.back()], &c = s.cells[i];
            if (p.row == c.row && p.column == c.column) {
                unique.back() = i;
                continue;
            }
        }
        unique.push_back(i);
    }
    return unique;
}

void json_key(std::string& out, bool& first, std::string_view key) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out += key;
    out += "\":";
}

void append_settings_json(std::string& out, const sheet::sheet& s) {
    const auto& st = s.settings;
    bool first = true;
    out.push_back('{');
    auto num = [&](std::string_view key, const std::optional<unsigned>& v) {
        if (!v) return;
        json_key(out, first, key);
        out += std::to_string(*v);
    };
    auto flag = [&](std::string_view key, const std::optional<bool>& v) {
        if (!v) return;
        json_key(out, first, key);
        out += *v ? "true" : "false";
    };
    auto text = [&](std::string_view key, const std::optional<std::string>& v) {
        if (!v) return;
        json_key(out, first, key);
        append_json_string(out, *v);
    };
    auto ref = [&](std::string_view key, const std::optional<sheet::reference>& v) {
        if (!v) return;
        json_key(out, first, key);
        out.push_back('"');
        append_name(out, *v);
        out.push_back('"');
    };
    if (st.default_format_word) {
        json_key(out, first, "default_format");
        out.push_back('"');
        sheet::append_display_format(out, st.default_format);
        out.push_back('"');
        json_key(out, first, "default_format_word");
        out += std::to_string(*st.default_format_word);
    }
    if (st.label_alignment) {
        json_key(out, first, "label_alignment");
        out.push_back('"');
        out += sheet::alignment_name(*st.label_alignment);
        out.push_back('"');
    }
    num("default_width", st.default_width);
    if (!st.hidden_columns.empty()) {
        json_key(out, first, "hidden_columns");
        out.push_back('[');
        for (std::size_t i = 0; i < st.hidden_columns.size(); ++i) {
            if (i) out.push_back(',');
            out.push_back('"');
            formats::append_wide_column_letters(out, st.hidden_columns[i]);
            out.push_back('"');
        }
        out.push_back(']');
    }
    flag("protection", st.protection);
    text("recalculation_order", st.recalculation_order);
    flag("automatic_recalculation", st.automatic_recalculation);
    num("iteration_count", st.iteration_count);
    num("margin_left", st.margin_left);
    num("margin_right", st.margin_right);
    num("margin_top", st.margin_top);
    num("margin_bottom", st.margin_bottom);
    num("page_length", st.page_length);
    text("header", st.header);
    text("footer", st.footer);
    text("setup", st.setup);
    num("title_rows", st.title_rows);
    num("title_columns", st.title_columns);
    ref("title_origin", st.title_origin);
    ref("cursor", st.cursor);
    ref("window_origin", st.window_origin);
    if (!st.texts.empty()) {
        json_key(out, first, "texts");
        out.push_back('[');
        for (std::size_t i = 0; i < st.texts.size(); ++i) {
            if (i) out.push_back(',');
            append_json_string(out, st.texts[i]);
        }
        out.push_back(']');
    }
    out.push_back('}');
}

// The JSON of the cells is written straight into a block of memory: each
// cell asks for room for the most it can need, writes, and moves on.
struct raw_out {
    const chunk_sink& sink;
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0, used = 0;

    char* room(std::size_t n) {
        if (used + n > capacity) {
            flush();
            if (n > capacity) {
                capacity = std::max(n, block_size + 64 * 1024);
                data.reset(new char[capacity]);
            }
        }
        return data.get() + used;
    }
    void commit(const char* end) {
        used = static_cast<std::size_t>(end - data.get());
        if (used >= block_size) flush();
    }
    void flush() {
        if (used) sink(std::string_view(data.get(), used));
        used = 0;
    }
    void put(std::string_view t) {
        char* p = room(t.size());
        std::memcpy(p, t.data(), t.size());
        commit(p + t.size());
    }
};

template <std::size_t N>
char* lit(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}
char* put_view(char* p, std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    return p + t.size();
}
char* put_uint(char* p, unsigned long v) { return std::to_chars(p, p + 24, v).ptr; }

// At most 6 bytes for each byte of `bytes`, and the two quotes.
char* put_json_string(char* p, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    *p++ = '"';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            *p++ = ch;
        } else if (c >= 0x80) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = ch;
        } else if (c == '\n') {
            p = lit(p, "\\n");
        } else if (c == '\r') {
            p = lit(p, "\\r");
        } else if (c == '\t') {
            p = lit(p, "\\t");
        } else {
            p = lit(p, "\\u00");
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        }
    }
    *p++ = '"';
    return p;
}

char* put_address(char* p, unsigned column0, unsigned long row1) {
    char letters[8];
    int n = 0;
    for (unsigned long col = column0 + 1ul; col > 0; col = (col - 1) / 26) letters[n++] = static_cast<char>('A' + (col - 1) % 26);
    while (n > 0) *p++ = letters[--n];
    return put_uint(p, row1);
}

char* put_display_format(char* p, sheet::display_format f) {
    using k = sheet::format_kind;
    auto digits = [&](char* q) {
        *q++ = ' ';
        if (f.decimals >= 10) *q++ = static_cast<char>('0' + f.decimals / 10);
        *q++ = static_cast<char>('0' + f.decimals % 10);
        return q;
    };
    switch (f.kind) {
        case k::fixed: return digits(lit(p, "fixed"));
        case k::scientific: return digits(lit(p, "scientific"));
        case k::currency: return digits(lit(p, "currency"));
        case k::percent: return digits(lit(p, "percent"));
        case k::comma: return digits(lit(p, "comma"));
        case k::special: return digits(lit(p, "special"));
        default: {
            std::string t;  // the other names fit inside the string itself
            sheet::append_display_format(t, f);
            return put_view(p, t);
        }
    }
}

void append_cell_json(raw_out& out, const sheet::sheet& s, const cell& c, bool first, std::string& own,
                      std::string& modern, std::string& missing) {
    const std::string_view text = sheet::text_of(s, c.text);
    const std::string_view note = c.texts == sheet::no_texts ? std::string_view() : sheet::text_of(s, sheet::note_of(s, c));
    const std::string_view link_file = c.texts == sheet::no_texts ? std::string_view() : sheet::text_of(s, sheet::link_file_of(s, c));
    const std::string_view link_ref =
        c.texts == sheet::no_texts ? std::string_view() : sheet::text_of(s, sheet::link_reference_of(s, c));
    const bool has_tree = c.formula != sheet::no_formula;
    bool modern_ok = false;
    own.clear();
    modern.clear();
    missing.clear();
    if (has_tree) {
        sheet::append_formula_text(own, s, c.formula);
        modern_ok = sheet::append_modern_formula(modern, s, c.formula, missing);
        if (!modern_ok) missing.insert(0, "no equal in today's spreadsheets: ");
    }
    const std::size_t bound = 400 + 6 * (2 * text.size() + note.size() + link_file.size() + link_ref.size() + own.size() +
                                         modern.size() + missing.size());
    char* p = out.room(bound);
    p = first ? lit(p, "\n{\"cell\":\"") : lit(p, ",\n{\"cell\":\"");
    p = put_address(p, c.column, c.row);
    p = lit(p, "\",\"type\":\"");
    p = put_view(p, sheet::type_name(c.type));
    *p++ = '"';
    if (c.column_zero) p = lit(p, ",\"column_byte_zero\":true");
    p = lit(p, ",\"value\":");
    if (c.type == cell_type::label || c.text_value) p = put_json_string(p, text);
    else if ((c.type == cell_type::number || c.type == cell_type::formula) && c.has_value && std::isfinite(c.value))
        p = sheet::write_number(p, c.value);
    else p = lit(p, "null");
    if (c.has_value && !std::isfinite(c.value)) {
        p = lit(p, ",\"value_special\":\"");
        p = put_view(p, special_value(c.value));
        *p++ = '"';
    }
    if (c.type == cell_type::label) {
        p = lit(p, ",\"text\":");
        p = put_json_string(p, text);
        p = lit(p, ",\"align\":\"");
        p = put_view(p, sheet::alignment_name(c.align));
        *p++ = '"';
        if (c.formula_as_text) p = lit(p, ",\"formula_as_text\":true");
    } else if (c.type == cell_type::number && (c.text.size || c.unclean_number_text)) {
        p = lit(p, ",\"number_text\":");
        p = put_json_string(p, text);
        if (c.unclean_number_text) p = lit(p, ",\"unclean_number_text\":true");
    }
    if (c.type == cell_type::link && !has_tree) {
        p = lit(p, ",\"formula\":null");  // a Vemra link cell names its cell by texts alone
    } else if (c.type == cell_type::formula || c.type == cell_type::link) {
        if (c.formula_unreadable) {
            p = lit(p, ",\"formula\":null,\"formula_unreadable\":true");
        } else {
            p = lit(p, ",\"formula\":");
            p = put_json_string(p, own);
            p = lit(p, ",\"formula_modern\":");
            if (modern_ok) {
                p = put_json_string(p, modern);
            } else {
                p = lit(p, "null,\"note\":");
                p = put_json_string(p, missing);
            }
        }
    }
    if (c.type == cell_type::link) {
        p = lit(p, ",\"link\":{\"file\":");
        p = put_json_string(p, link_file);
        p = lit(p, ",\"reference\":");
        p = put_json_string(p, link_ref);
        *p++ = '}';
    }
    if (c.type != cell_type::label) {
        p = lit(p, ",\"format\":\"");
        p = put_display_format(p, c.format);
        p = lit(p, "\",\"format_word\":");
        p = put_uint(p, c.format_word);
    }
    if (!note.empty()) {
        p = lit(p, ",\"attached_text\":");
        p = put_json_string(p, note);
    }
    p = lit(p, ",\"offset\":");
    p = put_uint(p, c.offset);
    *p++ = '}';
    out.commit(p);
}

}  // namespace

void append_range_text(std::string& out, const sheet::reference& a, const sheet::reference& b) {
    append_name(out, a);
    out += "..";
    append_name(out, b);
}

void append_cell_value(std::string& out, const sheet::sheet& s, const cell& c) {
    switch (c.type) {
        case cell_type::label: append_utf8(out, sheet::text_of(s, c.text)); return;
        case cell_type::number:
        case cell_type::formula:
            if (c.text_value) {
                append_utf8(out, sheet::text_of(s, c.text));
                return;
            }
            if (c.has_value) {
                if (std::isfinite(c.value)) sheet::append_number(out, c.value);
                else out += std::isnan(c.value) ? "NA" : "ERR";
                return;
            }
            if (c.type == cell_type::number) {
                append_utf8(out, sheet::text_of(s, c.text));
                return;
            }
            [[fallthrough]];
        case cell_type::link:
            if (c.formula != sheet::no_formula) {
                std::string t;
                sheet::append_formula_text(t, s, c.formula);
                append_utf8(out, t);
            }
            return;
        case cell_type::blank: return;
    }
}

void write_json(const sheet::sheet& s, std::string_view name, const chunk_sink& sink) {
    std::string out;
    out.reserve(block_size + 64 * 1024);
    out += "{\"file\":";
    append_json_string(out, name);
    out += ",\"format\":\"";
    out += sheet::format_name(s.format);
    out += "\",\"version\":";
    append_json_string(out, s.version);
    out += ",\"settings\":";
    append_settings_json(out, s);
    out += ",\"columns\":{";
    for (std::size_t i = 0; i < s.settings.widths.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('"');
        formats::append_wide_column_letters(out, s.settings.widths[i].column);
        out += "\":";
        out += std::to_string(s.settings.widths[i].width);
    }
    out += "},\"names\":[";
    for (std::size_t i = 0; i < s.names.size(); ++i) {
        if (i) out.push_back(',');
        out += "{\"name\":";
        append_json_string(out, s.names[i].name);
        out += ",\"range\":\"";
        append_range_text(out, s.names[i].first, s.names[i].last);
        out += "\"}";
    }
    out += "],\"range_attributes\":[";
    for (std::size_t i = 0; i < s.range_attributes.size(); ++i) {
        const auto& a = s.range_attributes[i];
        if (i) out.push_back(',');
        out += "{\"table\":" + std::to_string(a.table) + ",\"first_row\":" + std::to_string(a.first.row) +
               ",\"first_column\":" + std::to_string(a.first.column) + ",\"last_row\":" + std::to_string(a.last.row) +
               ",\"last_column\":" + std::to_string(a.last.column) + ",\"value\":" + std::to_string(a.value) + "}";
    }
    out += "],\"cells\":[";
    {
        raw_out cells{sink, nullptr};
        cells.put(out);
        out.clear();
        std::string own, modern, missing;
        for (std::size_t i = 0; i < s.cells.size(); ++i) append_cell_json(cells, s, s.cells[i], i == 0, own, modern, missing);
        cells.flush();
    }
    if (!s.cells.empty()) out.push_back('\n');
    out += "],\n\"damage\":";
    if (s.damage) {
        out += "{\"offset\":" + std::to_string(s.damage->offset) + ",\"message\":";
        append_json_string(out, s.damage->message);
        out.push_back('}');
    } else {
        out += "null";
    }
    out += "}\n";
    pass_on_rest(out, sink);
}

namespace {

// The head of the plain text: file, format, settings and names.
void append_text_head(std::string& out, const sheet::sheet& s, std::string_view name) {
    out += "file: ";
    append_utf8(out, name);
    out += "\nformat: ";
    out += sheet::format_name(s.format);
    if (!s.version.empty()) {
        out += ", version ";
        append_utf8(out, s.version);
    }
    out += "\n";
    const auto& st = s.settings;
    auto line = [&](std::string_view key, const std::string& value) {
        out += "  ";
        out += key;
        out += ": ";
        append_utf8(out, value);
        out.push_back('\n');
    };
    auto num = [&](std::string_view key, const std::optional<unsigned>& v) {
        if (v) line(key, std::to_string(*v));
    };
    auto yes = [&](std::string_view key, const std::optional<bool>& v) {
        if (v) line(key, *v ? "yes" : "no");
    };
    out += "settings:\n";
    if (st.default_format_word) line("default format", sheet::display_format_text(st.default_format));
    if (st.label_alignment) line("label alignment", std::string(sheet::alignment_name(*st.label_alignment)));
    num("default width", st.default_width);
    if (!st.widths.empty()) {
        std::string w;
        for (const auto& cw : st.widths) {
            if (!w.empty()) w.push_back(' ');
            formats::append_wide_column_letters(w, cw.column);
            w += "=" + std::to_string(cw.width);
        }
        line("column widths", w);
    }
    if (!st.hidden_columns.empty()) {
        std::string h;
        for (auto c : st.hidden_columns) {
            if (!h.empty()) h.push_back(' ');
            formats::append_wide_column_letters(h, c);
        }
        line("hidden columns", h);
    }
    yes("protection", st.protection);
    if (st.recalculation_order) line("recalculation order", *st.recalculation_order);
    if (st.automatic_recalculation) line("recalculation", *st.automatic_recalculation ? "automatic" : "manual");
    num("iterations", st.iteration_count);
    if (st.margin_left)
        line("margins", "left " + std::to_string(*st.margin_left) + ", right " + std::to_string(st.margin_right.value_or(0)) +
                            ", top " + std::to_string(st.margin_top.value_or(0)) + ", bottom " +
                            std::to_string(st.margin_bottom.value_or(0)));
    num("page length", st.page_length);
    if (st.header) line("header", *st.header);
    if (st.footer) line("footer", *st.footer);
    if (st.setup && !st.setup->empty()) line("setup", *st.setup);
    if (st.title_rows && st.title_columns && (*st.title_rows || *st.title_columns)) {
        std::string t = std::to_string(*st.title_rows) + " rows, " + std::to_string(*st.title_columns) + " columns";
        if (st.title_origin) {
            t += " from ";
            append_name(t, *st.title_origin);
        }
        line("titles", t);
    }
    if (st.cursor) {
        std::string w = "cursor ";
        append_name(w, *st.cursor);
        if (st.window_origin) {
            w += ", top left ";
            append_name(w, *st.window_origin);
        }
        line("window", w);
    }
    if (!s.names.empty()) {
        out += "names:\n";
        for (const auto& n : s.names) {
            std::string r;
            append_range_text(r, n.first, n.last);
            line(n.name, r);
        }
    }
}

}  // namespace

void write_text(const sheet::sheet& s, std::string_view name, const chunk_sink& sink) {
    std::string out;
    out.reserve(block_size + 64 * 1024);
    append_text_head(out, s, name);
    out += "cells:\n";
    std::string scratch;
    for (const cell& c : s.cells) {
        append_cell_address(out, c.column, c.row);
        out.push_back(' ');
        out += sheet::type_name(c.type);
        out.push_back(' ');
        if (c.type == cell_type::label) {
            out += sheet::alignment_name(c.align);
            out += " \"";
            append_utf8(out, sheet::text_of(s, c.text));
            out.push_back('"');
        } else {
            sheet::append_display_format(out, c.format);
            if (c.type == cell_type::number) {
                out.push_back(' ');
                append_cell_value(out, s, c);
                if (c.unclean_number_text) {  // the value the exporters read of a text that is no clean number
                    out += " (from the text \"";
                    append_utf8(out, sheet::text_of(s, c.text));
                    out += "\")";
                }
            } else if (c.type == cell_type::formula || c.type == cell_type::link) {
                out.push_back(' ');
                if (c.formula_unreadable) {
                    out += "(formula that cannot be read)";
                } else if (c.formula == sheet::no_formula) {
                    out += "from ";
                    append_utf8(out, sheet::text_of(s, sheet::link_file_of(s, c)));
                    out.push_back(' ');
                    append_utf8(out, sheet::text_of(s, sheet::link_reference_of(s, c)));
                } else {
                    scratch.clear();
                    sheet::append_formula_text(scratch, s, c.formula);
                    append_utf8(out, scratch);
                }
                if (c.has_value || c.text_value) {
                    out += c.text_value ? " = \"" : " = ";
                    append_cell_value(out, s, c);
                    if (c.text_value) out.push_back('"');
                }
            }
        }
        if (sheet::note_of(s, c).size) {
            out += " [";
            append_utf8(out, sheet::text_of(s, sheet::note_of(s, c)));
            out.push_back(']');
        }
        out.push_back('\n');
        pass_on_full(out, sink);
    }
    if (s.damage) out += "damage at offset " + std::to_string(s.damage->offset) + ": " + s.damage->message + "\n";
    pass_on_rest(out, sink);
}

std::size_t csv_cells_left_out(const sheet::sheet& s) {
    std::size_t n = 0;
    for (const cell& c : s.cells) n += c.column >= csv_columns;
    return n;
}

void write_csv(const sheet::sheet& s, const chunk_sink& sink) {
    std::string out;
    auto order = grid_order(s);
    // The grid has the 256 columns of a Lotus sheet; a column word beyond
    // them (only damage makes one) would make every row thousands of fields.
    order.erase(std::remove_if(order.begin(), order.end(), [&](std::uint32_t i) { return s.cells[i].column >= csv_columns; }),
                order.end());
    if (order.empty()) return;
    std::uint16_t last_column = 0;
    for (std::uint32_t i : order) last_column = std::max(last_column, s.cells[i].column);
    out.reserve(block_size + 64 * 1024);
    std::string field;
    std::size_t k = 0;
    const std::uint32_t last_row = s.cells[order.back()].row;
    // Rows from 1, or from 0 when a Vemra or Pryne record names row 0.
    for (std::uint32_t row = std::min<std::uint32_t>(1, s.cells[order.front()].row); row <= last_row; ++row) {
        std::uint32_t next = 0;  // the next field of the row
        auto separator = [&] {
            if (next++) out.push_back(',');
        };
        while (k < order.size() && s.cells[order[k]].row == row) {
            const cell& c = s.cells[order[k++]];
            while (next < c.column) separator();
            separator();
            field.clear();
            append_cell_value(field, s, c);
            if (field.find_first_of(",\"\r\n") != std::string::npos) {
                out.push_back('"');
                for (char ch : field) {
                    if (ch == '"') out.push_back('"');
                    out.push_back(ch);
                }
                out.push_back('"');
            } else {
                out += field;
            }
        }
        while (next <= last_column) separator();
        out += "\r\n";
        pass_on_full(out, sink);
    }
    pass_on_rest(out, sink);
}


void append_shown_value(std::string& out, double v, sheet::display_format f) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NA" : "ERR";
        return;
    }
    char buf[400];
    const int places = f.decimals;
    auto grouped = [&](double x, bool currency) {
        std::snprintf(buf, sizeof buf, "%.*f", places, std::fabs(x));
        std::string digits(buf);
        const std::size_t point = digits.find('.');
        std::string whole = digits.substr(0, point), rest = point == std::string::npos ? "" : digits.substr(point);
        for (std::size_t k = whole.size(); k > 3; k -= 3) whole.insert(k - 3, ",");
        if (std::signbit(x) && std::fabs(x) != 0) out.push_back('-');
        if (currency) out.push_back('$');
        out += whole + rest;
    };
    switch (f.kind) {
        case sheet::format_kind::fixed:
            std::snprintf(buf, sizeof buf, "%.*f", places, v);
            out += buf;
            return;
        case sheet::format_kind::scientific:
            std::snprintf(buf, sizeof buf, "%.*E", places, v);
            out += buf;
            return;
        case sheet::format_kind::currency: grouped(v, true); return;
        case sheet::format_kind::comma: grouped(v, false); return;
        case sheet::format_kind::percent:
            std::snprintf(buf, sizeof buf, "%.*f%%", places, v * 100);
            out += buf;
            return;
        case sheet::format_kind::date_dmy:
        case sheet::format_kind::date_dm:
        case sheet::format_kind::date_my: {
            // Day 1 is 1 January 1900, and day 60 the 29 February that year
            // did not have, as the Lotus programs count.
            if (v < 1 || v >= 2958466) break;  // up to 31 December 9999
            const long serial = static_cast<long>(std::floor(v));
            long day = 29, month = 2, year = 1900;
            if (serial != 60) {
                // Days from 1 January 1970, then the civil date of that day.
                long z = (serial > 60 ? serial - 1 : serial) - 25568 + 719468;
                const long era = z / 146097, doe = z - era * 146097;
                const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
                const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
                const long mp = (5 * doy + 2) / 153;
                day = doy - (153 * mp + 2) / 5 + 1;
                month = mp < 10 ? mp + 3 : mp - 9;
                year = yoe + era * 400 + (month <= 2);
            }
            static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            if (f.kind == sheet::format_kind::date_my)
                std::snprintf(buf, sizeof buf, "%s-%02ld", months[month - 1], year % 100);
            else if (f.kind == sheet::format_kind::date_dm)
                std::snprintf(buf, sizeof buf, "%02ld-%s", day, months[month - 1]);
            else
                std::snprintf(buf, sizeof buf, "%02ld-%s-%02ld", day, months[month - 1], year % 100);
            out += buf;
            return;
        }
        default: break;
    }
    sheet::append_number(out, v);
}

namespace {

// Text already in UTF-8, with the characters HTML gives a meaning escaped;
// the quotation mark too where the text stands in an attribute.
void append_escaped(std::string& out, std::string_view utf8, bool attribute = false) {
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
}

// Bytes of a sheet (ISO 8859-1) as escaped UTF-8.
void append_html(std::string& out, std::string_view bytes) {
    std::string utf8;
    append_utf8(utf8, bytes);
    append_escaped(out, utf8, true);
}

constexpr std::string_view page_style =
    "body{font-family:sans-serif;margin:1em;display:flex;flex-wrap:wrap;gap:2em;align-items:flex-start}"
    "table.grid{border-collapse:collapse;table-layout:fixed;font-family:monospace}"
    "table.grid td,table.grid th{border:1px solid #ccc;padding:1px 4px;overflow:hidden;white-space:nowrap}"
    "table.grid th{background:#eee;font-weight:normal;text-align:center}"
    "td.number,td.formula{text-align:right}td.formula{background:#f4f8ff}td.link{background:#fff4e0}"
    "td.left{text-align:left}td.right{text-align:right}td.center{text-align:center}"
    "tr.gap th{font-style:italic}aside{min-width:18em}aside dl{display:grid;grid-template-columns:max-content auto;gap:2px 1em}"
    "aside dt{font-weight:bold}aside dd{margin:0}.damage{color:#a00}";

void settings_html(std::string& out, const sheet::sheet& s) {
    std::string text;
    append_text_head(text, s, "");
    text += "cells:\n";
    // The settings block of the text form, one term per line.
    std::size_t at = text.find("settings:\n");
    const std::size_t end = text.find("cells:\n");
    out += "<h2>Settings</h2><dl>";
    if (at != std::string::npos) {
        at += 10;
        while (at < end) {
            std::size_t nl = text.find('\n', at);
            std::string_view l(text.data() + at, nl - at);
            at = nl + 1;
            if (l == "names:") {
                out += "</dl><h2>Names</h2><dl>";
                continue;
            }
            if (l.size() < 2) continue;
            l.remove_prefix(2);
            const std::size_t colon = l.find(": ");
            // Both sides escaped: a text of the sheet with a line feed in it
            // (a header, a name) makes lines of its own here.
            out += "<dt>";
            append_escaped(out, l.substr(0, colon));  // already UTF-8
            out += "</dt><dd>";
            if (colon != std::string_view::npos) append_escaped(out, l.substr(colon + 2));
            out += "</dd>";
        }
    }
    out += "</dl>";
}

// Cells without content; a run of them is one cell spanning their columns,
// so a row with a far cell costs no more than one with a near one.
void empty_cells(std::string& out, unsigned count) {
    if (count == 1) out += "<td></td>";
    if (count > 1) out += "<td colspan=\"" + std::to_string(count) + "\"></td>";
}

}  // namespace

void write_html(const sheet::sheet& s, std::string_view name, const chunk_sink& sink) {
    std::string out;
    out.reserve(block_size + 64 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
    append_html(out, name);
    out += "</title><style>";
    out += page_style;
    out += "</style></head><body>\n<main><h1>";
    append_html(out, name);
    out += "</h1><p>";
    out += sheet::format_name(s.format);
    out += " file, version ";
    append_html(out, s.version);
    out += "</p>\n";
    const auto order = grid_order(s);
    std::uint16_t last_column = 0;
    for (const cell& c : s.cells) last_column = std::max(last_column, c.column);
    const unsigned default_width = s.settings.default_width.value_or(9);
    std::vector<unsigned> widths(last_column + 1u, default_width);
    for (const auto& w : s.settings.widths)
        if (w.column <= last_column) widths[w.column] = w.width;
    // Columns with cells each have a column of the grid; a run of two or
    // more columns without cells is one narrow column, so that a cell far to
    // the right costs no more than a near one.
    struct grid_column {
        unsigned first, last;
        bool gap;
    };
    std::vector<bool> used(last_column + 1u, false);
    for (const cell& c : s.cells) used[c.column] = true;
    std::vector<grid_column> grid;
    std::vector<unsigned> grid_index(last_column + 1u, 0);
    for (unsigned c = 0; c <= last_column; ++c) {
        const bool run = !used[c] && c < last_column && !used[c + 1];
        if (!used[c] && !grid.empty() && grid.back().gap) {
            grid.back().last = c;
        } else {
            grid.push_back({c, c, run});
        }
        grid_index[c] = static_cast<unsigned>(grid.size() - 1);
    }
    out += "<table class=\"grid\"><colgroup><col style=\"width:6ch\">";
    for (const auto& g : grid) out += "<col style=\"width:" + std::to_string(g.gap ? 3u : widths[g.first] + 1) + "ch\">";
    out += "</colgroup>\n<thead><tr><th></th>";
    for (const auto& g : grid) {
        out += g.gap ? "<th class=\"gap\">" : "<th>";
        formats::append_wide_column_letters(out, g.first);
        if (g.gap) {
            out.push_back('-');
            formats::append_wide_column_letters(out, g.last);
        }
        out += "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    std::size_t k = 0;
    std::uint32_t row = order.empty() ? 1 : std::min<std::uint32_t>(1, s.cells[order.front()].row);
    std::string scratch, missing;
    const std::uint32_t last_row = order.empty() ? 0 : s.cells[order.back()].row;
    while (row <= last_row) {
        const std::uint32_t next_row = s.cells[order[k]].row;
        if (next_row > row + 1) {
            // Rows without cells shown as one row, so a far cell costs no more.
            out += "<tr class=\"gap\"><th>" + std::to_string(row) + "-" + std::to_string(next_row - 1) +
                   "</th><td colspan=\"" + std::to_string(grid.size()) + "\"></td></tr>\n";
            row = next_row;
            continue;
        }
        out += "<tr><th>" + std::to_string(row) + "</th>";
        unsigned column = 0;
        while (k < order.size() && s.cells[order[k]].row == row) {
            const cell& c = s.cells[order[k++]];
            empty_cells(out, grid_index[c.column] - column);
            column = grid_index[c.column];
            ++column;
            out += "<td data-cell=\"";
            formats::append_wide_cell_name(out, c.column, c.row);
            out += "\" class=\"";
            out += sheet::type_name(c.type);
            if (c.type == cell_type::label) {
                out.push_back(' ');
                out += sheet::alignment_name(c.align);
            }
            out.push_back('"');
            if (c.formula != sheet::no_formula || sheet::note_of(s, c).size) {
                scratch.clear();
                if (c.formula != sheet::no_formula) {
                    sheet::append_formula_text(scratch, s, c.formula);
                    missing.clear();
                    std::string modern;
                    if (sheet::append_modern_formula(modern, s, c.formula, missing)) scratch += "  (today: =" + modern + ")";
                }
                if (sheet::note_of(s, c).size) {
                    if (!scratch.empty()) scratch += "  ";
                    scratch += text_of(s, sheet::note_of(s, c));
                }
                out += " title=\"";
                append_html(out, scratch);
                out.push_back('"');
            }
            scratch.clear();
            if ((c.type == cell_type::number || c.type == cell_type::formula) && c.has_value && !c.text_value) {
                // The value as stored, beside the value as its format shows it.
                append_cell_value(scratch, s, c);
                out += " data-value=\"" + scratch + "\"";
                scratch.clear();
                append_shown_value(scratch, c.value, sheet::effective_format(s, c));
            } else {
                append_cell_value(scratch, s, c);
            }
            out.push_back('>');
            if (c.type == cell_type::label && c.align == sheet::alignment::repeat && !scratch.empty()) {
                // Repeated across the column, as the sheet shows it; no wider
                // than a column byte can make a column, whatever a damaged
                // default width says (fuzz finding: a page of megabytes).
                constexpr std::size_t widest_column = 255;
                const std::size_t fill = std::min<std::size_t>(widths[c.column], widest_column);
                const std::string once = scratch;
                while (scratch.size() + once.size() <= fill) scratch += once;
            }
            append_escaped(out, scratch);
            out += "</td>";
        }
        empty_cells(out, static_cast<unsigned>(grid.size()) - column);
        out += "</tr>\n";
        pass_on_full(out, sink);
        ++row;
    }
    out += "</tbody></table></main>\n<aside>";
    settings_html(out, s);
    if (s.damage) {
        out += "<h2>Damage</h2><p class=\"damage\">At offset " + std::to_string(s.damage->offset) + ": ";
        append_html(out, s.damage->message);
        out += "</p>";
    }
    out += "</aside>\n</body></html>\n";
    pass_on_rest(out, sink);
}

namespace {

template <class Write>
std::string collected(Write&& write) {
    std::string all;
    write([&](std::string_view block) { all.append(block); });
    return all;
}

}  // namespace

std::string write_text(const sheet::sheet& s, std::string_view name) {
    return collected([&](const chunk_sink& k) { write_text(s, name, k); });
}
std::string write_json(const sheet::sheet& s, std::string_view name) {
    return collected([&](const chunk_sink& k) { write_json(s, name, k); });
}
std::string write_csv(const sheet::sheet& s) {
    return collected([&](const chunk_sink& k) { write_csv(s, k); });
}
std::string write_html(const sheet::sheet& s, std::string_view name) {
    return collected([&](const chunk_sink& k) { write_html(s, name, k); });
}

}  // namespace sheetdump
