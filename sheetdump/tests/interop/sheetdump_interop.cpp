// sheetdump against programs nobody here wrote: SheetJS reads the Lotus
// files and the XLSX workbooks, Gnumeric's ssconvert and LibreOffice read the
// workbooks (LibreOffice recalculating every formula), and headless Chromium
// builds the DOM of the HTML page and lays it out. Each must show the cells
// sheetdump shows.
//
// The peers each test needs come on the command line (--need=...); a missing
// one skips the run (exit 77), except under CI=true, where that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "formats/cell_names.hpp"
#include "formats/lotus_records.hpp"
#include "sheetdump/tests/json_value.hpp"
#include "tests/interop/peers.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using json_test::value;
using test_support::run_program;

struct options {
    fs::path peer_dir, samples, sheetdump;
    std::set<std::string> need;
} opt;
interop::peer_tools peers;
fs::path soffice, chromium;

fs::path on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        fs::path p = fs::path(d) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// ---- the sheets: the real samples and a few generated ones ----

std::vector<fs::path> sample_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    if (opt.samples.empty() || !fs::is_directory(opt.samples, ec)) return files;
    for (const auto& e : fs::directory_iterator(opt.samples)) {
        std::string ext = e.path().extension().string();
        for (auto& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if ((ext == ".WK1" || ext == ".WKS") && formats::lotus::bof_accepted(test_support::read_file(e.path())))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A sheet of numbers, labels and formulas whose stored values are the
// values today's programs compute from them.
test_support::bytes computed_sheet(unsigned seed) {
    namespace L = formats::lotus;
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> any(-1000, 1000);
    test_support::bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_colw1(w, 0, 12);
    test_support::lotus_name(w, "INPUTS", 0, 0, 1, 9);
    for (std::uint16_t r = 0; r < 10; ++r) {
        const double a = any(g), b = any(g);
        test_support::lotus_number(w, 0, r, a, 0x82);
        test_support::lotus_number(w, 1, r, b);
        test_support::lotus_label(w, 2, r, r % 2 ? "\"right" : "^mid");
        test_support::lotus_code c;
        // +A*B-A/2, @SUM(A1..Bn), @IF(A>B,A,B)^1, @AVG, @ABS(@INT(A))
        const std::uint16_t own = L::relative_word(0, 0);
        test_support::code_cell(c, L::relative_word(0, 3), own);
        test_support::code_cell(c, L::relative_word(1, 3), own);
        test_support::code_op(c, L::op_multiply);
        test_support::code_cell(c, L::relative_word(0, 3), own);
        test_support::code_integer(c, 2);
        test_support::code_op(c, L::op_divide);
        test_support::code_op(c, L::op_subtract);
        test_support::lotus_formula(w, 3, r, c, a * b - a / 2);
        c.clear();
        test_support::code_range(c, 0, 0, 1, r);
        test_support::code_function(c, L::fn_sum, 1);
        test_support::lotus_formula(w, 4, r, c, 0.0);  // the stored value comes from fix_sums
        c.clear();
        test_support::code_cell(c, L::relative_word(0, 5), own);
        test_support::code_cell(c, L::relative_word(1, 5), own);
        test_support::code_op(c, L::op_greater);
        test_support::code_cell(c, L::relative_word(0, 5), own);
        test_support::code_cell(c, L::relative_word(1, 5), own);
        test_support::code_function(c, L::fn_if);
        test_support::lotus_formula(w, 5, r, c, a > b ? a : b);
        c.clear();
        test_support::code_cell(c, L::relative_word(0, 6), own);
        test_support::code_function(c, L::fn_int);
        test_support::code_function(c, L::fn_abs);
        test_support::lotus_formula(w, 6, r, c, std::fabs(std::trunc(a)));
    }
    test_support::lotus_eof(w);
    return w;
}

// Fills in the stored values of the SUM column of computed_sheet from the
// numbers the sheet holds (summed as today's programs sum them, in order).
void fix_sums(test_support::bytes& w) {
    namespace L = formats::lotus;
    std::map<std::pair<int, int>, double> numbers;
    std::size_t at = 6;
    while (at + 4 <= w.size()) {
        const auto type = formats::load_le16(&w[at]), length = formats::load_le16(&w[at + 2]);
        std::uint8_t* body = &w[at + 4];
        if (type == L::record_number)
            numbers[{formats::load_le16(body + 3), formats::load_le16(body + 1)}] = formats::load_le_double(body + 5);
        if (type == L::record_formula && formats::load_le16(body + 1) == 4) {
            const int row = formats::load_le16(body + 3);
            double sum = 0;
            for (int r = 0; r <= row; ++r) sum += numbers[{r, 0}] + numbers[{r, 1}];
            formats::store_le_double(body + 5, sum);
        }
        at += 4 + length;
    }
}

// A sheet of what the workbook must carry over with care: every date and
// time format, hidden cells, the special values ERR and NA (as numbers and
// as a formula's value), the doubles hardest to write as text, and range
// names that no workbook takes as they are.
test_support::bytes special_sheet() {
    namespace L = formats::lotus;
    test_support::bytes w;
    test_support::lotus_bof(w);
    for (const char* name : {"/XMMAIN~", "M\\", "0\\", "\\0", "A1", "TOTAL", "total", "TWO WORDS"})
        test_support::lotus_name(w, name, 0, 0, 1, 1);
    const unsigned specials[] = {L::special_day_month_year, L::special_day_month, L::special_month_year,
                                 L::special_date_mdy, L::special_date_md, L::special_time_hms_ampm,
                                 L::special_time_hm_ampm, L::special_time_hms, L::special_time_hm, L::special_hidden};
    std::uint16_t row = 0;
    for (const unsigned sp : specials) {
        const auto format = L::format_byte(true, L::format_special, sp);
        test_support::lotus_number(w, 0, row, 32874.75, format);
        test_support::lotus_number(w, 1, row, 36526.0 + row / 7.0, format);
        ++row;
    }
    const double hard[] = {0.1 + 0.2, 1.0 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
                           9007199254740992.0, 9007199254740994.0, 9007199254740990.0, 123456789012345678.0, 1e21, 1e-7, -0.0,
                           0.30000000000000004, 2.0 / 3, 1e300 * 1.5};
    row = 0;
    for (const double v : hard) test_support::lotus_number(w, 2, row++, v);
    test_support::lotus_number(w, 3, 0, INFINITY);  // ERR
    test_support::lotus_number(w, 3, 1, NAN);       // NA
    test_support::lotus_code divide;                // 1/0: ERR, its formula kept
    test_support::code_integer(divide, 1);
    test_support::code_integer(divide, 0);
    test_support::code_op(divide, L::op_divide);
    test_support::lotus_formula(w, 3, 2, divide, INFINITY);
    test_support::lotus_formula(w, 3, 3, test_support::from_hex("1F"), NAN);  // @NA
    test_support::lotus_label(w, 4, 0, "'secret", L::format_byte(true, L::format_special, L::special_hidden));
    test_support::lotus_eof(w);
    return w;
}

struct sheet_file {
    std::string name;
    fs::path path;
};

std::vector<sheet_file> all_sheets(const fs::path& dir) {
    std::vector<sheet_file> list;
    for (const auto& p : sample_files()) list.push_back({p.filename().string(), p});
    for (unsigned i = 0; i < 3; ++i) {
        auto w = computed_sheet(100 + i);
        fix_sums(w);
        const fs::path p = dir / ("COMPUTED" + std::to_string(i) + ".WK1");
        test_support::write_file(p, w);
        list.push_back({p.filename().string(), p});
    }
    const fs::path p = dir / "SPECIAL.WK1";
    test_support::write_file(p, special_sheet());
    list.push_back({p.filename().string(), p});
    return list;
}

struct dumped {
    value doc;
    std::map<std::string, const value*> cells;
};

dumped dump(const fs::path& file) {
    dumped d;
    const auto r = run_program(opt.sheetdump, {"--json", file.string()}, file.parent_path());
    auto doc = json_test::parse(r.out);
    EXPECT_TRUE(doc) << file;
    if (doc) d.doc = std::move(*doc);
    for (const auto& c : d.doc["cells"].items) d.cells[c["cell"].s] = &c;
    return d;
}

std::string address(interop::cell_pos p) {
    std::string s;
    formats::append_wide_cell_name(s, p.column, p.row + 1u);
    return s;
}

bool ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// XML and HTML readers store a line end as LF alone.
std::string lf(std::string s) {
    for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0); }

// The number format a workbook gives a cell of a date, time or hidden
// format, by the format's name in sheetdump's JSON ("date DD-MMM-YY" is
// "dd-mmm-yy"); empty for the others.
std::string workbook_format_of(const std::string& json_format) {
    if (json_format == "hidden") return ";;;";
    if (!json_format.starts_with("date ") && !json_format.starts_with("time ")) return "";
    std::string code = json_format.substr(5);
    for (auto& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (const auto at = code.find("am/pm"); at != std::string::npos) code.replace(at, 5, "AM/PM");
    return code;
}

// SheetJS's codes of the error values: #VALUE! for ERR, #N/A for NA.
std::string sheetjs_error_of(const std::string& special) { return special == "nan" ? "42" : "15"; }

// A name today's spreadsheets take: a letter or "_" first, then letters,
// digits, "_" and "."; not a cell's name.
bool valid_workbook_name(const std::string& n) {
    auto letter = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    if (n.empty() || n.size() > 255 * 2 || !letter(static_cast<unsigned char>(n[0]))) return false;
    for (const unsigned char c : n)
        if (!letter(c) && !std::isdigit(c) && c != '.') return false;
    std::size_t i = 0;
    while (i < n.size() && i < 3 && std::isalpha(static_cast<unsigned char>(n[i]))) ++i;
    std::size_t j = i;
    while (j < n.size() && std::isdigit(static_cast<unsigned char>(n[j]))) ++j;
    return !(i > 0 && j > i && j == n.size());
}

struct findings {
    std::vector<std::string> list;
    unsigned long checks = 0;
    void expect(bool ok, const std::string& what) {
        ++checks;
        if (!ok && list.size() < 40) list.push_back(what);
    }
    std::string report() const {
        std::string s;
        for (const auto& l : list) s += "\n  " + l;
        return s;
    }
};

// A formula text with every cell reference replaced by "@".
// sheetdump writes today's text to compute what 1-2-3 computed; SheetJS
// translates the functions and operators as they are named. The text with
// sheetdump's additions taken back: IF(x,1,0) around a TRUE or FALSE used as
// a number, N(x) around a label used as one, IFERROR(lookup,#VALUE!), and
// the ...A statistics that count labels as 0. (TRUE and FALSE, the numbers 1
// and 0 in sheetdump's text, are taken as such in SheetJS's: as_numbers.)
std::string as_numbers(std::string t) {
    for (const auto& [name, number] : {std::pair<std::string_view, std::string_view>{"TRUE()", "1"}, {"FALSE()", "0"}})
        for (std::size_t at = t.find(name); at != std::string::npos; at = t.find(name, at))
            t.replace(at, name.size(), number);
    return t;
}
std::string as_named(std::string t) {
    auto close_of = [&](std::size_t open) {  // the ")" matching t[open]
        int depth = 0;
        bool quoted = false;
        for (std::size_t i = open; i < t.size(); ++i) {
            if (t[i] == '"') quoted = !quoted;
            if (quoted) continue;
            if (t[i] == '(') ++depth;
            else if (t[i] == ')' && --depth == 0) return i;
        }
        return std::string::npos;
    };
    auto unwrap = [&](std::string_view head, std::string_view tail) {
        for (std::size_t at = t.find(head); at != std::string::npos; at = t.find(head, at + 1)) {
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(t[at - 1])) || t[at - 1] == '.')) continue;
            const std::size_t end = close_of(at + head.size() - 1);
            if (end == std::string::npos || end + 1 < tail.size()) continue;
            if (t.compare(end + 1 - tail.size(), tail.size(), tail) != 0) continue;
            t = t.substr(0, at) + t.substr(at + head.size(), end + 1 - tail.size() - at - head.size()) + t.substr(end + 1);
            at = at == 0 ? 0 : at - 1;
        }
    };
    unwrap("IF(", ",1,0)");
    unwrap("N(", ")");
    unwrap("IFERROR(", ",#VALUE!)");
    for (const auto& [ours, plain] : {std::pair<std::string_view, std::string_view>{"AVERAGEA(", "AVERAGE("},
                                      {"MINA(", "MIN("}, {"MAXA(", "MAX("}, {"STDEVPA(", "STDEVP("}, {"VARPA(", "VARP("}})
        for (std::size_t at = t.find(ours); at != std::string::npos; at = t.find(ours, at))
            t.replace(at, ours.size(), plain);
    return t;
}

std::string without_references(const std::string& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        std::size_t j = i;
        if (t[j] == '$') ++j;
        const std::size_t letters = j;
        while (j < t.size() && t[j] >= 'A' && t[j] <= 'Z') ++j;
        const bool has_letters = j > letters && j - letters <= 2;
        if (j < t.size() && t[j] == '$') ++j;
        const std::size_t digits = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        const bool before_ok = i == 0 || !std::isalnum(static_cast<unsigned char>(t[i - 1]));
        if (has_letters && j > digits && before_ok && (j == t.size() || t[j] != '(')) {
            out.push_back('@');
            i = j;
        } else {
            out.push_back(t[i++]);
        }
    }
    return out;
}

// ---- SheetJS reads the Lotus files as sheetdump does ----

TEST(SheetJS, ReadsTheLotusFilesAlike) {
    test_support::temp_dir dir;
    const auto sheets = all_sheets(dir.path);
    std::vector<fs::path> paths;
    for (const auto& s : sheets) paths.push_back(s.path);
    const auto read = interop::sheetjs_read(peers, paths);
    ASSERT_EQ(read.size(), sheets.size());
    findings f;
    unsigned formulas = 0, reference_differences = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto& js = read[i];
        if (!js.ok) continue;  // SheetJS refuses some real files; sheetdump's own tests cover them
        const dumped d = dump(sheets[i].path);
        for (const auto& [pos, c] : js.cells) {
            const std::string where = sheets[i].name + " " + address(pos) + ": ";
            auto it = d.cells.find(address(pos));
            if (it == d.cells.end()) {
                f.expect(false, where + "SheetJS has a cell sheetdump does not");
                continue;
            }
            const value& v = *it->second;
            const std::string type = v["type"].s;
            if (type == "blank") continue;
            if (c.kind == 'n' && v["value"].kind == value::number) {
                const auto n = interop::js_number(c.text);
                f.expect(n && same_bits(*n, v["value"].n), where + "SheetJS " + c.text + ", sheetdump " + v["value"].number_text);
            } else if (c.kind == 's' && type == "label" && ascii(v["text"].s)) {
                f.expect(c.text == v["text"].s, where + "SheetJS '" + c.text + "', sheetdump '" + v["text"].s + "'");
            }
            // SheetJS leaves out the formulas whose functions it does not
            // know; those it shows are written in today's notation.
            // SheetJS resolves relative references of WKS files wrongly
            // (IW2 for A2): the formulas must agree but for their references,
            // and the references where SheetJS differs are counted.
            if (type == "formula" && !c.formula.empty()) {
                ++formulas;
                const std::string& ours = v["formula_modern"].s;
                f.expect(without_references(as_numbers(c.formula)) == without_references(as_named(ours)),
                         where + "SheetJS =" + c.formula + ", sheetdump =" + ours + " (" + v["formula"].s + ")");
                if (c.formula != ours) ++reference_differences;
            }
        }
    }
    std::cout << "[interop] SheetJS and sheetdump on " << sheets.size() << " Lotus files: " << f.checks << " comparisons, "
              << formulas << " formula texts, " << reference_differences
              << " with references SheetJS resolves otherwise" << std::endl;
    EXPECT_GT(formulas, 100u);
    EXPECT_GT(f.checks, 1000u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// ---- the XLSX workbooks ----

fs::path write_xlsx(const sheet_file& s, const fs::path& dir) {
    const fs::path out = dir / (s.name + ".xlsx");
    const auto r = run_program(opt.sheetdump, {"--xlsx", out.string(), s.path.string()}, dir);
    EXPECT_LE(r.exit_code, 1) << r.err;
    return out;
}

TEST(Xlsx, SheetJSReadsValuesAndFormulas) {
    test_support::temp_dir dir;
    const auto sheets = all_sheets(dir.path);
    std::vector<fs::path> books;
    for (const auto& s : sheets) books.push_back(write_xlsx(s, dir.path));
    const auto read = interop::sheetjs_read(peers, books);
    findings f;
    unsigned long numbers = 0, formats_checked = 0, errors = 0, names = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        ASSERT_TRUE(read[i].ok) << sheets[i].name << ": " << read[i].error;
        const dumped d = dump(sheets[i].path);
        for (const auto& [address_text, c] : d.cells) {
            const value& v = *c;
            const std::string type = v["type"].s, where = sheets[i].name + " " + address_text + ": ";
            if (type == "blank" || json_test::cell_position(v["cell"].s).row > 1048576) continue;
            const interop::cell_pos pos{static_cast<unsigned>(json_test::cell_position(v["cell"].s).row) - 1, static_cast<unsigned>(json_test::cell_position(v["cell"].s).column) - 1};
            auto it = read[i].cells.find(pos);
            const interop::sheetjs_cell* x = it == read[i].cells.end() ? nullptr : &it->second;
            if (type == "label") {
                f.expect(x && x->kind == 's' && x->text == v["text"].s, where + "label '" + v["text"].s + "'");
            } else if (type == "number" && v["value"].kind == value::number) {
                const auto n = x ? interop::js_number(x->text) : std::nullopt;
                f.expect(x && x->kind == 'n' && n && same_bits(*n, v["value"].n),
                         where + "number " + v["value"].number_text + " -> " + (x ? x->text : "(none)"));
                ++numbers;
            } else if (type == "formula") {
                if (v["formula_modern"].kind == value::string) {
                    f.expect(x && x->formula == v["formula_modern"].s,
                             where + "formula " + v["formula_modern"].s + " -> " + (x ? x->formula : "(none)"));
                    if (v["value"].kind == value::number) {
                        const auto n = x ? interop::js_number(x->text) : std::nullopt;
                        f.expect(n && same_bits(*n, v["value"].n), where + "stored value " + v["value"].number_text);
                    }
                } else if (v["value"].kind == value::number) {
                    // No formula of today: the stored value stands alone.
                    f.expect(x && x->formula.empty() && x->kind == 'n', where + "value of a formula without equal");
                }
            }
            if (v["value_special"].kind == value::string) {
                f.expect(x && x->kind == 'e' && x->text == sheetjs_error_of(v["value_special"].s),
                         where + "special value " + v["value_special"].s + " -> " + (x ? std::string(1, x->kind) + " " + x->text : "(none)"));
                ++errors;
            }
            const std::string format = workbook_format_of(v["format"].s);
            if (!format.empty() && x) {
                f.expect(x->format == format, where + v["format"].s + " -> format '" + x->format + "'");
                ++formats_checked;
            }
        }
        // Every range name under a name a workbook takes, the original as its comment.
        for (const value& n : d.doc["names"].items) {
            const bool renamed = n["xlsx_name"].kind == value::string;
            const std::string want = renamed ? n["xlsx_name"].s : n["name"].s;
            const auto it = std::find_if(read[i].names.begin(), read[i].names.end(), [&](const interop::sheetjs_name& x) { return x.name == want; });
            f.expect(it != read[i].names.end() && valid_workbook_name(want) && it->comment == (renamed ? n["name"].s : ""),
                     sheets[i].name + ": name " + n["name"].s + " as " + want);
            ++names;
        }
    }
    std::cout << "[interop] SheetJS on " << sheets.size() << " workbooks: " << f.checks << " comparisons, " << numbers
              << " numbers bit for bit, " << formats_checked << " date, time and hidden formats, " << errors << " error cells, "
              << names << " range names" << std::endl;
    EXPECT_GT(formats_checked, 300u);
    EXPECT_GT(errors, 3u);
    EXPECT_GT(names, 20u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// The cells of one workbook as Gnumeric reads it, against sheetdump --json
// of the sheet it was written from.
void expect_gnumeric_cells(const fs::path& book, const fs::path& sheet, const std::string& name, const fs::path& dir,
                           findings& f) {
    const auto g = interop::gnumeric_read(peers, book, dir);
    ASSERT_TRUE(g.ok) << name << ": " << g.error;
    const dumped d = dump(sheet);
    for (const auto& [address_text, c] : d.cells) {
        const value& v = *c;
        const std::string type = v["type"].s, where = name + " " + address_text + ": ";
        // Gnumeric's sheets end at row 65536 by default; a workbook's columns at XFD.
        if (type == "blank" || json_test::cell_position(v["cell"].s).row > 65536 ||
            json_test::cell_position(v["cell"].s).column > 16384)
            continue;
        const interop::cell_pos pos{static_cast<unsigned>(json_test::cell_position(v["cell"].s).row) - 1, static_cast<unsigned>(json_test::cell_position(v["cell"].s).column) - 1};
        auto it = g.cells.find(pos);
        const interop::gnumeric_cell* x = it == g.cells.end() ? nullptr : &it->second;
        if (type == "label") {
            // Gnumeric keeps the workbook's escape of a CR (_x000D_) as text.
            std::string text = x ? x->text : "";
            for (std::size_t at; (at = text.find("_x000D_")) != std::string::npos;) text.replace(at, 7, "\r");
            f.expect(x && x->value_type == 60 && lf(text) == lf(v["text"].s), where + "label '" + v["text"].s + "'");
        } else if (type == "number" && v["value"].kind == value::number) {
            f.expect(x && x->value_type == 40 && same_bits(std::strtod(x->text.c_str(), nullptr), v["value"].n),
                     where + "number " + v["value"].number_text + " -> " + (x ? x->text : "(none)"));
        } else if (type == "formula" && v["formula_modern"].kind == value::string) {
            f.expect(x && !x->text.empty() && x->text[0] == '=', where + "formula " + v["formula_modern"].s + " -> " +
                                                                   (x ? x->text : "(none)"));
        }
    }
}

TEST(Xlsx, GnumericReadsTheCells) {
    test_support::temp_dir dir;
    findings f;
    for (const auto& s : all_sheets(dir.path)) expect_gnumeric_cells(write_xlsx(s, dir.path), s.path, s.name, dir.path, f);
    std::cout << "[interop] Gnumeric: " << f.checks << " comparisons" << std::endl;
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// One RFC 4180 CSV text as rows of fields.
std::vector<std::vector<std::string>> parse_csv(const std::string& t) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (quoted) {
            if (c == '"' && i + 1 < t.size() && t[i + 1] == '"') field.push_back('"'), ++i;
            else if (c == '"') quoted = false;
            else field.push_back(c);
        } else if (c == '"') {
            quoted = was_quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    (void)was_quoted;
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// Gnumeric reads the CSV's ISO 8601 dates and times back as the serial
// numbers the file holds: a day is the same day, and a time the same to the
// millisecond. A day with its time (1988-12-23T13:28:11) Gnumeric's CSV
// reader keeps as the text it is (LibreOffice reads it as the date and
// time); that text must stand as written.
TEST(Csv, GnumericReadsTheDatesAndTimesAsTheirSerials) {
    test_support::temp_dir dir;
    findings f;
    for (const auto& s : all_sheets(dir.path)) {
        const fs::path csv = dir / (s.name + ".csv"), back = dir / (s.name + ".back.csv");
        test_support::write_text(csv, run_program(opt.sheetdump, {"--csv", s.path.string()}, dir.path).out);
        const auto r = run_program(peers.ssconvert, {"--export-type=Gnumeric_stf:stf_assistant", "-O", "format=raw", csv.string(), back.string()},
                                   dir.path, {}, 120);
        ASSERT_EQ(r.exit_code, 0) << s.name << ": " << r.err;
        const auto rows = parse_csv(test_support::read_text(back));
        const dumped d = dump(s.path);
        for (const auto& [address_text, c] : d.cells) {
            const value& v = *c;
            const value* iso = v.find("date") ? v.find("date") : v.find("time");
            if (!iso) continue;
            const auto pos = json_test::cell_position(v["cell"].s);
            const std::size_t row = static_cast<std::size_t>(pos.row) - 1, column = static_cast<std::size_t>(pos.column) - 1;
            const std::string read = row < rows.size() && column < rows[row].size() ? rows[row][column] : "(none)";
            if (iso->s.find('T') != std::string::npos) {
                f.expect(read == iso->s, s.name + " " + address_text + ": " + iso->s + " read as " + read);
                continue;
            }
            const double serial = std::strtod(read.c_str(), nullptr);
            f.expect(std::fabs(serial - v["value"].n) < 0.0005 / 86400,
                     s.name + " " + address_text + ": " + iso->s + " read as " + read + ", the file holds " + v["value"].number_text);
        }
    }
    std::cout << "[interop] Gnumeric: " << f.checks << " dates and times of the CSV" << std::endl;
    EXPECT_GT(f.checks, 300u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

TEST(Xlsx, LibreOfficeRecalculatesTheStoredValues) {
    test_support::temp_dir dir;
    // A profile of its own that recalculates every workbook it loads.
    fs::create_directories(dir / "profile/user");
    test_support::write_text(dir / "profile/user/registrymodifications.xcu",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                             "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                             "oor:op=\"fuse\"><value>0</value></prop></item>\n</oor:items>\n");
    findings f;
    unsigned formulas = 0;
    for (const auto& s : all_sheets(dir.path)) {
        const fs::path book = write_xlsx(s, dir.path);
        // Values as they are, not as their formats show them.
        const auto r = run_program(soffice,
                                   {"-env:UserInstallation=file://" + (dir / "profile").string(), "--headless", "--convert-to",
                                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false", "--outdir",
                                    dir.path.string(), book.string()},
                                   dir.path, {}, 180);
        const fs::path csv = dir / (book.stem().string() + ".csv");
        ASSERT_TRUE(fs::exists(csv)) << s.name << ": " << r.out << r.err;
        const auto rows = parse_csv(test_support::read_text(csv));
        const dumped d = dump(s.path);
        for (const auto& [address_text, c] : d.cells) {
            const value& v = *c;
            if (v["type"].s != "formula" || v["formula_modern"].kind != value::string || v["value"].kind != value::number) continue;
            // The time and random numbers are new at every calculation.
            const std::string& text = v["formula_modern"].s;
            if (text.find("NOW(") != std::string::npos || text.find("RAND(") != std::string::npos) continue;
            const auto row = static_cast<std::size_t>(json_test::cell_position(v["cell"].s).row) - 1, col = static_cast<std::size_t>(json_test::cell_position(v["cell"].s).column) - 1;
            std::string got = row < rows.size() && col < rows[row].size() ? rows[row][col] : "(none)";
            // Comparisons and logic give TRUE and FALSE today, 1 and 0 in the file.
            const double want = v["value"].n;
            double x = got == "TRUE" ? 1 : got == "FALSE" ? 0 : std::strtod(got.c_str(), nullptr);
            ++formulas;
            f.expect(std::fabs(x - want) <= 1e-12 * std::max(1.0, std::fabs(want)),
                     s.name + " " + address_text + ": =" + v["formula_modern"].s + " stored " + v["value"].number_text +
                         ", LibreOffice " + got);
        }
    }
    std::cout << "[interop] LibreOffice recalculated " << formulas << " formulas" << std::endl;
    EXPECT_GT(formulas, 100u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// LibreOffice through UNO (tests/interop/libreoffice_values.py): every
// number of every workbook as LibreOffice holds it, bit for bit. Its own
// writers round to 15 digits, so only its API shows the double it read.
TEST(Xlsx, LibreOfficeReadsEveryNumberBitForBit) {
    test_support::temp_dir dir;
    const fs::path python = "/usr/bin/python3";
    if (run_program(python, {"-c", "import uno"}, dir.path).exit_code != 0) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "python3-uno is needed under CI (tests/interop/install-peers)";
        GTEST_SKIP() << "python3-uno is not installed (tests/interop/install-peers)";
    }
    const auto sheets = all_sheets(dir.path);
    std::vector<std::string> args = {(opt.peer_dir / "libreoffice_values.py").string(), (dir / "profile").string()};
    for (const auto& s : sheets) args.push_back(write_xlsx(s, dir.path).string());
    const auto r = run_program(python, args, dir.path, {}, 600);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The numbers of each workbook by their place.
    std::vector<std::map<interop::cell_pos, std::string>> read;
    std::stringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string kind, row, column, number;
        std::getline(fields, kind, '\t');
        if (kind == "file") read.emplace_back();
        if (kind == "error") ADD_FAILURE() << "LibreOffice did not open workbook " << read.size() << ": " << line;
        if (kind != "n" || read.empty()) continue;
        std::getline(fields, row, '\t');
        std::getline(fields, column, '\t');
        std::getline(fields, number, '\t');
        read.back()[{static_cast<unsigned>(std::stoul(row)), static_cast<unsigned>(std::stoul(column))}] = number;
    }
    ASSERT_EQ(read.size(), sheets.size()) << r.out.substr(0, 400);
    findings f;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const dumped d = dump(sheets[i].path);
        for (const auto& [address_text, c] : d.cells) {
            const value& v = *c;
            if (v["type"].s != "number" || v["value"].kind != value::number) continue;
            const auto at = json_test::cell_position(v["cell"].s);
            if (at.row > 1048576) continue;
            const interop::cell_pos pos{static_cast<unsigned>(at.row) - 1, static_cast<unsigned>(at.column) - 1};
            const auto it = read[i].find(pos);
            const std::string got = it == read[i].end() ? "(none)" : it->second;
            f.expect(it != read[i].end() && same_bits(std::strtod(got.c_str(), nullptr), v["value"].n),
                     sheets[i].name + " " + address_text + ": " + v["value"].number_text + " -> " + got);
        }
    }
    std::cout << "[interop] LibreOffice read " << f.checks << " numbers of " << sheets.size() << " workbooks" << std::endl;
    EXPECT_GT(f.checks, 20000u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// A path of the report: its bytes from "NAME_bytes" (base64) where the name
// is not UTF-8, else its text.
std::string report_path(const value& line, const std::string& key) {
    if (const value* b = line.find(key + "_bytes"); b && b->kind == value::string) {
        static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned bits = 0, count = 0;
        for (const char c : b->s) {
            const std::size_t d = digits.find(c);
            if (d == std::string_view::npos) continue;  // the padding
            bits = (bits << 6) | static_cast<unsigned>(d);
            count += 6;
            if (count >= 8) {
                count -= 8;
                out.push_back(static_cast<char>((bits >> count) & 0xFF));
            }
        }
        return out;
    }
    return line[key].s;
}

// sheetconv --to xlsx of a tree of the samples, the computed sheets and the
// Vemra files made of them: every workbook opens in Gnumeric with the cells
// sheetdump --json gives of its input, and in LibreOffice with its numbers
// and its labels. SHEETDUMP_INTEROP_TREE names another tree to take instead
// (a generated archive: make_sheet_tree), converted with -j 8.
TEST(Xlsx, SheetconvWorkbooksOfATreeOpenInGnumericAndLibreOffice) {
    test_support::temp_dir dir;
    const fs::path sheetconv = fs::path(opt.sheetdump).parent_path() / "sheetconv";
    const char* other_tree = std::getenv("SHEETDUMP_INTEROP_TREE");
    if (!other_tree) {
        fs::create_directories(dir / "tree/lotus/computed");
        for (const auto& s : all_sheets(dir.path))
            fs::copy_file(s.path, dir / "tree/lotus" / (s.name.rfind("COMPUTED", 0) == 0 ? "computed/" + s.name : s.name));
        const auto r = run_program(sheetconv, {"--to", "vemra", "-o", "tree/vemra", "tree/lotus"}, dir.path);
        ASSERT_LE(r.exit_code, 2) << r.out << r.err;
    }
    const std::string tree = other_tree ? fs::absolute(other_tree).string() : "tree";
    const auto r = run_program(sheetconv, {"--to", "xlsx", "-j", "8", "-o", "books", "--report", "r.jsonl", tree}, dir.path);
    ASSERT_LE(r.exit_code, 2) << r.out << r.err;
    fs::create_directories(dir / "profile/user");
    findings f;
    std::size_t books = 0;
    std::istringstream lines(test_support::read_text(dir / "r.jsonl"));
    for (std::string text; std::getline(lines, text);) {
        const auto line = json_test::parse(text);
        ASSERT_TRUE(line);
        if ((*line)["output"].kind != value::string || (*line)["outcome"].s == "failed") continue;
        ++books;
        const fs::path written = dir / report_path(*line, "output"), input = dir / report_path(*line, "input");
        const std::string name = (*line)["input"].s;
        // The readers are handed a copy under a plain name: LibreOffice
        // opens no file whose path is not UTF-8.
        fs::create_directories(dir / "plain");
        const fs::path book = dir / "plain" / ("book" + std::to_string(books) + ".xlsx");
        fs::copy_file(written, book, fs::copy_options::overwrite_existing);
        expect_gnumeric_cells(book, input, name, dir.path, f);
        // LibreOffice: the values as they are, not as their formats show them.
        const fs::path out = dir / "csv";
        fs::create_directories(out);
        const auto c = run_program(soffice,
                                   {"-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false",
                                    "--outdir", out.string(), book.string()},
                                   dir.path, {}, 180);
        const fs::path csv = out / (book.stem().string() + ".csv");
        ASSERT_TRUE(fs::exists(csv)) << name << ": " << c.out << c.err;
        const auto rows = parse_csv(test_support::read_text(csv));
        const dumped d = dump(input);
        for (const auto& [address_text, cell] : d.cells) {
            const value& v = *cell;
            const auto p = json_test::cell_position(v["cell"].s);
            if (p.column > 16384) continue;  // past XFD: no workbook holds it (the report counts it dropped)
            const std::size_t row = p.row - 1, col = p.column - 1;
            const std::string got = row < rows.size() && col < rows[row].size() ? rows[row][col] : "(none)";
            const std::string where = name + " " + address_text + ": ";
            // LibreOffice's CSV writes a date- or time-formatted number as a
            // date of its own form, whatever the options say: Gnumeric's
            // reading above holds those to the double.
            if (v.find("date") || v.find("time")) continue;
            if (v["type"].s == "number" && v["value"].kind == value::number) {
                const double want = v["value"].n, x = std::strtod(got.c_str(), nullptr);
                f.expect(std::fabs(x - want) <= 1e-12 * std::max(1.0, std::fabs(want)),
                         where + "number " + v["value"].number_text + " -> " + got);
            } else if (v["type"].s == "label" && ascii(v["text"].s) && v["text"].s.find('\r') == std::string::npos) {
                f.expect(lf(got) == lf(v["text"].s), where + "label '" + v["text"].s + "' -> '" + got + "'");
            }
        }
    }
    std::cout << "[interop] sheetconv's " << books << " workbooks: " << f.checks << " comparisons" << std::endl;
    EXPECT_GT(books, 20u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// ---- hostile workbooks ----

// Sheets made to break a workbook: every control byte and C1 byte in
// labels, a header and a footer, formula strings and range names; a text
// like the workbook's own escape; a header of characters that cut at 255
// bytes would split; a label longer than a cell holds.
struct hostile_sheet {
    std::string name;
    fs::path path;
    std::map<std::pair<unsigned, unsigned>, std::string> labels;  // (row, column) 0-based: the text in UTF-8
};

std::string latin1(std::string_view bytes) {
    std::string s;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) s.push_back(ch);
        else s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return s;
}

std::vector<hostile_sheet> hostile_sheets(const fs::path& dir) {
    namespace L = formats::lotus;
    std::vector<hostile_sheet> list;
    {
        hostile_sheet h{"CONTROLS.WK1", dir / "CONTROLS.WK1", {}};
        test_support::bytes w;
        test_support::lotus_bof(w);
        std::string page = "p";
        for (unsigned b = 1; b < 0xA0; ++b)
            if (b < 0x20 || b >= 0x7F) page.push_back(static_cast<char>(b));
        test_support::lotus_page_text(w, L::record_header, page.substr(0, 60));
        test_support::lotus_page_text(w, L::record_footer, page.substr(60));
        std::uint16_t row = 0;
        for (unsigned b = 1; b < 0xA0; ++b) {
            if (b >= 0x20 && b < 0x7F) continue;
            const std::string text = std::string("a") + static_cast<char>(b) + "z";
            test_support::lotus_label(w, 0, row, "'" + text);
            h.labels[{row, 0}] = latin1(text);
            test_support::lotus_name(w, std::string("N") + static_cast<char>(b), 0, row, 0, row);
            test_support::lotus_code code;
            test_support::code_string(code, text);
            test_support::lotus_formula(w, 1, row, code);
            ++row;
        }
        test_support::lotus_label(w, 0, row, "'_x0041_");
        h.labels[{row, 0}] = "_x0041_";
        test_support::lotus_eof(w);
        test_support::write_file(h.path, w);
        list.push_back(std::move(h));
    }
    {
        hostile_sheet h{"LONG.WK1", dir / "LONG.WK1", {}};
        test_support::bytes w;
        test_support::lotus_bof(w);
        std::string page;
        while (page.size() < 240) page += "\xe9&";
        test_support::lotus_page_text(w, L::record_header, page);
        test_support::lotus_label(w, 0, 0, "'" + std::string(40000, 'x'));
        h.labels[{0, 0}] = std::string(32767, 'x');
        test_support::lotus_label(w, 0, 1, "'caf\xe9");
        h.labels[{1, 0}] = "caf\xc3\xa9";
        test_support::lotus_eof(w);
        test_support::write_file(h.path, w);
        list.push_back(std::move(h));
    }
    return list;
}

// The workbook's escapes undone.
std::string unescaped(std::string t) {
    for (std::size_t at = 0; (at = t.find("_x", at)) != std::string::npos;) {
        unsigned code = 0;
        const bool escape = at + 7 <= t.size() && t[at + 6] == '_' &&
                            std::sscanf(t.substr(at + 2, 4).c_str(), "%4x", &code) == 1 &&
                            std::isxdigit(static_cast<unsigned char>(t[at + 5]));
        if (!escape) {
            ++at;
            continue;
        }
        std::string c;
        if (code < 0x80) c.push_back(static_cast<char>(code));
        else c += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        t.replace(at, 7, c);
        at += c.size();
    }
    return t;
}

TEST(Xlsx, GnumericOpensHostileWorkbooks) {
    test_support::temp_dir dir;
    findings f;
    for (const auto& h : hostile_sheets(dir.path)) {
        const fs::path book = dir / (h.name + ".xlsx");
        const auto r = run_program(opt.sheetdump, {"--xlsx", book.string(), h.path.string()}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto g = interop::gnumeric_read(peers, book, dir.path);
        ASSERT_TRUE(g.ok) << h.name << ": " << g.error;
        for (const auto& [at, text] : h.labels) {
            auto it = g.cells.find(interop::cell_pos{at.first, at.second});
            const std::string got = it == g.cells.end() ? "(none)" : it->second.text;
            // Gnumeric drops a DEL from the texts it reads.
            std::string without_del = text;
            std::erase(without_del, '\x7f');
            f.expect(got == text || unescaped(got) == text || got == without_del,
                     h.name + " " + address({at.first, at.second}) + ": " + got);
        }
    }
    std::cout << "[interop] Gnumeric, hostile workbooks: " << f.checks << " comparisons" << std::endl;
    EXPECT_TRUE(f.list.empty()) << f.report();
}

TEST(Xlsx, LibreOfficeOpensHostileWorkbooks) {
    test_support::temp_dir dir;
    findings f;
    for (const auto& h : hostile_sheets(dir.path)) {
        const fs::path book = dir / (h.name + ".xlsx");
        const auto r = run_program(opt.sheetdump, {"--xlsx", book.string(), h.path.string()}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto c = run_program(soffice,
                                   {"-env:UserInstallation=file://" + (dir / "profile").string(), "--headless", "--convert-to",
                                    "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", dir.path.string(), book.string()},
                                   dir.path, {}, 180);
        const fs::path csv = dir / (book.stem().string() + ".csv");
        ASSERT_TRUE(fs::exists(csv)) << h.name << ": LibreOffice did not open the workbook: " << c.out << c.err;
        const auto rows = parse_csv(test_support::read_text(csv));
        for (const auto& [at, text] : h.labels) {
            const std::string got = at.first < rows.size() && at.second < rows[at.first].size() ? rows[at.first][at.second] : "(none)";
            // LibreOffice writes a cell's line ends as it likes; the rest must stand.
            f.expect(lf(got) == lf(text) || text.find_first_of("\r\n") != std::string::npos,
                     h.name + " " + address({at.first, at.second}) + ": " + got.substr(0, 40));
        }
    }
    std::cout << "[interop] LibreOffice, hostile workbooks: " << f.checks << " comparisons" << std::endl;
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// ---- the HTML page in Chromium ----

std::string decode_entities(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            const auto semi = s.find(';', i);
            const std::string_view e = s.substr(i + 1, semi - i - 1);
            out += e == "amp" ? "&" : e == "lt" ? "<" : e == "gt" ? ">" : e == "quot" ? "\"" : e == "nbsp" ? " " : "?";
            i = semi;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string> chromium_flags() {
    std::vector<std::string> f = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync"};
    if (::geteuid() == 0) f.push_back("--no-sandbox");
    return f;
}

TEST(Html, ChromiumShowsEveryCellInItsGridPosition) {
    test_support::temp_dir dir;
    findings f;
    for (const auto& s : all_sheets(dir.path)) {
        const auto page = run_program(opt.sheetdump, {"--html", s.path.string()}, dir.path);
        const fs::path html = dir / (s.name + ".html");
        test_support::write_text(html, page.out);
        auto args = chromium_flags();
        args.push_back("--user-data-dir=" + (dir / "chromium").string());
        args.push_back("--dump-dom");
        args.push_back("file://" + html.string());
        const auto r = run_program(chromium, args, dir.path, {}, 120);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string& dom = r.out;
        // Column letters from the heading row, then every body row: its
        // heading gives the row, the place of each cell its column.
        std::vector<std::string> letters;
        const auto head = dom.find("<thead>"), head_end = dom.find("</thead>");
        ASSERT_NE(head, std::string::npos) << s.name;
        for (auto at = dom.find("<th", head + 7); at < head_end; at = dom.find("<th", at + 1)) {
            const auto open_end = dom.find('>', at);
            letters.push_back(dom.substr(open_end + 1, dom.find("</th>", at) - open_end - 1));
        }
        std::map<std::string, std::string> shown;
        const auto body_end = dom.find("</tbody>");
        for (auto tr = dom.find("<tr>", head_end); tr < body_end; tr = dom.find("<tr>", tr + 1)) {
            const auto tr_end = dom.find("</tr>", tr);
            const auto th = dom.find("<th>", tr);
            const std::string row = dom.substr(th + 4, dom.find("</th>", th) - th - 4);
            std::size_t column = 1;
            for (auto td = dom.find("<td", tr); td < tr_end; td = dom.find("<td", td + 1)) {
                const auto open_end = dom.find('>', td);
                const auto close = dom.find("</td>", open_end);
                const std::string open_tag = dom.substr(td, open_end - td);
                const auto span = open_tag.find("colspan=\"");
                const std::size_t this_column = column;
                column += span == std::string::npos ? 1 : std::stoul(open_tag.substr(span + 9));
                if (span != std::string::npos || this_column >= letters.size()) continue;
                // A number's value as stored is in its data-value; the text is the value as shown.
                const auto value_at = open_tag.find("data-value=\"");
                shown[letters[this_column] + row] =
                    value_at != std::string::npos
                        ? open_tag.substr(value_at + 12, open_tag.find('"', value_at + 12) - value_at - 12)
                        : decode_entities(dom.substr(open_end + 1, close - open_end - 1));
            }
        }
        const dumped d = dump(s.path);
        for (const auto& [address_text, c] : d.cells) {
            const value& v = *c;
            std::string want;
            if (v["type"].s == "label") want = v["text"].s;
            else if (v["value"].kind == value::number) want = v["value"].number_text;
            else continue;
            auto it = shown.find(address_text);
            const bool repeat = v["align"].s == "repeat";
            want = lf(want);
            f.expect(it != shown.end() && (repeat ? it->second.rfind(want, 0) == 0 : it->second == want),
                     s.name + " " + address_text + ": '" + want + "' -> " + (it == shown.end() ? "(not in its place)" : "'" + it->second + "'"));
        }
    }
    std::cout << "[interop] Chromium: " << f.checks << " cells in place" << std::endl;
    EXPECT_GT(f.checks, 1000u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

// Chromium lays each column of the page out at the width its <col> gives,
// in characters of the grid's font: the sheet's widths hold. The page is
// shown without its security policy and with a script that measures the
// headings, which it writes into the document.
TEST(Html, ChromiumLaysTheColumnsOutAtTheSheetsWidths) {
    test_support::temp_dir dir;
    findings f;
    const std::string measure =
        "<script>const head=document.querySelector('thead th');const probe=document.createElement('span');"
        "probe.textContent='0'.repeat(100);head.appendChild(probe);const ch=probe.getBoundingClientRect().width/100;"
        "probe.remove();document.body.dataset.widths=[...document.querySelectorAll('thead th')]"
        ".map((t)=>(t.getBoundingClientRect().width/ch).toFixed(2)).join(' ');</script></body>";
    for (const auto& s : all_sheets(dir.path)) {
        std::string page = run_program(opt.sheetdump, {"--html", s.path.string()}, dir.path).out;
        const auto policy = page.find("<meta http-equiv=\"Content-Security-Policy\"");
        const auto body_end = page.rfind("</body>");
        ASSERT_NE(policy, std::string::npos);
        ASSERT_NE(body_end, std::string::npos);
        page.replace(body_end, 7, measure);
        page.erase(policy, page.find('>', policy) + 1 - policy);
        const fs::path html = dir / (s.name + ".measured.html");
        test_support::write_text(html, page);
        auto args = chromium_flags();
        args.push_back("--user-data-dir=" + (dir / "chromium").string());
        args.push_back("--dump-dom");
        args.push_back("file://" + html.string());
        const auto r = run_program(chromium, args, dir.path, {}, 120);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto at = r.out.find("data-widths=\"");
        ASSERT_NE(at, std::string::npos) << s.name;
        std::istringstream measured(r.out.substr(at + 13, r.out.find('"', at + 13) - at - 13));
        std::vector<double> widths;
        for (double w; measured >> w;) widths.push_back(w);
        std::vector<double> declared;
        for (auto col = page.find("<col style=\"width:"); col != std::string::npos; col = page.find("<col style=\"width:", col + 1))
            declared.push_back(std::stod(page.substr(col + 18)));
        f.expect(widths.size() == declared.size(), s.name + ": " + std::to_string(widths.size()) + " headings, " +
                                                        std::to_string(declared.size()) + " columns");
        for (std::size_t i = 0; i < std::min(widths.size(), declared.size()); ++i)
            f.expect(std::fabs(widths[i] - declared[i]) < 0.25, s.name + " column " + std::to_string(i) + ": " +
                                                                   std::to_string(widths[i]) + " characters, " +
                                                                   std::to_string(declared[i]) + " declared");
    }
    std::cout << "[interop] Chromium: " << f.checks << " column widths" << std::endl;
    EXPECT_GT(f.checks, 100u);
    EXPECT_TRUE(f.list.empty()) << f.report();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value_of = [&](const char* key) -> std::optional<std::string> {
            const std::string k = std::string("--") + key + "=";
            if (a.rfind(k, 0) == 0) return a.substr(k.size());
            return std::nullopt;
        };
        if (auto v1 = value_of("peers")) opt.peer_dir = *v1;
        else if (auto v2 = value_of("samples")) opt.samples = *v2;
        else if (auto v3 = value_of("sheetdump")) opt.sheetdump = *v3;
        else if (auto v4 = value_of("need")) {
            std::stringstream list(*v4);
            std::string item;
            while (std::getline(list, item, ',')) opt.need.insert(item);
        } else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    peers = interop::find_peers(opt.peer_dir);
    soffice = on_path("soffice");
    chromium = on_path("chromium");
    std::vector<std::string> missing;
    if (opt.need.count("sheetjs") &&
        (peers.node.empty() || !fs::exists(opt.peer_dir / "node_modules" / "xlsx" / "package.json")))
        missing.push_back("SheetJS (nodejs, npm, tests/interop/install-peers)");
    if (opt.need.count("ssconvert") && peers.ssconvert.empty()) missing.push_back("gnumeric");
    if (opt.need.count("soffice") && soffice.empty()) missing.push_back("libreoffice-calc");
    if (opt.need.count("chromium") && chromium.empty()) missing.push_back("chromium");
    if (!missing.empty()) {
        const char* ci = std::getenv("CI");
        const bool in_ci = ci && std::string(ci) == "true";
        std::cout << (in_ci ? "interop peers missing (CI requires them):" : "interop tests skipped; install:");
        for (const auto& m : missing) std::cout << "\n  " << m;
        std::cout << std::endl;
        return in_ci ? 1 : 77;
    }
    return RUN_ALL_TESTS();
}
