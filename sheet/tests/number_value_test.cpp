// The value of a Vemra number text in the sheet model is the one the Lotus
// exporters write: each text below becomes a number cell of a Vemra file,
// the exporter core converts the file in the process, and the NUMBER record
// it writes for the cell holds the very double the model read, bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/lotus_records.hpp"
#include "formats/number_text.hpp"
#include "formats/vemra_file.hpp"
#include "fuzz/seed_sheets.hpp"
#include "lotus_export/export_run.hpp"
#include "sheet/number_text.hpp"
#include "sheet/sheet.hpp"
#include "tavik/import_run.hpp"
#include "tests/file_readers.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace lotus = formats::lotus;
using bytes = std::vector<std::uint8_t>;

std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The double of every NUMBER record the exporter writes for a Vemra file,
// by its 1-based row and column.
std::map<std::pair<std::uint32_t, std::uint16_t>, double> exported_numbers(const bytes& vemra) {
    auto st = std::make_unique<lotus_export::export_state>();
    bytes wk1;
    EXPECT_EQ(lotus_export::export_in_memory(*st, vemra, wk1), formats::run_reason::converted) << st->log;
    std::map<std::pair<std::uint32_t, std::uint16_t>, double> numbers;
    for (const auto& r : test_support::read_lotus_records(wk1).records) {
        if (r.type != lotus::record_number || r.body.size() < lotus::number_value + 8) continue;
        const std::uint16_t column = formats::load_le16(&r.body[lotus::cell_column]);
        const std::uint16_t row = formats::load_le16(&r.body[lotus::cell_row]);
        numbers[{row + 1u, column}] = formats::load_le_double(&r.body[lotus::number_value]);
    }
    return numbers;
}

// Every number cell of the model against the exporter's NUMBER for it; the
// count of cells compared.
std::size_t expect_model_and_exporter_agree(const bytes& vemra, const std::string& what) {
    const sheet::sheet s = sheet::read_vemra(vemra);
    const auto numbers = exported_numbers(vemra);
    std::size_t compared = 0;
    for (const sheet::cell& c : s.cells) {
        if (c.type != sheet::cell_type::number) continue;
        const auto found = numbers.find({c.row, c.column});
        if (found == numbers.end()) continue;  // a cell the exporter refuses
        const std::string text(sheet::text_of(s, c.text));
        EXPECT_TRUE(c.has_value) << what << ": \"" << text << "\"";
        EXPECT_EQ(bits_of(c.value), bits_of(found->second)) << what << ": \"" << text << "\" model " << c.value
                                                            << ", exporter " << found->second;
        const char* chars = text.data();
        EXPECT_EQ(c.unclean_number_text, !formats::is_clean_number_text(chars, chars + text.size())) << text;
        ++compared;
    }
    return compared;
}

// A Vemra file of one number cell per text, row by row.
bytes sheet_of_texts(const std::vector<std::string>& texts) {
    test_support::vemra_sheet v;
    std::uint16_t row = 1;
    std::uint8_t column = 1;
    for (const std::string& t : texts) {
        test_support::append(v.cells, test_support::vemra_number(row, column, t));
        if (++column > formats::vemra::max_column) {
            column = 1;
            ++row;
        }
    }
    return test_support::build_vemra(v);
}

struct text_case {
    const char* what;
    std::string text;
    double value;  // what both read
    bool clean;
};

TEST(VemraNumberValue, TheModelShowsWhatTheExportersWrite) {
    const text_case cases[] = {
        {"a number text", "12.5", 12.5, true},
        {"white space before", " 12", 12.0, false},
        {"letters after", "12abc", 12.0, false},
        {"past the largest double", "1e999", DBL_MAX, false},
        {"past the largest double, negative", "-1e999", -DBL_MAX, false},
        {"an E without digits", "1.5e", 1.5, false},
        {"a sign alone", "-", 0.0, false},
        {"nothing", "", 0.0, false},
        {"infinity is no number", "inf", 0.0, false},
        {"a second sign", "+-5", 0.0, false},
        {"hexadecimal is no number", "0x10", 0.0, false},
        {"the largest double as tavik writes it", "1.79769313486232e+308", DBL_MAX, false},
        {"negative zero", "-0.", -0.0, true},
        {"of 50 characters the first 49", "1" + std::string(48, '0') + "5", 1e48, false},
    };
    std::vector<std::string> texts;
    for (const text_case& c : cases) texts.push_back(c.text);
    const bytes vemra = sheet_of_texts(texts);
    const sheet::sheet s = sheet::read_vemra(vemra);
    ASSERT_EQ(s.cells.size(), std::size(cases));
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
        EXPECT_EQ(bits_of(s.cells[i].value), bits_of(cases[i].value)) << cases[i].what;
        EXPECT_EQ(s.cells[i].unclean_number_text, !cases[i].clean) << cases[i].what;
    }
    EXPECT_EQ(expect_model_and_exporter_agree(vemra, "table"), std::size(cases));
}

// Texts drawn from the characters of numbers, white space and letters, up
// to 60 of them; and the texts tavik writes of doubles of any bit pattern.
TEST(VemraNumberValue, AgreeOnGeneratedTexts) {
    std::mt19937_64 random(0x5EED);
    static constexpr char alphabet[] = "0123456789012345678901234567890123456789..eE+-+- \tx0inafp";
    std::vector<std::string> texts;
    for (int i = 0; i < 40000; ++i) {
        std::string t;
        if (i % 2) {
            for (std::size_t n = random() % 61; n > 0; --n) t += alphabet[random() % (sizeof alphabet - 1)];
        } else {
            char out[formats::number_text_longest];
            const std::uint64_t b = random();
            double v;
            std::memcpy(&v, &b, sizeof v);
            t.assign(out, formats::format_number_text(v, out));
        }
        texts.push_back(t);
    }
    // 254 cells to a row, within the exporter's 2,048 rows.
    for (std::size_t first = 0; first < texts.size(); first += 254 * 40) {
        const std::vector<std::string> part(texts.begin() + static_cast<std::ptrdiff_t>(first),
                                            texts.begin() + static_cast<std::ptrdiff_t>(std::min(texts.size(), first + 254 * 40)));
        EXPECT_EQ(expect_model_and_exporter_agree(sheet_of_texts(part), "generated"), part.size());
    }
}

// The Vemra seeds the fuzz targets start from: the seed sheets, and tavik's
// files of the Lotus seeds and of the real sample sheets.
TEST(VemraNumberValue, AgreeOnTheSeedsAndTheSamples) {
    std::vector<std::pair<std::string, bytes>> files;
    files.emplace_back("seed with settings", fuzz_seeds::vemra_seed_sheet(0, 0, true));
    for (unsigned first = 0; first < formats::vemra::function_code_count; first += 12)
        files.emplace_back("seed of functions from " + std::to_string(first),
                           fuzz_seeds::vemra_seed_sheet(first, 12, first == 0));
    std::vector<std::pair<std::string, bytes>> lotus;
    lotus.emplace_back("Lotus settings seed", fuzz_seeds::lotus_settings_sheet());
    for (std::size_t first = 0; first < lotus::function_table.size(); first += 8)
        lotus.emplace_back("Lotus formula seed", fuzz_seeds::lotus_formula_sheet(first, 8));
    if (const auto dir = test_support::samples_dir())
        for (const auto& entry : std::filesystem::directory_iterator(*dir))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                lotus.emplace_back(entry.path().filename().string(), test_support::read_file(entry.path()));
    for (const auto& [name, worksheet] : lotus) {
        tavik::conversion c;
        bytes vemra;
        if (tavik::convert_in_memory(c, worksheet, vemra) == formats::run_reason::converted) files.emplace_back(name, vemra);
    }
    std::size_t compared = 0;
    for (const auto& [name, vemra] : files) compared += expect_model_and_exporter_agree(vemra, name);
    EXPECT_GT(compared, 0u);
}

}  // namespace

// A counted Vemra number's value by the one pass over its text to the NUL
// is formats::number_text_value's, bit for bit; a text the pass does not
// take (a leading space or plus, 16 digits, no NUL before the end) is left
// to the full reader, as is the value of one of a power of ten past 22.
TEST(VemraNumberValue, TheShortPassAgreesWithTheFullReader) {
    std::vector<std::string> all = {
        "0", "-0", "7", "7.", "-7.", "0.5", "897155.58", "606901.", "-8.31688319966199e+017", "-103341.9903754",
        "123456789012345", "1234567890123456", "1e22", "1e23", "1E-22", "1e-23", "9.99999999999999e-22", "1.e5",
        "2.5E+000", "5e", "5e+", "1e0005", ".5", "-.5", "+1", " 1", "1 ", "", "-", ".", "1.2.3", "0x10", "inf",
    };
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string t = random() % 3 == 0 ? "-" : "";
        const auto whole = 1 + random() % 9, fraction = random() % 9;
        for (std::uint64_t d = 0; d < whole; ++d) t += static_cast<char>('0' + random() % 10);
        if (fraction || random() % 4 == 0) t += '.';
        for (std::uint64_t d = 0; d < fraction; ++d) t += static_cast<char>('0' + random() % 10);
        if (random() % 2) {
            t += random() % 2 ? "e" : "E";
            if (random() % 3) t += random() % 2 ? "-" : "+";
            t += std::to_string(random() % 30);
        }
        all.push_back(t);
    }
    for (const std::string& t : all) {
        const std::string with_nul = t + '\0';
        const double full = formats::number_text_value(t.data(), t.data() + t.size());
        double fast = -1;
        bool exact = false;
        const char* nul = sheet::read_short_number_text(with_nul.data(), with_nul.data() + with_nul.size(), fast, exact);
        if (nul) {
            EXPECT_EQ(nul, with_nul.data() + t.size()) << t;
            if (exact) {
                EXPECT_EQ(bits_of(fast), bits_of(full)) << t;
            }
        }
        // Without its NUL the text is not taken.
        EXPECT_EQ(sheet::read_short_number_text(t.data(), t.data() + t.size(), fast, exact), nullptr) << t;
    }
    // The plain texts of the samples' kind are all read; one of a power
    // past 22 is found to its end and left to the full reader.
    for (const char* t : {"897155.58", "606901.", "-8.31688319966199e+017", "0", "-3.11986474210802e+136"}) {
        double v = 0;
        bool exact = false;
        const std::string with_nul = std::string(t) + '\0';
        EXPECT_EQ(sheet::read_short_number_text(with_nul.data(), with_nul.data() + with_nul.size(), v, exact),
                  with_nul.data() + with_nul.size() - 1)
            << t;
        EXPECT_EQ(exact, std::string_view(t).find("e+136") == std::string_view::npos) << t;
    }
}

// A formula literal's value by the one pass over its digits is the value
// of the full reader, bit for bit, and a text the pass does not take (a
// sign it does not read, an exponent, a point without digits on one side,
// 16 digits) reads as the full reader reads it.
TEST(LiteralValue, TheShortPassAgreesWithTheFullReader) {
    const char* const texts[] = {
        "0", "-0", "7", "12", "-9999", "0.5", "-0.5", "0.1", "3.14159", "123456789012345", "-999999999999999",
        "99999999999999.9", "0.000000000000001", "1234567890123456", "12345678901234567890", "0.30000000000000004",
        "5.", ".5", "-.5", "+1", "1e5", "1E-3", "", "-", ".", "--1", "1.2.3", "1 ", " 1", "0x10", "inf", "nan",
    };
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string t = random() % 3 == 0 ? "-" : "";
        const auto whole = 1 + random() % 9, fraction = random() % 9;
        for (std::uint64_t d = 0; d < whole; ++d) t += static_cast<char>('0' + random() % 10);
        if (fraction) t += '.';
        for (std::uint64_t d = 0; d < fraction; ++d) t += static_cast<char>('0' + random() % 10);
        all.push_back(t);
    }
    for (const std::string& t : all) {
        double fast = -1, full = -1;
        const bool fast_read = sheet::parse_number(t, fast);
        const bool full_read = formats::read_decimal(t, full);
        EXPECT_EQ(fast_read, full_read) << t;
        if (fast_read && full_read) {
            EXPECT_EQ(bits_of(fast), bits_of(full)) << t;
        }
    }
}
