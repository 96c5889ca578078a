#include "sheetdump/settings_terms.hpp"

#include "formats/cell_names.hpp"
#include "sheetdump/grid.hpp"

namespace sheetdump {

namespace {

std::string column_list(const std::vector<std::uint16_t>& columns) {
    std::string t;
    for (const auto c : columns) {
        if (!t.empty()) t.push_back(' ');
        formats::append_wide_column_letters(t, c);
    }
    return t;
}

std::string width_list(const std::vector<sheet::column_width>& widths) {
    std::string t;
    for (const auto& w : widths) {
        if (!t.empty()) t.push_back(' ');
        formats::append_wide_column_letters(t, w.column);
        t += "=" + std::to_string(w.width);
    }
    return t;
}

}  // namespace

settings_terms terms_of(const sheet::sheet& s) {
    settings_terms terms;
    const auto& st = s.settings;
    auto add = [&](std::string_view name, std::string value) { terms.settings.push_back({name, std::move(value)}); };
    auto number = [&](std::string_view name, const std::optional<unsigned>& v) {
        if (v) add(name, std::to_string(*v));
    };
    if (st.default_format_word) add("default format", sheet::display_format_text(st.default_format));
    if (st.label_alignment) add("label alignment", std::string(sheet::alignment_name(*st.label_alignment)));
    number("default width", st.default_width);
    if (!st.widths.empty()) add("column widths", width_list(st.widths));
    if (!st.hidden_columns.empty()) add("hidden columns", column_list(st.hidden_columns));
    if (st.protection) add("protection", *st.protection ? "yes" : "no");
    if (st.recalculation_order) add("recalculation order", *st.recalculation_order);
    if (st.automatic_recalculation) add("recalculation", *st.automatic_recalculation ? "automatic" : "manual");
    number("iterations", st.iteration_count);
    if (st.margin_left)
        add("margins", "left " + std::to_string(*st.margin_left) + ", right " + std::to_string(st.margin_right.value_or(0)) +
                           ", top " + std::to_string(st.margin_top.value_or(0)) + ", bottom " +
                           std::to_string(st.margin_bottom.value_or(0)));
    number("page length", st.page_length);
    if (st.header) add("header", *st.header);
    if (st.footer) add("footer", *st.footer);
    if (st.setup && !st.setup->empty()) add("setup", *st.setup);
    if (st.title_rows && st.title_columns && (*st.title_rows || *st.title_columns)) {
        std::string t = std::to_string(*st.title_rows) + " rows, " + std::to_string(*st.title_columns) + " columns";
        if (st.title_origin) {
            t += " from ";
            append_reference(t, *st.title_origin);
        }
        add("titles", std::move(t));
    }
    if (st.cursor) {
        std::string w = "cursor ";
        append_reference(w, *st.cursor);
        if (st.window_origin) {
            w += ", top left ";
            append_reference(w, *st.window_origin);
        }
        add("window", std::move(w));
    }
    for (const auto& n : s.names) {
        std::string r;
        append_range_text(r, n.first, n.last);
        terms.names.push_back({n.name, std::move(r)});
    }
    return terms;
}

}  // namespace sheetdump
