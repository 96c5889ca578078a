// Interoperability with spreadsheet software nobody here wrote: the
// worksheets sornel and quenby write are read back by libwps, Gnumeric and
// SheetJS and must show what the Vemra sheet held; worksheets SheetJS writes
// and the real sample worksheets go through tavik and back through sornel,
// and every peer must read the same cells from the original and from ours.
//
// The programs and the peer folder come from the command line (CTest passes
// them); a missing peer skips the run (exit 77) except under CI=true, where
// it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "formats/cell_names.hpp"
#include "formats/lotus_records.hpp"
#include "tests/interop/export_sheet.hpp"
#include "tests/interop/lotus_walk.hpp"
#include "tests/interop/peers.hpp"
#include "tests/test_support.hpp"

namespace interop {
namespace {

namespace L = formats::lotus;
using test_support::read_file;
using test_support::run_program;
using test_support::temp_dir;

struct options {
    fs::path tavik, sornel, quenby;
    fs::path peer_dir;
    fs::path samples;
    unsigned sheets = 25;     // random SheetJS sheets per run of the import test
    unsigned export_sheets = 10;  // random Vemra sheets per run of the random export test
    unsigned max_rows = 2048;
    unsigned part = 0;        // which share of the run's seed this process takes
};
options opt;
peer_tools peers;
unsigned long run_seed = 0;

// Collects mismatches instead of stopping at the first, and says how many
// comparisons were made.
struct findings {
    std::vector<std::string> list;
    unsigned long checks = 0;
    bool expect(bool ok, const std::string& message) {
        ++checks;
        if (!ok) list.push_back(message);
        return ok;
    }
    std::string report(std::size_t most = 60) const {
        std::string s;
        for (std::size_t i = 0; i < list.size() && i < most; ++i) s += "\n  " + list[i];
        if (list.size() > most) s += "\n  ... and " + std::to_string(list.size() - most) + " more";
        return s;
    }
};

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

bool same_double(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

void require_program(const fs::path& p, const char* name) {
    if (p.empty() || !fs::exists(p)) FAIL() << name << " was not built (looked for " << p << ")";
}

// ---- how the peers show a correct file ----

// Day, month and year of a Lotus date serial (1 is 1 January 1900; from
// 61 on, days since 30 December 1899).
std::string lotus_date_text(double serial) {
    long days = static_cast<long>(serial) - 25569;  // days since 1970-01-01
    long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%02ld", m, d, y % 100);
    return buffer;
}

// What wks2csv prints for a number under a format byte. libwps formats
// percent and the three date formats; everything else is C's %g, with
// negative zero printed as 0.
std::string libwps_number(double v, formats::byte format) {
    if (format == 0xF2 || format == 0xF3 || format == 0xF4) return lotus_date_text(v);
    bool percent = L::format_type(format) == L::format_percent && format != 0xFF && format != 0x71;
    if (v == 0) return percent ? "0%" : "0";
    return percent ? g_text(v * 100) + "%" : g_text(v);
}

// Whether `got` is what wks2csv prints for a number cell (or the stored
// value of a formula cell). Two peer limitations: libwps does not read
// subnormal doubles (it prints 0 or nothing), and it prints nothing for a
// formula whose stored value is 0. `limited` is set when one of them applied.
bool libwps_shows(const std::string& got, double v, formats::byte format, bool formula_value, bool& limited) {
    limited = false;
    if (std::fpclassify(v) == FP_SUBNORMAL) {
        limited = true;
        return got == libwps_number(0, format) || got.empty();
    }
    if (formula_value && v == 0) {
        limited = true;
        return got.empty();
    }
    return got == libwps_number(v, format);
}

// fo:text-align that wks2raw gives a label by its prefix ("" for none).
std::string libwps_alignment(char prefix) {
    switch (prefix) {
        case '"': return "end";
        case '^': return "center";
        case '\\': return "start";  // a repeating label is shown start-aligned, not repeated
        default: return "";
    }
}

// The number format Gnumeric gives a cell of a Lotus format byte.
std::string gnumeric_format(formats::byte format) {
    unsigned type = L::format_type(format), d = L::format_digits(format);
    std::string decimals = d ? "." + std::string(d, '0') : "";
    if (format == 0xF2) return "d-mmm-yy";
    if (format == 0xF3) return "d-mmm";
    if (format == 0xF4) return "mmm yy";
    switch (type) {
        case L::format_fixed: return "0" + decimals;
        case L::format_scientific: return "0" + decimals + "E+00";
        case L::format_currency: return "$#,##0" + decimals + "_);[Red]($#,##0" + decimals + ")";
        case L::format_percent: return "0" + decimals + "%";
        case L::format_comma: return "#,##0" + decimals;
        default: return "General";
    }
}

// Formula texts a peer shows wrongly for a correct file: what the cell is
// about, and what the peer shows instead of the right text.
struct peer_limitation {
    const char* peer;
    const char* what;
    const char* shown;
    const char* why;
};
constexpr peer_limitation formula_limitations[] = {
    {"libwps", "IT2048 back to A1", "=IW2+$A$2",
     "a relative column word is resolved as the low byte of the distance added to the own column, not "
     "wrapped at 256: 253 + 3 shows as column 256 (IW) instead of 0 (A)"},
    {"libwps", "IT1 back to A1", "=IW2", "the same column wrap"},
};

const peer_limitation* limitation_for(const char* peer, const std::string& what) {
    for (const auto& l : formula_limitations)
        if (what == l.what && std::strcmp(peer, l.peer) == 0) return &l;
    return nullptr;
}

// ---- the export tests ----

struct export_run {
    fs::path output;
    std::string log;
    std::vector<formats::byte> bytes;
};

export_run run_exporter(const fs::path& program, const std::vector<formats::byte>& vemra, const fs::path& dir,
                        const std::string& out_name) {
    export_run r;
    test_support::write_file(dir / "SHEET.VMR", vemra);
    auto p = run_program(program, {"SHEET.VMR", out_name}, dir);
    EXPECT_EQ(p.exit_code, 0) << p.err;
    r.output = dir / out_name;
    r.bytes = read_file(r.output);
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".ERR") r.log = test_support::read_text(entry.path());
    return r;
}

void check_records(const export_sheet& sheet, const lotus_walk& w, findings& f) {
    f.expect(w.ok, "record walk: " + w.error);
    f.expect(w.names.size() == sheet.names.size(),
             "NAME records: " + std::to_string(w.names.size()) + ", expected " + std::to_string(sheet.names.size()));
    for (std::size_t i = 0; i < std::min(w.names.size(), sheet.names.size()); ++i) {
        const auto& got = w.names[i];
        const auto& want = sheet.names[i];
        char range[96];
        std::snprintf(range, sizeof range, "%u,%u..%u,%u", got.first_column, got.first_row, got.last_column,
                      got.last_row);
        f.expect(got.name == want.name && got.first_column == want.first_column && got.first_row == want.first_row &&
                     got.last_column == want.last_column && got.last_row == want.last_row,
                 "NAME " + std::to_string(i) + ": " + in_quotes(got.name) + " " + range + ", expected " +
                     in_quotes(want.name) + " " + std::to_string(want.first_column) + "," +
                     std::to_string(want.first_row) + ".." + std::to_string(want.last_column) + "," +
                     std::to_string(want.last_row));
    }
    f.expect(w.column_widths == sheet.column_widths, "COLW1 records differ from the Vemra column widths");
    f.expect(w.default_width == sheet.default_width, "WINDOW1 default width");
    f.expect(w.default_format == sheet.default_format, "WINDOW1 default format");
    f.expect(w.margins == sheet.margins, "MARGINS");
    f.expect(w.header == sheet.header, "HEADER text " + in_quotes(w.header.value_or("(none)")));
    f.expect(w.footer == sheet.footer, "FOOTER text " + in_quotes(w.footer.value_or("(none)")));
    f.expect(w.label_prefix == sheet.label_prefix, "LABELFMT");
    f.expect(w.calc_mode == sheet.calc_mode, "CALCMODE");
    f.expect(w.calc_count == sheet.calc_count, "CALCCOUNT");
    f.expect(w.protection == sheet.protection, "PROTEC");
    std::array<std::uint16_t, 4> extent{0, 0, sheet.extent[0], sheet.extent[1]};
    f.expect(w.range == extent, "RANGE end");
    f.expect(w.cells.size() == sheet.cells.size(), "cell records: " + std::to_string(w.cells.size()) + ", expected " +
                                                      std::to_string(sheet.cells.size()));
    for (std::size_t i = 0; i < std::min(w.cells.size(), sheet.cells.size()); ++i) {
        const auto& c = w.cells[i];
        const auto& e = sheet.cells[i];
        std::string where = cell_text(e.pos) + " (" + e.what + "): ";
        f.expect(c.column == e.pos.column && c.row == e.pos.row, where + "record at " + cell_text({c.row, c.column}));
        switch (e.kind) {
            case expected_kind::number:
                f.expect(c.type == L::record_number, where + "not a NUMBER record");
                f.expect(same_double(c.value, e.value), where + "value " + number_text(c.value));
                f.expect(c.format == e.format, where + "format byte " + std::to_string(c.format));
                break;
            case expected_kind::label:
                f.expect(c.type == L::record_label, where + "not a LABEL record");
                f.expect(c.label == std::string(1, e.prefix) + e.text, where + "label " + in_quotes(c.label));
                break;
            case expected_kind::formula:
                f.expect(c.type == L::record_formula, where + "not a FORMULA record");
                f.expect(same_double(c.value, e.value), where + "stored value " + number_text(c.value));
                f.expect(c.format == e.format, where + "format byte " + std::to_string(c.format));
                break;
        }
    }
}

void check_libwps(const export_sheet& sheet, const fs::path& file, findings& f, unsigned& limitations) {
    // (a limitation is counted once for the widths and once per cell it touches)
    auto values = libwps_read(peers, file);
    if (sheet.libwps_refuses) {
        // libwps gives up ("Parse Exception") on a COLW1 record for a column
        // more than 10 columns right of the RANGE's end column and of every
        // COLW1 column before it.
        f.expect(!values.ok, "libwps read a sheet with a column width far past its cells");
        ++limitations;
        return;
    }
    if (!f.expect(values.ok, "libwps refused the file: " + values.error)) return;
    std::set<cell_pos> expected_positions;
    for (const auto& e : sheet.cells) {
        std::string where = "libwps " + cell_text(e.pos) + " (" + e.what + "): ";
        expected_positions.insert(e.pos);
        auto it = values.values.find(e.pos);
        std::string got = it == values.values.end() ? "" : it->second;
        if (e.kind == expected_kind::label) {
            f.expect(got == e.text, where + "shows " + in_quotes(got) + ", expected " + in_quotes(e.text));
        } else {
            bool limited = false;
            f.expect(libwps_shows(got, e.value, e.format, e.kind == expected_kind::formula, limited),
                     where + "shows " + in_quotes(got) + ", expected " + in_quotes(libwps_number(e.value, e.format)));
            limitations += limited;
        }
        if (e.kind != expected_kind::formula) continue;
        auto ft = values.formulas.find(e.pos);
        std::string formula = ft == values.formulas.end() ? "" : ft->second;
        std::string want_formula = e.libwps_formula;
        if (const auto* l = limitation_for("libwps", e.what)) {
            want_formula = l->shown;
            ++limitations;
        }
        f.expect(formula == want_formula,
                 where + "formula " + in_quotes(formula) + ", expected " + in_quotes(want_formula));
    }
    for (const auto& [pos, text] : values.values)
        f.expect(expected_positions.count(pos) != 0, "libwps shows " + in_quotes(text) + " in " + cell_text(pos) +
                                                         ", where the sheet has nothing");

    auto layout = libwps_read_layout(peers, file);
    if (!f.expect(layout.ok, "wks2raw refused the file: " + layout.error)) return;
    for (const auto& e : sheet.cells) {
        if (e.kind != expected_kind::label) continue;
        auto it = layout.alignment.find(e.pos);
        std::string got = it == layout.alignment.end() ? "(no cell)" : it->second;
        f.expect(got == libwps_alignment(e.prefix),
                 "libwps " + cell_text(e.pos) + " (" + e.what + "): alignment " + in_quotes(got) + ", expected " +
                     in_quotes(libwps_alignment(e.prefix)));
    }
    // Widths in points: 8 per character. libwps does not take the default
    // width of WINDOW1: a column without a width of its own is 72 points (9
    // characters) whatever the sheet's default.
    for (unsigned c = 0; c < layout.column_widths_pt.size(); ++c) {
        auto own = sheet.column_widths.find(static_cast<std::uint16_t>(c));
        double want = own == sheet.column_widths.end() ? 72.0 : 8.0 * own->second;
        if (own == sheet.column_widths.end() && sheet.default_width != 9 && c == 0) ++limitations;
        f.expect(layout.column_widths_pt[c] == want,
                 "libwps column " + cell_text({0, c}).substr(0, cell_text({0, c}).size() - 1) + " width " +
                     std::to_string(layout.column_widths_pt[c]) + "pt, expected " + std::to_string(want) + "pt");
    }
    f.expect(layout.column_widths_pt.size() >= sheet.extent[0] + 1u,
             "libwps lists " + std::to_string(layout.column_widths_pt.size()) + " column widths");
    f.expect(layout.header.value_or("") == sheet.header,
             "libwps header " + in_quotes(layout.header.value_or("(none)")));
    f.expect(layout.footer.value_or("") == sheet.footer,
             "libwps footer " + in_quotes(layout.footer.value_or("(none)")));
}

void check_gnumeric(const export_sheet& sheet, const fs::path& file, const fs::path& dir, findings& f) {
    auto g = gnumeric_read(peers, file, dir);
    if (!f.expect(g.ok, "Gnumeric refused the file: " + g.error)) return;
    std::set<cell_pos> positions;
    for (const auto& e : sheet.cells) {
        positions.insert(e.pos);
        std::string where = "Gnumeric " + cell_text(e.pos) + " (" + e.what + "): ";
        auto it = g.cells.find(e.pos);
        if (!f.expect(it != g.cells.end(), where + "no cell")) continue;
        const auto& c = it->second;
        switch (e.kind) {
            case expected_kind::number:
                // Gnumeric writes negative zero as 0.
                f.expect(c.value_type == 40 && (same_double(std::strtod(c.text.c_str(), nullptr), e.value) ||
                                                (e.value == 0 && c.text == "0")),
                         where + "value " + in_quotes(c.text) + " of type " + std::to_string(c.value_type) +
                             ", expected " + number_text(e.value));
                f.expect(
                    c.format == gnumeric_format(e.format),
                    where + "format " + in_quotes(c.format) + ", expected " + in_quotes(gnumeric_format(e.format)));
                break;
            case expected_kind::label:
                f.expect(c.value_type == 60 && c.text == e.text, where + "text " + in_quotes(c.text) + " of type " +
                                                                     std::to_string(c.value_type));
                break;
            case expected_kind::formula:
                // Gnumeric keeps the formula, not the stored value.
                f.expect(c.value_type == 0 && !c.text.empty() && c.text[0] == '=',
                         where + "not a formula: " + in_quotes(c.text));
                break;
        }
    }
    for (const auto& [pos, c] : g.cells)
        f.expect(positions.count(pos) != 0, "Gnumeric shows " + in_quotes(c.text) + " in " + cell_text(pos));
}

void check_sheetjs(const export_sheet& sheet, const sheetjs_sheet& s, findings& f) {
    if (!f.expect(s.ok, "SheetJS refused the file: " + s.error)) return;
    std::set<cell_pos> positions;
    for (const auto& e : sheet.cells) {
        positions.insert(e.pos);
        std::string where = "SheetJS " + cell_text(e.pos) + " (" + e.what + "): ";
        auto it = s.cells.find(e.pos);
        if (!f.expect(it != s.cells.end(), where + "no cell")) continue;
        const auto& c = it->second;
        if (e.kind == expected_kind::label) {
            f.expect(c.kind == 's' && c.text == e.text, where + "text " + in_quotes(c.text));
            continue;
        }
        auto v = js_number(c.text);
        f.expect(c.kind == 'n' && v && same_double(*v, e.value),
                 where + "value " + c.text + ", expected " + number_text(e.value));
        if (e.kind == expected_kind::formula && !e.sheetjs_garbles)
            f.expect(c.formula == e.sheetjs_formula,
                     where + "formula " + in_quotes(c.formula) + ", expected " + in_quotes(e.sheetjs_formula));
    }
    for (const auto& [pos, c] : s.cells)
        f.expect(positions.count(pos) != 0, "SheetJS shows " + in_quotes(c.text) + " in " + cell_text(pos));
    char range[32];
    std::snprintf(range, sizeof range, "A1:%s", cell_text({sheet.extent[1], sheet.extent[0]}).c_str());
    f.expect(s.range == range, "SheetJS range " + s.range + ", expected " + range);
}

void export_test(const fs::path& program, const std::string& out_name) {
    require_program(program, out_name.c_str());
    export_sheet sheet = build_export_sheet();
    ASSERT_EQ(sheet.formulas_by_function, exporter_function_codes().size());
    ASSERT_EQ(exporter_function_codes().size(), 47u);
    temp_dir dir;
    auto run = run_exporter(program, sheet.vemra, dir.path, out_name);
    ASSERT_FALSE(run.bytes.empty()) << "no output; log:\n" << run.log;
    // Kept beside the build for a look when something differs.
    fs::path keep = fs::current_path() / "interop_export";
    fs::create_directories(keep);
    fs::copy_file(dir / "SHEET.VMR", keep / (out_name + ".VMR"), fs::copy_options::overwrite_existing);
    fs::copy_file(run.output, keep / out_name, fs::copy_options::overwrite_existing);
    // The one warning the sheet asks for: the label of 241 characters.
    EXPECT_NE(run.log.find("Warning: label truncated"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;

    findings f;
    unsigned limitations = 0;
    check_records(sheet, walk_lotus(run.bytes), f);
    check_libwps(sheet, run.output, f, limitations);
    check_gnumeric(sheet, run.output, dir.path, f);
    auto s = sheetjs_read(peers, {run.output});
    check_sheetjs(sheet, s.at(0), f);
    std::size_t kinds[3] = {0, 0, 0};
    for (const auto& e : sheet.cells) ++kinds[static_cast<int>(e.kind)];
    std::cout << "[interop] export " << out_name << ": " << sheet.cells.size() << " cells (" << kinds[0] << " numbers, "
              << kinds[1] << " labels, " << kinds[2] << " formulas), " << sheet.names.size()
              << " names, 3 peers, " << f.checks << " comparisons, " << f.list.size() << " differences, "
              << limitations << " known peer limitations" << std::endl;
    EXPECT_TRUE(f.list.empty()) << f.list.size() << " differences:" << f.report();
}

TEST(Export, SornelWorksheetReadByEveryPeer) { export_test(opt.sornel, "SHEET.WK1"); }
TEST(Export, QuenbyWorksheetReadByEveryPeer) { export_test(opt.quenby, "SHEET.WKS"); }

// Random Vemra sheets from a fresh seed, through sornel, read by every peer.
TEST(Export, RandomSheetsReadByEveryPeer) {
    require_program(opt.sornel, "sornel");
    unsigned long seed = run_seed + 2000 + opt.part;
    std::cout << "[interop] random export seed " << seed << " (run again with INTEROP_SEED=" << run_seed << ")"
              << std::endl;
    temp_dir dir;
    findings f;
    unsigned limitations = 0;
    unsigned long cells = 0, formulas = 0;
    std::vector<fs::path> outputs;
    std::vector<export_sheet> sheets;
    for (unsigned i = 0; i < opt.export_sheets; ++i) {
        sheets.push_back(build_random_export_sheet(seed * 100 + i, opt.max_rows));
        const auto& sheet = sheets.back();
        fs::path sub = dir / ("sheet_" + std::to_string(i));
        fs::create_directories(sub);
        auto run = run_exporter(opt.sornel, sheet.vemra, sub, "SHEET.WK1");
        if (!f.expect(!run.bytes.empty(), "sheet " + std::to_string(i) + ": no output")) continue;
        f.expect(run.log.find("No errors.") != std::string::npos, "sheet " + std::to_string(i) + ": log " + run.log);
        findings g;
        check_records(sheet, walk_lotus(run.bytes), g);
        check_libwps(sheet, run.output, g, limitations);
        check_gnumeric(sheet, run.output, sub, g);
        for (auto& m : g.list) f.list.push_back("sheet " + std::to_string(i) + ": " + m);
        f.checks += g.checks;
        // Kept beside the build for a look when something differs.
        fs::path keep = fs::current_path() / "interop_export";
        fs::create_directories(keep);
        fs::copy_file(run.output, keep / ("RANDOM_" + std::to_string(opt.part) + "_" + std::to_string(i) + ".WK1"),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(sub / "SHEET.VMR",
                      keep / ("RANDOM_" + std::to_string(opt.part) + "_" + std::to_string(i) + ".VMR"),
                      fs::copy_options::overwrite_existing);
        outputs.push_back(run.output);
        cells += sheet.cells.size();
        for (const auto& e : sheet.cells) formulas += e.kind == expected_kind::formula;
    }
    auto js = sheetjs_read(peers, outputs);
    for (std::size_t i = 0; i < outputs.size() && i < js.size(); ++i) {
        findings g;
        check_sheetjs(sheets[i], js[i], g);
        for (auto& m : g.list) f.list.push_back("sheet " + std::to_string(i) + ": " + m);
        f.checks += g.checks;
    }
    std::cout << "[interop] random export seed " << seed << ": " << outputs.size() << " sheets, " << cells << " cells ("
              << formulas << " formulas), 3 peers, " << f.checks << " comparisons, " << f.list.size()
              << " differences, " << limitations << " known peer limitations" << std::endl;
    EXPECT_TRUE(f.list.empty()) << "seed " << seed << " (INTEROP_SEED=" << run_seed << "), " << f.list.size()
                                << " differences:" << f.report();
}

// ---- the import tests ----

struct sheet_pair {
    std::string name;
    fs::path original, ours;
};

// What may differ between a peer's view of the original and of our file:
// numbers keep 14 significant digits through the Vemra sheet, and a formula
// tavik cannot translate (a string formula) comes back as the label
// "CANNOT CONVERT".
struct allowed {
    std::set<cell_pos> cannot_convert;
    std::set<cell_pos> format_dropped;  // special formats other than the three dates
    std::set<cell_pos> formulas;        // their cached value passes as its 8 bytes, exactly
    std::set<cell_pos> error_values;    // NUMBER records of an infinity or NaN: the ERR and NA values
    std::set<cell_pos> relative;        // formulas with a relative reference (Gnumeric decodes them wrongly)
};

// A formula text without its unary plus signs ("+W3-AA3" as "W3-AA3"): the
// Vemra stream has no unary plus, and it changes no value.
std::string without_unary_plus(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool operand_starts = out.empty() || std::strchr("=(;,+-*/^<>&#", out.back()) != nullptr;
        if (c == '+' && operand_starts) continue;
        out += c;
    }
    return out;
}

// `exact`: the numbers of the original as SheetJS read them, exactly; they
// explain a difference in libwps's 6-digit texts (the 14-digit rounding
// moving the sixth digit, a number that became subnormal).
void compare_libwps(const sheet_pair& p, const allowed& a, const sheetjs_sheet& exact, findings& f, bool formulas,
                    unsigned& hub_rounding) {
    auto o = libwps_read(peers, p.original, formulas);
    auto r = libwps_read(peers, p.ours, formulas);
    std::string where = p.name + " libwps ";
    if (!f.expect(o.ok == r.ok, where + "reads one file and refuses the other: " + o.error + r.error) || !o.ok)
        return;
    std::set<cell_pos> positions;
    for (const auto& [pos, text] : o.values) positions.insert(pos);
    for (const auto& [pos, text] : r.values) positions.insert(pos);
    for (auto pos : a.cannot_convert) positions.insert(pos);
    for (auto pos : positions) {
        auto ot = o.values.count(pos) ? o.values[pos] : std::string();
        auto rt = r.values.count(pos) ? r.values[pos] : std::string();
        if (a.cannot_convert.count(pos)) {
            f.expect(rt == "CANNOT CONVERT", where + cell_text(pos) + ": " + in_quotes(rt) + " for a string formula");
            continue;
        }
        auto number = exact.cells.find(pos);
        std::optional<double> v;
        if (number != exact.cells.end() && number->second.kind == 'n') v = js_number(number->second.text);
        if (a.format_dropped.count(pos) && v) {
            // The original's format has no Vemra equivalent: ours is the
            // plain number.
            bool limited = false;
            f.expect(libwps_shows(rt, hub_value(*v), 0xFF, !number->second.formula.empty(), limited),
                     where + cell_text(pos) + ": " + in_quotes(rt) + " for a number whose format was dropped");
            continue;
        }
        if (ot == rt) {
            ++f.checks;
            continue;
        }
        bool limited1 = false, limited2 = false;
        bool formula = v && !number->second.formula.empty();
        if (v && libwps_shows(ot, *v, 0xFF, formula, limited1) &&
            libwps_shows(rt, hub_value(*v), 0xFF, formula, limited2)) {
            ++hub_rounding;
            ++f.checks;
            continue;
        }
        f.expect(false, where + cell_text(pos) + ": original " + in_quotes(ot) + ", ours " + in_quotes(rt));
    }
    if (!formulas) return;
    for (const auto& [pos, text] : o.formulas) {
        if (a.cannot_convert.count(pos)) continue;
        f.expect(r.formulas.count(pos) != 0 && r.formulas[pos] == without_unary_plus(text),
                 where + cell_text(pos) + ": formula " + in_quotes(text) + ", ours " +
                     in_quotes(r.formulas.count(pos) ? r.formulas[pos] : "(none)"));
    }
}

// The layout libwps shows: label alignment, column widths, header, footer.
void compare_libwps_layout(const sheet_pair& p, const allowed& a, findings& f) {
    auto o = libwps_read_layout(peers, p.original);
    auto r = libwps_read_layout(peers, p.ours);
    std::string where = p.name + " libwps layout ";
    if (!f.expect(o.ok == r.ok, where + "reads one file and refuses the other: " + o.error + r.error) || !o.ok)
        return;
    for (const auto& [pos, align] : o.alignment) {
        if (a.cannot_convert.count(pos)) continue;
        auto it = r.alignment.find(pos);
        // A BLANK record gives libwps an empty cell; tavik drops blank cells.
        if (it == r.alignment.end() && align.empty()) continue;
        f.expect(it != r.alignment.end() && it->second == align,
                 where + cell_text(pos) + ": alignment " + in_quotes(align) + ", ours " +
                     in_quotes(it == r.alignment.end() ? "(no cell)" : it->second));
    }
    std::size_t columns = std::max(o.column_widths_pt.size(), r.column_widths_pt.size());
    for (std::size_t c = 0; c < columns; ++c) {
        double ow = c < o.column_widths_pt.size() ? o.column_widths_pt[c] : 72.0;
        double rw = c < r.column_widths_pt.size() ? r.column_widths_pt[c] : 72.0;
        f.expect(ow == rw, where + "column " + std::to_string(c) + " width " + std::to_string(ow) + "pt, ours " +
                               std::to_string(rw) + "pt");
    }
    f.expect(o.header.value_or("") == r.header.value_or(""), where + "header " + in_quotes(r.header.value_or("")));
    f.expect(o.footer.value_or("") == r.footer.value_or(""), where + "footer " + in_quotes(r.footer.value_or("")));
}

// A number cell passes through the Vemra number text (14 digits); a
// formula's cached value passes as its 8 bytes.
bool same_number_through_hub(const std::string& original, const std::string& ours, bool exact = false) {
    auto o = js_number(original), r = js_number(ours);
    if (!o || !r) return original == ours;
    return same_double(exact ? *o : hub_value(*o), *r);
}

void compare_gnumeric(const sheet_pair& p, const allowed& a, const fs::path& dir, findings& f) {
    auto o = gnumeric_read(peers, p.original, dir);
    auto r = gnumeric_read(peers, p.ours, dir);
    std::string where = p.name + " Gnumeric ";
    if (!f.expect(o.ok == r.ok, where + "reads one file and refuses the other: " + o.error + r.error) || !o.ok)
        return;
    for (const auto& [pos, c] : o.cells) {
        auto it = r.cells.find(pos);
        std::string at = where + cell_text(pos) + ": ";
        if (a.cannot_convert.count(pos)) {
            f.expect(it != r.cells.end() && it->second.value_type == 60 && it->second.text == "CANNOT CONVERT",
                     at + "no CANNOT CONVERT label");
            continue;
        }
        if (!f.expect(it != r.cells.end(), at + in_quotes(c.text) + " missing from ours")) continue;
        const auto& d = it->second;
        if (a.error_values.count(pos)) {
            // Gnumeric shows the ERR value stored as a number as the error
            // #NUM!, and the ERR function of our formula as a call with an
            // argument it does not find (its decoding of the ERR opcode).
            f.expect(c.value_type == 50 && d.text.rfind("=LOTUS_ERR(", 0) == 0,
                     at + "ERR value: original " + in_quotes(c.text) + ", ours " + in_quotes(d.text));
            continue;
        }
        if (c.value_type == 0 && a.relative.count(pos)) {
            // Gnumeric's decoding of relative references is wrong (and
            // differs between the two forms of a relative column word): only
            // that a formula is there is compared.
            f.expect(d.value_type == 0 && d.text.rfind('=', 0) == 0, at + "no formula: " + in_quotes(d.text));
            continue;
        }
        bool same = c.value_type == d.value_type &&
                    (c.value_type == 40 ? same_number_through_hub(c.text, d.text, a.formulas.count(pos) != 0)
                                        : c.text == d.text);
        f.expect(same, at + "original " + in_quotes(c.text) + " (type " + std::to_string(c.value_type) + "), ours " +
                           in_quotes(d.text) + " (type " + std::to_string(d.value_type) + ")");
    }
    for (const auto& [pos, d] : r.cells)
        f.expect(o.cells.count(pos) != 0,
                 where + cell_text(pos) + ": ours has " + in_quotes(d.text) + ", the original nothing");
}

// A formula text with every column past IV brought back by 256 columns.
// SheetJS adds the 8-bit column distance of Quattro Pro's relative column
// words (0x80FE for two to the left) without wrapping it at 256 columns, so
// that B2 reads as IX2; 1-2-3's form (0xBFFE) it reads right.
std::string wrapped_columns(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const bool starts = (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) &&
                            std::isupper(static_cast<unsigned char>(text[i]));
        std::size_t j = i;
        while (starts && j < text.size() && std::isupper(static_cast<unsigned char>(text[j]))) ++j;
        if (!starts || j - i > 2 || j >= text.size() || !std::isdigit(static_cast<unsigned char>(text[j]))) {
            out += text[i++];
            continue;
        }
        unsigned column = 0;
        for (std::size_t k = i; k < j; ++k) column = column * 26 + static_cast<unsigned>(text[k] - 'A' + 1);
        --column;
        if (column >= 256) column -= 256;
        formats::append_column_letters(out, column);
        i = j;
    }
    return out;
}

void compare_sheetjs(const sheet_pair& p, const sheetjs_sheet& o, const sheetjs_sheet& r, const allowed& a,
                     findings& f) {
    std::string where = p.name + " SheetJS ";
    if (!f.expect(o.ok == r.ok, where + "reads one file and refuses the other: " + o.error + r.error) || !o.ok)
        return;
    // Our range is the extent of the cells; an original whose range also
    // covers BLANK records (which tavik drops) has a larger one.
    unsigned max_row = 0, max_column = 0;
    for (const auto& [pos, c] : o.cells) {
        max_row = std::max(max_row, pos.row);
        max_column = std::max(max_column, pos.column);
    }
    std::string extent = "A1:" + cell_text({max_row, max_column});
    if (extent == "A1:A1") extent = "A1";
    f.expect(o.range == r.range || r.range == extent,
             where + "range " + o.range + ", ours " + r.range + " (cells to " + extent + ")");
    for (const auto& [pos, c] : o.cells) {
        auto it = r.cells.find(pos);
        std::string at = where + cell_text(pos) + ": ";
        if (a.cannot_convert.count(pos)) {
            f.expect(it != r.cells.end() && it->second.kind == 's' && it->second.text == "CANNOT CONVERT",
                     at + "no CANNOT CONVERT label");
            continue;
        }
        if (!f.expect(it != r.cells.end(), at + in_quotes(c.text) + " missing from ours")) continue;
        const auto& d = it->second;
        bool same = c.kind == d.kind &&
                    (c.kind == 'n' ? same_number_through_hub(c.text, d.text, a.formulas.count(pos) != 0)
                                   : c.text == d.text) &&
                    (c.formula == d.formula || (a.relative.count(pos) && wrapped_columns(c.formula) == d.formula));
        f.expect(same, at + "original " + std::string(1, c.kind) + " " + in_quotes(c.text) + " " +
                           in_quotes(c.formula) + ", ours " + std::string(1, d.kind) + " " + in_quotes(d.text) + " " +
                           in_quotes(d.formula));
    }
    for (const auto& [pos, d] : r.cells)
        f.expect(o.cells.count(pos) != 0,
                 where + cell_text(pos) + ": ours has " + in_quotes(d.text) + ", the original nothing");
}

// tavik then sornel on one file in `dir`; gives the round-tripped worksheet,
// or an empty path (with the reason in `f`).
fs::path round_trip(const fs::path& original, const fs::path& dir, findings& f) {
    std::string stem = original.stem().string();
    std::string ext = original.extension().string();
    if (!ext.empty()) stem += "_" + ext.substr(1);
    fs::path vemra = dir / (stem + ".VMR"), back = dir / (stem + "_BACK.WK1");
    auto t = run_program(opt.tavik, {original.string(), vemra.string()}, dir, {}, 120);
    auto s = run_program(opt.sornel, {vemra.string(), back.string()}, dir, {}, 120);
    std::error_code ec;
    if (!f.expect(t.exit_code == 0 && s.exit_code == 0 && fs::exists(back, ec) && fs::file_size(back, ec) > 0,
                  stem + ": tavik exit " + std::to_string(t.exit_code) + ", sornel exit " +
                      std::to_string(s.exit_code) + ", no worksheet"))
        return {};
    return back;
}

std::string log_of(const fs::path& dir, const char* name) {
    std::error_code ec;
    return fs::exists(dir / name, ec) ? test_support::read_text(dir / name) : std::string();
}

TEST(Import, RandomSheetJSSheetsComeBackAlike) {
    require_program(opt.tavik, "tavik");
    require_program(opt.sornel, "sornel");
    unsigned long seed = run_seed + opt.part;
    std::cout << "[interop] SheetJS seed " << seed << " (run again with INTEROP_SEED=" << run_seed << ")" << std::endl;
    temp_dir dir;
    auto written = sheetjs_write_random(peers, seed, opt.sheets, opt.max_rows, dir.path);
    const auto& files = written.files;
    ASSERT_EQ(files.size(), opt.sheets) << "seed " << seed << ": " << written.error;

    findings f;
    std::vector<sheet_pair> pairs;
    for (const auto& file : files) {
        fs::path back = round_trip(file, dir.path, f);
        if (!back.empty()) pairs.push_back({file.filename().string(), file, back});
    }
    std::vector<fs::path> all;
    for (const auto& p : pairs) {
        all.push_back(p.original);
        all.push_back(p.ours);
    }
    auto js = sheetjs_read(peers, all);
    unsigned long cells = 0;
    unsigned hub_rounding = 0;
    allowed none;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        cells += js.at(2 * i).cells.size();
        compare_sheetjs(p, js.at(2 * i), js.at(2 * i + 1), none, f);
        compare_libwps(p, none, js.at(2 * i), f, false, hub_rounding);
        compare_gnumeric(p, none, dir.path, f);
    }
    std::string tavik_log = log_of(dir.path, "WKS2VMR.ERR"), sornel_log = log_of(dir.path, "VMR2WK1.ERR");
    auto count = [](const std::string& log, const std::string& what) {
        std::size_t n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    f.expect(count(tavik_log, "No errors.") == pairs.size(), "tavik logged errors:\n" + tavik_log.substr(0, 2000));
    f.expect(count(sornel_log, "No errors.") == pairs.size(), "sornel logged errors:\n" + sornel_log.substr(0, 2000));
    std::cout << "[interop] import seed " << seed << ": " << pairs.size() << " SheetJS sheets, " << cells
              << " cells, 3 peers, " << f.checks << " comparisons, " << f.list.size() << " differences, "
              << hub_rounding << " libwps texts moved by the 14-digit rounding; SheetJS wrote " << written.miswritten
              << " of its " << written.cells << " cells as another value" << std::endl;
    EXPECT_TRUE(f.list.empty()) << "seed " << seed << " (INTEROP_SEED=" << run_seed << "), " << f.list.size()
                                << " differences:" << f.report();
}

// What the original holds that the Vemra sheet cannot: string formulas
// (opcode 6 in the byte code), which tavik writes as the label "CANNOT
// CONVERT", and special formats other than general and the three dates
// (times, the international dates), which become the default format.
// True when the byte code holds a cell or range reference with a relative
// address word.
bool has_relative_reference(const formats::byte* code, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const formats::byte op = code[i++];
        const auto* o = L::find_opcode(op);
        if (o == nullptr) {
            if (const auto* fn = L::find_function(op); fn && fn->arguments == L::variable_arguments) ++i;
            continue;
        }
        const std::size_t size = L::operand_size(o->operand);
        if ((op == L::op_cell || op == L::op_range) && i + size <= n)
            for (std::size_t w = 0; w < size; w += 2)
                if (L::address_is_relative(formats::load_le16(code + i + w))) return true;
        if (op == L::op_string) {
            while (i < n && code[i] != 0) ++i;
            ++i;
            continue;
        }
        i += size;
    }
    return false;
}

allowed string_formulas(const fs::path& file) {
    allowed a;
    auto bytes = read_file(file);
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        std::uint16_t type = formats::load_le16(&bytes[at]), length = formats::load_le16(&bytes[at + 2]);
        if (type == L::record_eof || at + 4 + length > bytes.size()) break;
        const auto* b = &bytes[at + 4];
        bool cell = type == L::record_integer || type == L::record_number || type == L::record_formula;
        if (cell && length > L::cell_content) {
            formats::byte format = b[L::cell_format];
            unsigned code = L::format_digits(format);
            if (L::format_type(format) == L::format_special && code != L::special_day_month_year &&
                code != L::special_day_month && code != L::special_month_year && code != L::special_general &&
                code != L::special_default)
                a.format_dropped.insert({formats::load_le16(b + L::cell_row), formats::load_le16(b + L::cell_column)});
        }
        const cell_pos pos{formats::load_le16(b + L::cell_row), formats::load_le16(b + L::cell_column)};
        // The samples' string formulas begin with the string opcode.
        if (type == L::record_formula && length > L::formula_code && b[L::formula_code] == L::op_string)
            a.cannot_convert.insert(pos);
        else if (type == L::record_formula)
            a.formulas.insert(pos);
        if (type == L::record_formula && length > L::formula_code &&
            has_relative_reference(b + L::formula_code, length - L::formula_code))
            a.relative.insert(pos);
        if (type == L::record_number && length >= L::number_value + 8 &&
            !std::isfinite(formats::load_le_double(b + L::number_value)))
            a.error_values.insert(pos);
        at += 4 + length;
    }
    return a;
}

TEST(Import, RealWorksheetsComeBackAlike) {
    require_program(opt.tavik, "tavik");
    require_program(opt.sornel, "sornel");
    if (opt.samples.empty() || !fs::is_directory(opt.samples))
        GTEST_SKIP() << "no sample worksheets at " << opt.samples;
    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(opt.samples)) {
        auto ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".wks" || ext == ".wk1") samples.push_back(entry.path());
    }
    std::sort(samples.begin(), samples.end());
    ASSERT_FALSE(samples.empty());

    findings f;
    std::vector<sheet_pair> pairs;
    std::vector<allowed> allowances;
    unsigned refused = 0;
    for (const auto& sample : samples) {
        temp_dir dir;
        fs::copy_file(sample, dir / sample.filename().string());
        fs::path copy = dir / sample.filename().string();
        if (sample.filename() == "crlfw4_3.wks") {
            // Not a Lotus file: its first record type is 0x00FF.
            auto t = run_program(opt.tavik, {copy.filename().string()}, dir.path);
            EXPECT_EQ(t.exit_code, 0);
            EXPECT_NE(log_of(dir.path, "WKS2VMR.ERR").find("Not a valid Lotus file"), std::string::npos);
            // Nothing converted, nothing created.
            EXPECT_FALSE(fs::exists(dir / "crlfw4_3.VMR"));
            ++refused;
            continue;
        }
        if (sample.filename() == "virginia_queen.wk1") {
            // Its cells are stored column by column: tavik's fatal error, and
            // no output is left.
            auto t = run_program(opt.tavik, {copy.filename().string()}, dir.path);
            EXPECT_EQ(t.exit_code, 0);
            EXPECT_NE(log_of(dir.path, "WKS2VMR.ERR").find("Cells out of order"), std::string::npos);
            EXPECT_FALSE(fs::exists(dir / "virginia_queen.VMR"));
            ++refused;
            continue;
        }
        fs::path back = round_trip(copy, dir.path, f);
        if (back.empty()) continue;
        // Keep the pair beside the build for the peers below and for a look
        // when something differs.
        fs::path keep = fs::current_path() / "interop_samples";
        fs::create_directories(keep);
        fs::copy_file(copy, keep / copy.filename(), fs::copy_options::overwrite_existing);
        fs::copy_file(back, keep / back.filename(), fs::copy_options::overwrite_existing);
        pairs.push_back({sample.filename().string(), keep / copy.filename(), keep / back.filename()});
        allowances.push_back(string_formulas(copy));
    }
    EXPECT_EQ(refused, 2u);
    std::vector<fs::path> all;
    for (const auto& p : pairs) {
        all.push_back(p.original);
        all.push_back(p.ours);
    }
    auto js = sheetjs_read(peers, all);
    unsigned hub_rounding = 0;
    unsigned long cells = 0, converted = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        cells += js.at(2 * i).cells.size();
        converted += allowances[i].cannot_convert.size();
        const auto checks_before = f.checks;
        const auto differences_before = f.list.size();
        compare_sheetjs(pairs[i], js.at(2 * i), js.at(2 * i + 1), allowances[i], f);
        compare_libwps(pairs[i], allowances[i], js.at(2 * i), f, true, hub_rounding);
        compare_libwps_layout(pairs[i], allowances[i], f);
        compare_gnumeric(pairs[i], allowances[i], pairs[i].ours.parent_path(), f);
        const auto& a = allowances[i];
        std::cout << "[interop] sample " << pairs[i].name << ": " << js.at(2 * i).cells.size() << " cells, "
                  << a.formulas.size() << " formulas (" << a.relative.size() << " with relative references), "
                  << a.cannot_convert.size() << " string formulas, " << a.format_dropped.size()
                  << " formats dropped, " << a.error_values.size() << " ERR/NA values, "
                  << f.checks - checks_before << " comparisons, " << f.list.size() - differences_before
                  << " differences" << std::endl;
    }
    std::cout << "[interop] samples: " << pairs.size() << " worksheets round-tripped, " << refused
              << " refused (no Lotus file, cells out of order), " << cells << " cells, " << converted
              << " string formulas as CANNOT CONVERT, " << f.checks << " comparisons, " << f.list.size()
              << " differences" << std::endl;
    EXPECT_TRUE(f.list.empty()) << f.list.size() << " differences:" << f.report();
}

// ---- the peers among themselves ----

// Before our programs come in: the three peers read the same SheetJS
// worksheets alike, so a difference in the tests above is ours or is listed.
TEST(Peers, ReadSheetJSWorksheetsAlike) {
    temp_dir dir;
    unsigned long seed = run_seed + 1000 + opt.part;
    auto written = sheetjs_write_random(peers, seed, 5, 300, dir.path);
    const auto& files = written.files;
    ASSERT_EQ(files.size(), 5u) << written.error;
    auto js = sheetjs_read(peers, files);
    findings f;
    unsigned long cells = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& s = js.at(i);
        ASSERT_TRUE(s.ok) << s.error;
        auto w = libwps_read(peers, files[i], false);
        auto g = gnumeric_read(peers, files[i], dir.path);
        ASSERT_TRUE(w.ok) << w.error;
        ASSERT_TRUE(g.ok) << g.error;
        std::string name = files[i].filename().string() + " ";
        for (const auto& [pos, c] : s.cells) {
            ++cells;
            std::string where = name + cell_text(pos) + ": ";
            auto gi = g.cells.find(pos);
            auto wi = w.values.find(pos);
            std::string wt = wi == w.values.end() ? "" : wi->second;
            if (c.kind == 's') {
                f.expect(gi != g.cells.end() && gi->second.value_type == 60 && gi->second.text == c.text,
                         where + "Gnumeric text differs from SheetJS " + in_quotes(c.text));
                f.expect(wt == c.text, where + "libwps " + in_quotes(wt) + ", SheetJS " + in_quotes(c.text));
                continue;
            }
            auto v = js_number(c.text);
            if (!v || !std::isfinite(*v)) continue;  // SheetJS wrote a value it cannot read back
            f.expect(gi != g.cells.end() && gi->second.value_type == 40 &&
                         same_double(std::strtod(gi->second.text.c_str(), nullptr), *v),
                     where + "Gnumeric " + (gi == g.cells.end() ? "(none)" : in_quotes(gi->second.text)) +
                         ", SheetJS " + c.text);
            bool limited = false;
            f.expect(libwps_shows(wt, *v, 0xFF, false, limited),
                     where + "libwps " + in_quotes(wt) + ", SheetJS " + c.text);
        }
    }
    std::cout << "[interop] peers alike: 5 SheetJS sheets, " << cells << " cells, " << f.checks << " comparisons, "
              << f.list.size() << " differences" << std::endl;
    EXPECT_TRUE(f.list.empty()) << "seed " << seed << ": " << f.report();
}

}  // namespace
}  // namespace interop

int main(int argc, char** argv) {
    using interop::opt;
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* key) -> std::optional<std::string> {
            std::string k = std::string("--") + key + "=";
            if (a.rfind(k, 0) == 0) return a.substr(k.size());
            return std::nullopt;
        };
        if (auto v1 = value("tavik")) opt.tavik = *v1;
        else if (auto v2 = value("sornel")) opt.sornel = *v2;
        else if (auto v3 = value("quenby")) opt.quenby = *v3;
        else if (auto v4 = value("peers")) opt.peer_dir = *v4;
        else if (auto v5 = value("samples")) opt.samples = *v5;
        else if (auto v6 = value("sheets")) opt.sheets = static_cast<unsigned>(std::stoul(*v6));
        else if (auto v7 = value("max-rows")) opt.max_rows = static_cast<unsigned>(std::stoul(*v7));
        else if (auto v8 = value("export-sheets")) opt.export_sheets = static_cast<unsigned>(std::stoul(*v8));
        else if (auto v9 = value("part")) opt.part = static_cast<unsigned>(std::stoul(*v9));
        else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    interop::peers = interop::find_peers(opt.peer_dir);
    auto missing = interop::missing_peers(interop::peers);
    if (!missing.empty()) {
        const char* ci = std::getenv("CI");
        bool in_ci = ci && std::string(ci) == "true";
        std::cout << (in_ci ? "interop peers missing (CI requires them):" : "interop tests skipped; install:");
        for (const auto& m : missing) std::cout << "\n  " << m;
        std::cout << "\n(tests/interop/install-peers installs them all)" << std::endl;
        return in_ci ? 1 : 77;
    }
    // A fresh seed for every run, unless one is given to repeat a run; the
    // parts of one run take consecutive seeds.
    if (const char* s = std::getenv("INTEROP_SEED")) interop::run_seed = std::stoul(s);
    else interop::run_seed = std::random_device{}() % 1000000000u;
    return RUN_ALL_TESTS();
}
