#include "sheetdump/shown_value.hpp"

#include <cmath>
#include <cstdio>

#include "sheet/formula_text.hpp"
#include "sheet/number_text.hpp"
#include "sheetdump/escaping.hpp"

namespace sheetdump {

using sheet::cell_type;

void append_cell_value(std::string& out, const sheet::sheet& s, const sheet::cell& c) {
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

namespace {

constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "23-Dec-88", "23-Dec" or "Dec-88"; false for a serial outside the calendar.
bool append_date(std::string& out, double v, sheet::format_kind kind) {
    const auto date = sheet::lotus_date(v);
    if (!date) return false;
    const char* month = month_names[date->month - 1];
    const int year = date->year % 100;
    char buf[16];
    if (kind == sheet::format_kind::date_my) std::snprintf(buf, sizeof buf, "%s-%02d", month, year);
    else if (kind == sheet::format_kind::date_dm) std::snprintf(buf, sizeof buf, "%02u-%s", date->day, month);
    else std::snprintf(buf, sizeof buf, "%02u-%s-%02d", date->day, month, year);
    out += buf;
    return true;
}

// Thousands separated by commas, the minus before the dollar sign.
void append_grouped(std::string& out, double x, int places, bool currency) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, std::fabs(x));
    const std::string_view digits(buf);
    const std::size_t point = std::min(digits.find('.'), digits.size());
    if (std::signbit(x) && std::fabs(x) != 0) out.push_back('-');
    if (currency) out.push_back('$');
    for (std::size_t k = 0; k < point; ++k) {
        if (k && (point - k) % 3 == 0) out.push_back(',');
        out.push_back(digits[k]);
    }
    out += digits.substr(point);
}

}  // namespace

void append_shown_value(std::string& out, double v, sheet::display_format f) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NA" : "ERR";
        return;
    }
    char buf[400];
    const int places = f.decimals;
    switch (f.kind) {
        case sheet::format_kind::fixed:
            std::snprintf(buf, sizeof buf, "%.*f", places, v);
            out += buf;
            return;
        case sheet::format_kind::scientific:
            std::snprintf(buf, sizeof buf, "%.*E", places, v);
            out += buf;
            return;
        case sheet::format_kind::currency: append_grouped(out, v, places, true); return;
        case sheet::format_kind::comma: append_grouped(out, v, places, false); return;
        case sheet::format_kind::percent:
            std::snprintf(buf, sizeof buf, "%.*f%%", places, v * 100);
            out += buf;
            return;
        case sheet::format_kind::date_dmy:
        case sheet::format_kind::date_dm:
        case sheet::format_kind::date_my:
            if (append_date(out, v, f.kind)) return;
            break;
        default: break;
    }
    sheet::append_number(out, v);
}

}  // namespace sheetdump
