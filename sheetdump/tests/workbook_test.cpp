// The XLSX workbook in memory: the zip container byte by byte (read back by
// a reader of its own here over zlib, and by unzip where it is installed),
// and the SpreadsheetML parts of sheets built byte by byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "sheet/sheet.hpp"
#include "sheetdump/spreadsheetml.hpp"
#include "sheetdump/workbook_check.hpp"
#include "sheetdump/workbook_text.hpp"
#include "sheetdump/zip_container.hpp"
#include "tests/lotus_builder.hpp"
#include "tests/test_support.hpp"

namespace {

using formats::load_le16;
using formats::load_le32;
using sheetdump::zip_packing;
using test_support::bytes;
namespace lotus = formats::lotus;
namespace zip = sheetdump::zip;

const formats::byte* at(const std::string& s, std::size_t offset) {
    return reinterpret_cast<const formats::byte*>(s.data()) + offset;
}

std::string inflated(std::string_view packed, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size() + (size == 0));
    std::string spare(1, '\0');
    if (size == 0) z.next_out = reinterpret_cast<Bytef*>(spare.data());
    const int status = inflate(&z, Z_FINISH);
    EXPECT_EQ(status, Z_STREAM_END) << "the entry does not inflate to its end";
    EXPECT_EQ(z.total_out, size);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the deflate stream";
    inflateEnd(&z);
    return out;
}

// The entries of a container, each checked against its local header, its
// data descriptor and its CRC-32 on the way.
std::map<std::string, std::string> entries_of(const std::string& book, zip_packing packing) {
    std::map<std::string, std::string> entries;
    EXPECT_GE(book.size(), zip::end_size);
    if (book.size() < zip::end_size) return entries;
    const std::size_t end = book.size() - zip::end_size;
    EXPECT_EQ(load_le32(at(book, end)), zip::end_signature);
    const std::size_t count = load_le16(at(book, end + 10));
    EXPECT_EQ(load_le16(at(book, end + 8)), count);
    const std::size_t directory = load_le32(at(book, end + 16));
    EXPECT_EQ(directory + load_le32(at(book, end + 12)), end) << "the directory ends where its end record begins";
    std::size_t e = directory, next_local = 0;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(load_le32(at(book, e)), zip::entry_signature);
        const std::uint16_t method = load_le16(at(book, e + 10));
        EXPECT_EQ(method, packing == zip_packing::deflated ? zip::method_deflated : zip::method_stored);
        EXPECT_EQ(load_le16(at(book, e + 8)), zip::flag_data_descriptor);
        const std::uint32_t crc = load_le32(at(book, e + 16)), packed = load_le32(at(book, e + 20)), size = load_le32(at(book, e + 24));
        const std::size_t name_size = load_le16(at(book, e + 28));
        const std::size_t local = load_le32(at(book, e + 42));
        const std::string name = book.substr(e + zip::entry_size, name_size);
        EXPECT_EQ(local, next_local) << name << ": the entries follow one another";
        // The local header: the same method, name and time; its sizes in the descriptor.
        EXPECT_EQ(load_le32(at(book, local)), zip::local_signature);
        EXPECT_EQ(load_le16(at(book, local + 4)), zip::version_needed);
        EXPECT_EQ(load_le16(at(book, local + 6)), zip::flag_data_descriptor);
        EXPECT_EQ(load_le16(at(book, local + 8)), method);
        EXPECT_EQ(load_le16(at(book, local + 12)), zip::dos_date);
        EXPECT_EQ(load_le32(at(book, local + 14)), 0u);
        EXPECT_EQ(load_le16(at(book, local + 26)), name_size);
        EXPECT_EQ(book.substr(local + zip::local_size, name_size), name);
        const std::size_t data = local + zip::local_size + name_size;
        const std::size_t descriptor = data + packed;
        EXPECT_EQ(load_le32(at(book, descriptor)), zip::descriptor_signature) << name;
        EXPECT_EQ(load_le32(at(book, descriptor + 4)), crc) << name;
        EXPECT_EQ(load_le32(at(book, descriptor + 8)), packed) << name;
        EXPECT_EQ(load_le32(at(book, descriptor + 12)), size) << name;
        next_local = descriptor + zip::descriptor_size;
        const std::string_view bytes_of = std::string_view(book).substr(data, packed);
        std::string content = method == zip::method_deflated ? inflated(bytes_of, size) : std::string(bytes_of);
        EXPECT_EQ(content.size(), size) << name;
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())), crc) << name;
        entries[name] = std::move(content);
        e += zip::entry_size + name_size;
    }
    EXPECT_EQ(next_local, directory) << "the directory follows the last entry";
    return entries;
}

bool have_unzip() {
    if (std::filesystem::exists("/usr/bin/unzip")) return true;
    const char* ci = std::getenv("CI");
    EXPECT_FALSE(ci && std::string(ci) == "true") << "unzip is needed under CI";
    return false;
}

// ---- the container ----

std::string text_of(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s;
    s.reserve(n);
    while (s.size() < n) s += "<c r=\"A" + std::to_string(g() % 100000) + "\"><v>" + std::to_string(g()) + "</v></c>";
    s.resize(n);
    return s;
}
std::string noise_of(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(g());
    return s;
}

struct container_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
};

std::vector<container_case> container_cases() {
    const std::size_t piece = sheetdump::zip_piece_size;
    return {
        {"no entry", {}},
        {"an empty entry", {{"empty.xml", ""}}},
        {"one small entry", {{"a.xml", "<a>x</a>"}}},
        {"an entry of exactly one piece", {{"one.xml", text_of(piece, 1)}}},
        {"an entry one byte past a piece", {{"over.xml", text_of(piece + 1, 2)}}},
        {"an entry of many pieces, then small ones", {{"big.xml", text_of(5 * piece + 12345, 3)}, {"b.rels", "<r/>"}, {"c", "c"}}},
        {"bytes that do not pack", {{"noise.bin", noise_of(3 * piece + 7, 4)}}},
    };
}

class Container : public ::testing::TestWithParam<zip_packing> {};

// Every entry back as it went in, through its header, descriptor and CRC,
// and the whole container through unzip's test.
TEST_P(Container, EntriesReadBackWhole) {
    const zip_packing packing = GetParam();
    for (const auto& c : container_cases()) {
        SCOPED_TRACE(c.what);
        const std::string book = sheetdump::collected([&](const sheetdump::chunk_sink& sink) {
            sheetdump::zip_writer z(sink, packing);
            for (const auto& [name, data] : c.entries) {
                sheetdump::zip_begin(z, name);
                // Handed over in uneven parts, as the worksheet's blocks come.
                for (std::size_t i = 0, step = 1; i < data.size(); i += step, step = step * 3 + 1)
                    sheetdump::zip_put(z, std::string_view(data).substr(i, step));
                sheetdump::zip_end(z);
            }
            EXPECT_TRUE(sheetdump::zip_finish(z));
        });
        const auto entries = entries_of(book, packing);
        ASSERT_EQ(entries.size(), c.entries.size());
        for (const auto& [name, data] : c.entries) {
            ASSERT_TRUE(entries.count(name)) << name;
            EXPECT_TRUE(entries.at(name) == data) << name << ": not the bytes put in";
        }
        std::string problem;
        if (c.entries.size() == 1 && c.entries[0].first == "a.xml") {
            EXPECT_TRUE(sheetdump::workbook_parts_whole(formats::bytes_view(at(book, 0), book.size()), problem)) << problem;
        }
        if (packing == zip_packing::deflated && c.entries.size() == 1 && c.entries[0].second.size() > 1000 &&
            c.entries[0].first != "noise.bin") {
            EXPECT_LT(book.size(), c.entries[0].second.size() / 2) << "text is packed";
        }
        if (!have_unzip()) continue;
        test_support::temp_dir dir;
        test_support::write_file(dir / "c.zip", bytes(book.begin(), book.end()));
        const auto r = test_support::run_program("/usr/bin/unzip", {"-t", "c.zip"}, dir.path);
        EXPECT_EQ(r.exit_code, c.entries.empty() ? 1 : 0) << r.out << r.err;  // unzip calls an empty zip a warning
    }
}

INSTANTIATE_TEST_SUITE_P(Zip, Container, ::testing::Values(zip_packing::stored, zip_packing::deflated),
                         [](const auto& p) { return std::string(p.param == zip_packing::stored ? "Stored" : "Deflated"); });

TEST(Zip, Crc32IsTheZipCrc) {
    EXPECT_EQ(sheetdump::zip_crc32(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(sheetdump::zip_crc32(sheetdump::zip_crc32(0, "1234"), "56789"), 0xCBF43926u);
    EXPECT_EQ(sheetdump::zip_crc32(0, ""), 0u);
}

// The same sheet gives the same bytes: no time, no order of threads.
TEST(Zip, SameInputSameBytes) {
    const std::string data = text_of(3 * sheetdump::zip_piece_size + 99, 7);
    auto make = [&] {
        return sheetdump::collected([&](const sheetdump::chunk_sink& sink) {
            sheetdump::zip_writer z(sink, zip_packing::deflated);
            sheetdump::zip_entry(z, "x.xml", data);
            sheetdump::zip_finish(z);
        });
    };
    EXPECT_EQ(make(), make());
}

// An entry that repeats from one container to the next is packed once for
// the scratch and its bytes taken again: every container is the one
// zip_entry would make. More texts come by than the scratch keeps, some
// again after they were put out, at two levels, with entries too large to
// keep between them.
TEST(Zip, RepeatedEntriesAreTheBytesOfOrdinaryOnes) {
    const std::size_t piece = sheetdump::zip_piece_size;
    const std::size_t most = sheetdump::zip_repeated_most;
    std::vector<std::string> texts = {"", "<r/>", text_of(most, 9), text_of(most + 1, 10), text_of(piece, 11)};
    for (unsigned i = 0; i < 24; ++i) texts.push_back(text_of(40 + 97 * i, 20 + i));
    // Each container takes three texts, walking the list with strides that
    // bring some back soon and some long after.
    sheetdump::zip_scratch scratch;
    for (unsigned book = 0; book < 60; ++book) {
        SCOPED_TRACE(book);
        const int level = book % 7 == 3 ? 6 : 1;
        const std::size_t picks[] = {book % texts.size(), (book * 5 + 1) % texts.size(), (book * 11 + 2) % 7};
        auto make = [&](bool repeated, sheetdump::zip_scratch* kept) {
            return sheetdump::collected([&](const sheetdump::chunk_sink& sink) {
                auto z = kept ? std::make_unique<sheetdump::zip_writer>(sink, zip_packing::deflated, *kept)
                              : std::make_unique<sheetdump::zip_writer>(sink, zip_packing::deflated);
                z->level = level;
                for (const std::size_t p : picks) {
                    const std::string name = "part" + std::to_string(p) + ".xml";
                    if (repeated) sheetdump::zip_repeated_entry(*z, name, texts[p]);
                    else sheetdump::zip_entry(*z, name, texts[p]);
                }
                EXPECT_TRUE(sheetdump::zip_finish(*z));
            });
        };
        const std::string expected = make(false, nullptr);
        ASSERT_EQ(make(true, &scratch), expected);
        // An ordinary entry through the same scratch, between the repeated ones.
        ASSERT_EQ(make(false, &scratch), expected);
    }
    EXPECT_LE(scratch.repeated.size(), 16u);
    const auto entries = entries_of(sheetdump::collected([&](const sheetdump::chunk_sink& sink) {
        sheetdump::zip_writer z(sink, zip_packing::deflated, scratch);
        sheetdump::zip_repeated_entry(z, "a.xml", texts[6]);
        sheetdump::zip_repeated_entry(z, "b.xml", texts[6]);
        sheetdump::zip_finish(z);
    }), zip_packing::deflated);
    EXPECT_EQ(entries.at("a.xml"), texts[6]);
    EXPECT_EQ(entries.at("b.xml"), texts[6]);
}

// ---- the workbook's parts ----

sheet::sheet read(const bytes& b) { return sheet::read_sheet(b); }

std::map<std::string, std::string> parts_of(const sheet::sheet& s, zip_packing packing = zip_packing::deflated) {
    sheetdump::workbook_report report;
    return entries_of(sheetdump::workbook_bytes(s, packing, report), packing);
}

// The attribute `name` of the first element that begins with `start`.
std::string attribute(const std::string& xml, const std::string& start, const std::string& name) {
    const std::size_t e = xml.find(start);
    if (e == std::string::npos) return "(no " + start + ")";
    const std::size_t close = xml.find('>', e);
    const std::size_t a = xml.find(" " + name + "=\"", e);
    if (a == std::string::npos || a > close) return "";
    const std::size_t v = a + name.size() + 3;
    return xml.substr(v, xml.find('"', v) - v);
}

// The cell's element, from <c to its </c> or />.
std::string cell_xml(const std::string& sheet1, const std::string& address) {
    const std::size_t e = sheet1.find("<c r=\"" + address + "\"");
    if (e == std::string::npos) return "";
    const std::size_t open_end = sheet1.find('>', e);
    if (sheet1[open_end - 1] == '/') return sheet1.substr(e, open_end + 1 - e);
    return sheet1.substr(e, sheet1.find("</c>", e) + 4 - e);
}

// The <xf> of cellXfs the cell's style names.
std::string style_of(const std::map<std::string, std::string>& parts, const std::string& address) {
    const std::string c = cell_xml(parts.at("xl/worksheets/sheet1.xml"), address);
    const std::string s = attribute(c, "<c ", "s");
    const std::size_t index = s.empty() ? 0 : std::stoul(s);
    const std::string& styles = parts.at("xl/styles.xml");
    std::size_t x = styles.find("<cellXfs");
    for (std::size_t i = 0; i <= index; ++i) x = styles.find("<xf ", x + 1);
    return styles.substr(x, styles.find("<xf ", x + 1) - x);
}

// The format code of the cell's style ("" for General).
std::string format_code_of(const std::map<std::string, std::string>& parts, const std::string& address) {
    const std::string id = attribute(style_of(parts, address), "<xf ", "numFmtId");
    if (id == "0") return "";
    const std::string code = attribute(parts.at("xl/styles.xml"), "<numFmt numFmtId=\"" + id + "\"", "formatCode");
    return code;
}

struct format_case {
    std::uint8_t format_byte;
    const char* code;  // as the styles part writes it
};

// Every display format of a Lotus cell as its number format.
TEST(Workbook, DisplayFormatsAsNumberFormats) {
    const format_case cases[] = {
        {lotus::format_byte(true, lotus::format_fixed, 2), "0.00"},
        {lotus::format_byte(true, lotus::format_fixed, 0), "0"},
        {lotus::format_byte(true, lotus::format_scientific, 3), "0.000E+00"},
        {lotus::format_byte(true, lotus::format_currency, 2), "&quot;$&quot;#,##0.00"},
        {lotus::format_byte(true, lotus::format_percent, 1), "0.0%"},
        {lotus::format_byte(true, lotus::format_comma, 0), "#,##0"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_day_month_year), "dd-mmm-yy"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_day_month), "dd-mmm"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_month_year), "mmm-yy"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_date_mdy), "mm/dd/yy"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_date_md), "mm/dd"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_time_hms_ampm), "hh:mm:ss AM/PM"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_time_hm_ampm), "hh:mm AM/PM"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_time_hms), "hh:mm:ss"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_time_hm), "hh:mm"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_hidden), ";;;"},
        {lotus::format_byte(true, lotus::format_special, lotus::special_general), ""},
        {lotus::format_byte(true, lotus::format_special, lotus::special_plus_minus), ""},
        {lotus::format_byte(true, lotus::format_special, lotus::special_text), ""},
        {lotus::format_default, ""},
    };
    bytes w;
    test_support::lotus_bof(w);
    std::uint16_t row = 0;
    for (const auto& c : cases) test_support::lotus_number(w, 0, row++, 32874.75, c.format_byte);
    // A formula takes its cell's format; a hidden label is hidden too.
    test_support::lotus_formula(w, 1, 0, test_support::from_hex("01 FF BF 00 80"), 32874.75,
                                lotus::format_byte(true, lotus::format_special, lotus::special_date_mdy));
    test_support::lotus_label(w, 2, 0, "'secret", lotus::format_byte(true, lotus::format_special, lotus::special_hidden));
    test_support::lotus_label(w, 3, 0, "'shown", lotus::format_byte(true, lotus::format_special, lotus::special_date_mdy));
    test_support::lotus_eof(w);
    const auto parts = parts_of(read(w));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string address = "A" + std::to_string(i + 1);
        EXPECT_EQ(format_code_of(parts, address), cases[i].code) << address;
        EXPECT_NE(cell_xml(parts.at("xl/worksheets/sheet1.xml"), address).find("<v>32874.75</v>"), std::string::npos) << address;
    }
    EXPECT_EQ(format_code_of(parts, "B1"), "mm/dd/yy");
    EXPECT_EQ(format_code_of(parts, "C1"), ";;;");
    EXPECT_EQ(format_code_of(parts, "D1"), "");
}

// Every number is written as the shortest text that reads back as it, the
// hardest doubles among them.
TEST(Workbook, NumbersReadBackBitForBit) {
    const double values[] = {0.1 + 0.2,
                             1.0 / 3,
                             5e-324,
                             2.2250738585072014e-308,
                             DBL_MAX,
                             -DBL_MAX,
                             9007199254740992.0,
                             std::nextafter(9007199254740992.0, 0.0),
                             std::nextafter(9007199254740992.0, 1e300),
                             -0.0,
                             123456789012345678.0,
                             1e21,
                             1e-7,
                             0.1,
                             -1.5e300};
    bytes w;
    test_support::lotus_bof(w);
    std::uint16_t row = 0;
    for (const double v : values) {
        test_support::lotus_number(w, 0, row, v);
        test_support::lotus_formula(w, 1, row, test_support::from_hex("01 FF BF 00 80"), v);
        ++row;
    }
    test_support::lotus_eof(w);
    const auto parts = parts_of(read(w));
    const std::string& sheet1 = parts.at("xl/worksheets/sheet1.xml");
    for (std::size_t i = 0; i < std::size(values); ++i) {
        for (const char* column : {"A", "B"}) {
            const std::string address = column + std::to_string(i + 1);
            const std::string c = cell_xml(sheet1, address);
            const std::size_t v = c.find("<v>");
            ASSERT_NE(v, std::string::npos) << address << ": " << c;
            const std::string text = c.substr(v + 3, c.find("</v>") - v - 3);
            const double back = std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << address << ": " << text;
            EXPECT_LE(text.size(), 24u) << text;
        }
    }
}

// ERR and NA as error cells, a formula keeping its formula with the error as
// its cached value; a text result as t="str".
TEST(Workbook, SpecialValuesAreErrorCells) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_number(w, 0, 0, INFINITY);
    test_support::lotus_number(w, 0, 1, NAN);
    test_support::lotus_code divide;  // 1/0, which 1-2-3 makes ERR
    test_support::code_integer(divide, 1);
    test_support::code_integer(divide, 0);
    test_support::code_op(divide, lotus::op_divide);
    test_support::lotus_formula(w, 1, 0, divide, INFINITY);
    test_support::lotus_formula(w, 1, 1, test_support::from_hex("1F"), NAN);  // @NA
    test_support::lotus_formula(w, 1, 2, test_support::from_hex("20"), INFINITY);  // @ERR
    // @CELLPOINTER("row"): no equal today, so the value alone and a note.
    test_support::lotus_formula(w, 1, 3, test_support::from_hex("06 72 6F 77 00 4F"), 4);
    test_support::lotus_eof(w);
    const auto parts = parts_of(read(w));
    const std::string& sheet1 = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_EQ(cell_xml(sheet1, "A1"), "<c r=\"A1\" t=\"e\"><v>#VALUE!</v></c>");
    EXPECT_EQ(cell_xml(sheet1, "A2"), "<c r=\"A2\" t=\"e\"><v>#N/A</v></c>");
    EXPECT_EQ(cell_xml(sheet1, "B1"), "<c r=\"B1\" t=\"e\"><f>1/0</f><v>#VALUE!</v></c>");
    EXPECT_EQ(cell_xml(sheet1, "B2"), "<c r=\"B2\" t=\"e\"><f>NA()</f><v>#N/A</v></c>");
    EXPECT_EQ(cell_xml(sheet1, "B3"), "<c r=\"B3\" t=\"e\"><f>#VALUE!</f><v>#VALUE!</v></c>");
    EXPECT_EQ(cell_xml(sheet1, "B4"), "<c r=\"B4\"><v>4</v></c>");
    EXPECT_NE(parts.at("xl/comments1.xml").find("formula: @CELLPOINTER(\"row\") (no equal today"), std::string::npos)
        << parts.at("xl/comments1.xml");
}

// A cell whose protection bit is clear is unlocked, blank cells among them;
// the others stay locked, and the sheet is protected when the file says so.
TEST(Workbook, UnprotectedCellsAreUnlockedInAProtectedSheet) {
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect);
        bytes w;
        test_support::lotus_bof(w);
        if (protect) test_support::lotus_byte_record(w, lotus::record_protec, 1);
        test_support::lotus_number(w, 0, 0, 1, lotus::format_general);                       // unprotected
        test_support::lotus_number(w, 1, 0, 2, lotus::format_byte(true, lotus::format_special, lotus::special_general));
        test_support::lotus_blank(w, 2, 0, lotus::format_general);                            // unprotected input cell
        test_support::lotus_label(w, 3, 0, "^in", static_cast<std::uint8_t>(lotus::format_general));
        test_support::lotus_number(w, 4, 0, 3, lotus::format_byte(false, lotus::format_fixed, 2));
        test_support::lotus_eof(w);
        const auto parts = parts_of(read(w));
        for (const char* unlocked : {"A1", "C1", "D1", "E1"})
            EXPECT_NE(style_of(parts, unlocked).find("<protection locked=\"0\"/>"), std::string::npos) << unlocked;
        EXPECT_EQ(style_of(parts, "B1").find("<protection"), std::string::npos);
        EXPECT_NE(style_of(parts, "D1").find("horizontal=\"center\""), std::string::npos);
        EXPECT_EQ(format_code_of(parts, "E1"), "0.00");
        const std::string& sheet1 = parts.at("xl/worksheets/sheet1.xml");
        EXPECT_EQ(sheet1.find("<sheetProtection") != std::string::npos, protect);
    }
}

struct name_case {
    std::vector<std::string> names;  // the file's (single bytes)
    std::vector<std::string> expected;
};

TEST(Workbook, RangeNamesMadeValid) {
    const name_case cases[] = {
        {{"TOTAL", "Net_2.b"}, {"TOTAL", "Net_2.b"}},
        {{"/XMMAIN~", "M\\", "0\\", "\\0"}, {"_XMMAIN_", "M_", "_0_", "_0"}},
        {{"A1", "XFD1048576", "XFE1", "AB0", "R", "c", "R2C3", "RC", "R1C", "RC1X"}, {"_A1", "_XFD1048576", "XFE1", "AB0", "_R", "_c", "_R2C3", "_RC", "_R1C", "RC1X"}},
        {{"1ST", ".5", "", "TWO WORDS", "BEL\x07"}, {"_1ST", "_.5", "_", "TWO_WORDS", "BEL_"}},
        {{"CAF\xc9", "caf\xe9", "\xd7X"}, {"CAF\xc3\x89", "caf\xc3\xa9_2", "_X"}},
        {{"total", "TOTAL", "Total_2", "TOTAL"}, {"total", "TOTAL_2", "Total_2_2", "TOTAL_3"}},
        {{std::string(300, 'N'), std::string(300, 'N')}, {std::string(255, 'N'), std::string(253, 'N') + "_2"}},
        {{std::string(255, '9')}, {"_" + std::string(254, '9')}},
    };
    for (const auto& c : cases) {
        std::vector<sheet::range_name> names;
        for (const auto& n : c.names) names.push_back({n, {}, {}});
        EXPECT_EQ(sheetdump::workbook_names(names), c.expected) << c.names[0];
    }
}

// The names in the workbook: the valid name, the original as its comment.
TEST(Workbook, NamesKeepTheirOriginalAsComment) {
    bytes w;
    test_support::lotus_bof(w);
    test_support::lotus_name(w, "TOTAL", 0, 0, 1, 2);
    test_support::lotus_name(w, "\\M", 3, 4, 3, 4);
    test_support::lotus_name(w, "A&B", 0, 0, 0, 0);
    test_support::lotus_number(w, 0, 0, 1);
    test_support::lotus_eof(w);
    sheetdump::workbook_report report;
    const std::string book = sheetdump::workbook_bytes(read(w), zip_packing::stored, report);
    const std::string workbook = entries_of(book, zip_packing::stored).at("xl/workbook.xml");
    EXPECT_NE(workbook.find("<definedName name=\"TOTAL\">Sheet1!$A$1:$B$3</definedName>"), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("<definedName name=\"_M\" comment=\"\\M\">Sheet1!$D$5</definedName>"), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("<definedName name=\"A_B\" comment=\"A&amp;B\">Sheet1!$A$1</definedName>"), std::string::npos) << workbook;
    EXPECT_EQ(report.names_renamed, 2u);
    EXPECT_NE(sheetdump::workbook_report_lines(report, "x: ").find("x: 2 range names are renamed"), std::string::npos);
}

// Stored and deflated workbooks hold the same parts, each whole.
TEST(Workbook, StoredAndDeflatedHoldTheSameParts) {
    bytes w;
    test_support::lotus_bof(w);
    for (std::uint16_t r = 0; r < 3000; ++r) {
        test_support::lotus_number(w, 0, r, r * 1.25);
        test_support::lotus_label(w, 1, r, "'row " + std::to_string(r));
    }
    test_support::lotus_eof(w);
    const sheet::sheet s = read(w);
    const auto stored = parts_of(s, zip_packing::stored), deflated = parts_of(s, zip_packing::deflated);
    EXPECT_EQ(stored, deflated);
    sheetdump::workbook_report report;
    const std::string book = sheetdump::workbook_bytes(s, zip_packing::stored, report);
    std::string problem;
    EXPECT_TRUE(sheetdump::workbook_parts_whole(formats::bytes_view(at(book, 0), book.size()), problem)) << problem;
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                             "xl/worksheets/sheet1.xml"})
        EXPECT_TRUE(stored.count(part)) << part;
    EXPECT_FALSE(stored.count("xl/comments1.xml")) << "no notes, no notes part";
}

// One scratch through workbooks of every kind, one after another, as a
// worker of sheetconv writes them: each is the workbook written alone, so
// nothing of one (its styles, notes, names, the rest of a block, a deflate
// state) is left in the next.
TEST(Workbook, AScratchKeptFromBookToBookGivesTheSameBytes) {
    std::vector<bytes> sheets;
    {  // many styles: formats, alignments, protection
        bytes w;
        test_support::lotus_bof(w);
        for (std::uint16_t r = 0; r < 16; ++r) {
            test_support::lotus_number(w, 0, r, r / 7.0, lotus::format_byte(r % 2, lotus::format_fixed, static_cast<std::uint8_t>(r)));
            test_support::lotus_number(w, 1, r, r, lotus::format_byte(true, lotus::format_currency, static_cast<std::uint8_t>(r % 3)));
            test_support::lotus_label(w, 2, r, r % 3 ? "^mid" : "\\-", lotus::format_byte(r % 3 == 0, lotus::format_special, lotus::special_general));
        }
        test_support::lotus_eof(w);
        sheets.push_back(w);
    }
    {  // one number in the default style
        bytes w;
        test_support::lotus_bof(w);
        test_support::lotus_number(w, 0, 0, 1.5);
        test_support::lotus_eof(w);
        sheets.push_back(w);
    }
    {  // notes (a formula with no equal today), names, a protected sheet
        bytes w;
        test_support::lotus_bof(w);
        test_support::lotus_byte_record(w, lotus::record_protec, 1);
        test_support::lotus_name(w, "TOTAL", 0, 0, 1, 2);
        test_support::lotus_name(w, "\\M", 3, 4, 3, 4);
        test_support::lotus_formula(w, 0, 0, test_support::from_hex("06 72 6F 77 00 4F"), 4);
        test_support::lotus_number(w, 1, 0, 2, lotus::format_byte(true, lotus::format_percent, 1));
        test_support::lotus_eof(w);
        sheets.push_back(w);
    }
    {  // a worksheet of several pieces
        bytes w;
        test_support::lotus_bof(w);
        for (std::uint16_t r = 0; r < 9000; ++r) {
            test_support::lotus_number(w, 0, r, r * 1.25);
            test_support::lotus_label(w, 1, r, "'row " + std::to_string(r));
        }
        test_support::lotus_eof(w);
        sheets.push_back(w);
    }
    for (const zip_packing packing : {zip_packing::deflated, zip_packing::stored}) {
        sheetdump::workbook_scratch scratch;
        // Each sheet after each other one, and twice in a row.
        for (const std::size_t i : {0, 1, 2, 3, 0, 2, 2, 1, 3, 1, 0, 3, 3, 2, 1}) {
            SCOPED_TRACE(i);
            const sheet::sheet s = read(sheets[i]);
            sheetdump::workbook_report alone_report, kept_report;
            const std::string alone = sheetdump::workbook_bytes(s, packing, alone_report);
            const std::string kept = sheetdump::collected([&](const sheetdump::chunk_sink& sink) {
                EXPECT_TRUE(sheetdump::write_workbook(s, sink, packing, kept_report, scratch));
            });
            ASSERT_EQ(kept, alone);
            EXPECT_EQ(kept_report.names_renamed, alone_report.names_renamed);
        }
    }
}

TEST(Workbook, ColumnWidthsAsTheWorkbookMeasuresThem) {
    EXPECT_EQ(sheetdump::workbook_column_width(20), 20.7109375);
    EXPECT_EQ(sheetdump::workbook_column_width(9), 9.7109375);
    EXPECT_EQ(sheetdump::workbook_column_width(1), 1.7109375);
    EXPECT_EQ(sheetdump::workbook_column_width(0), 0);
}

}  // namespace
