// The kept check's own walks of Lotus and Vemra files against the general
// readers: for whole files, every prefix of them and files with one byte
// changed, each walk gives the cells the reader counts, in its order, with
// the same values, texts, formats and formula trees, the key of a formula
// made from its bytes the key of its tree, stops where the reader
// stops, and leaves the same settings and names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/lotus_records.hpp"
#include "fuzz/seed_sheets.hpp"
#include "sheet/formula_text.hpp"
#include "sheet/reader_support.hpp"
#include "tavik/import_run.hpp"
#include "tests/test_support.hpp"
#include "tests/vemra_builder.hpp"

namespace {

namespace lotus = formats::lotus;
using bytes = std::vector<std::uint8_t>;

// One cell as a line of text: everything the check takes of it, the
// formula by its text in the file's notation.
std::string line_of(const sheet::sheet& s, const sheet::checked_cell& c) {
    std::uint64_t value_bits;
    std::memcpy(&value_bits, &c.value, sizeof value_bits);
    std::string line = std::to_string(c.row) + ',' + std::to_string(c.column) + ' ' +
                       std::string(sheet::type_name(c.type)) + ' ' + std::string(sheet::alignment_name(c.align)) + ' ' +
                       std::to_string(c.has_value) + std::to_string(c.text_value) + std::to_string(c.unreadable) + ' ' +
                       sheet::display_format_text(c.format) + (c.format.is_protected ? " protected " : " ") +
                       std::to_string(value_bits) + " [" + std::string(c.text) + "] [" + std::string(c.link_file) +
                       "] [" + std::string(c.link_reference) + "] ";
    // The formula by its text and its key: a formula the walk gives by the
    // key of its bytes, by its tree read again from them.
    sheet::sheet tree;
    tree.format = s.format;
    const sheet::sheet& held = c.keyed ? tree : s;
    const bool lotus = s.format != sheet::file_format::vemra;
    const std::uint32_t root = !c.keyed ? c.formula
                               : lotus  ? sheet::read_lotus_formula(tree, c.code, c.row, c.column)
                                        : sheet::read_vemra_formula(tree, c.code);
    if (root != sheet::no_formula) sheet::append_formula_text(line, held, root);
    std::uint64_t key = 0;
    if (c.keyed) line += " key " + std::to_string(c.key);
    else if (root != sheet::no_formula && sheet::modern_formula_key(held, root, key)) line += " key " + std::to_string(key);
    return line;
}

// The settings and names the comparison reads, as text.
std::string settings_of(const sheet::sheet& s) {
    const sheet::sheet_settings& st = s.settings;
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
    auto text = [](const std::optional<std::string>& v) { return v ? "[" + *v + "]" : std::string("-"); };
    std::string t = std::string(sheet::format_name(s.format)) + ' ' + opt(st.default_format_word) + ' ' +
                    sheet::display_format_text(st.default_format) + ' ' +
                    (st.label_alignment ? std::string(sheet::alignment_name(*st.label_alignment)) : "-") + ' ' +
                    opt(st.protection) + opt(st.automatic_recalculation) + ' ' + opt(st.default_width) + ' ' +
                    opt(st.iteration_count) + ' ' + opt(st.margin_left) + opt(st.margin_right) + opt(st.margin_top) +
                    opt(st.margin_bottom) + opt(st.page_length) + ' ' + opt(st.title_rows) + opt(st.title_columns) +
                    ' ' + text(st.recalculation_order) + text(st.header) + text(st.footer) + text(st.setup);
    for (const sheet::column_width& w : st.widths) t += " w" + std::to_string(w.column) + '=' + std::to_string(w.width);
    for (std::uint16_t c : st.hidden_columns) t += " h" + std::to_string(c);
    for (const sheet::range_name& n : s.names)
        t += " " + n.name + '@' + std::to_string(n.first.row) + ',' + std::to_string(n.first.column) + ':' +
             std::to_string(n.last.row) + ',' + std::to_string(n.last.column);
    return t;
}

using lines = std::vector<std::string>;

void collect(void* context, const sheet::sheet& s, const sheet::checked_cell& c) {
    static_cast<lines*>(context)->push_back(line_of(s, c));
}

// The general reader's cells, as the check's walks would give them.
void collect_general(void* context, const sheet::sheet& s, const sheet::cell& c) {
    sheet::checked_cell k;
    k.row = c.row;
    k.column = c.column;
    k.type = c.type;
    k.align = c.align;
    k.has_value = c.has_value;
    k.text_value = c.text_value;
    k.unreadable = c.formula_unreadable;
    k.format = c.format;
    k.formula = c.formula;
    k.value = c.value;
    k.text = c.type == sheet::cell_type::label || c.text_value ? sheet::text_of(s, c.text) : std::string_view();
    if (c.type == sheet::cell_type::link) {
        k.link_file = sheet::text_of(s, sheet::link_file_of(s, c));
        k.link_reference = sheet::text_of(s, sheet::link_reference_of(s, c));
    }
    static_cast<lines*>(context)->push_back(line_of(s, k));
}

// The walk of `file` against its reader; false (with a failure) when they differ.
bool walks_alike(const bytes& file, const std::string& what) {
    lines theirs, ours;
    sheet::sheet general, walked;
    sheet::cell_counter counter{0, collect_general, &theirs};
    sheet::read_cells_counted(general, file, counter);
    const sheet::checked_visitor v{collect, &ours};
    const sheet::file_format f = sheet::detect_format(file);
    if (f == sheet::file_format::vemra) sheet::walk_vemra_cells(walked, file, v);
    else sheet::walk_lotus_cells(walked, file, v);
    EXPECT_EQ(ours, theirs) << what;
    EXPECT_EQ(settings_of(walked), settings_of(general)) << what;
    return ours == theirs && settings_of(walked) == settings_of(general);
}

// Lotus and Vemra files of every kind of record, function and damage the
// seeds hold, the real samples and tavik's Vemra files of them all.
std::vector<std::pair<std::string, bytes>> files_to_walk() {
    std::vector<std::pair<std::string, bytes>> lotus_files, files;
    lotus_files.emplace_back("Lotus settings seed", fuzz_seeds::lotus_settings_sheet());
    for (std::size_t first = 0; first < lotus::function_table.size(); first += 8)
        lotus_files.emplace_back("Lotus formula seed " + std::to_string(first), fuzz_seeds::lotus_formula_sheet(first, 8));
    if (const auto dir = test_support::samples_dir())
        for (const auto& entry : std::filesystem::directory_iterator(*dir))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                lotus_files.emplace_back(entry.path().filename().string(), test_support::read_file(entry.path()));
    for (const auto& [name, worksheet] : lotus_files) {
        files.emplace_back(name, worksheet);
        tavik::conversion c;
        bytes vemra;
        if (tavik::convert_in_memory(c, worksheet, vemra) == formats::run_reason::converted)
            files.emplace_back(name + " as Vemra", vemra);
    }
    files.emplace_back("Vemra settings seed", fuzz_seeds::vemra_seed_sheet(0, 0, true));
    for (unsigned first = 0; first < formats::vemra::function_code_count; first += 12)
        files.emplace_back("Vemra seed of functions from " + std::to_string(first),
                           fuzz_seeds::vemra_seed_sheet(first, 12, first == 0));
    // A linked cell, its texts with and without their NULs.
    namespace v = formats::vemra;
    test_support::vemra_sheet linked;
    bytes texts = {'a', '.', 'v', 'm', 'r', 0, 'B', '2', 0};
    test_support::append(linked.cells, test_support::vemra_formula(3, 2, texts, 5.0, v::format_default,
                                                                   v::flags_formula | v::flag_link));
    texts.pop_back();
    test_support::append(linked.cells, test_support::vemra_formula(4, 2, texts, 5.0, v::format_default,
                                                                   v::flags_formula | v::flag_link));
    files.emplace_back("Vemra links", test_support::build_vemra(linked));
    return files;
}

TEST(CheckWalks, GiveTheReadersCellsOfWholeFiles) {
    for (const auto& [name, file] : files_to_walk()) walks_alike(file, name);
    if (!test_support::samples_dir()) GTEST_SKIP() << "the seeds walked alike; " << test_support::samples_missing_text();
}

// Every prefix of each file up to 2 KiB, and some 200 after; and in the
// seeds of settings, of the first functions and the links, each byte set to
// 00, 7F, 80 and FF in turn: the walks stop where the readers stop, and
// read a changed byte as they do.
TEST(CheckWalks, StopAndReadDamageAsTheReaders) {
    for (const auto& [name, file] : files_to_walk()) {
        const std::size_t stride = std::max<std::size_t>(31, file.size() / 200);
        for (std::size_t n = 0; n < file.size(); n += n < 2048 ? 1 : stride)
            if (!walks_alike(bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)),
                             name + " cut to " + std::to_string(n)))
                break;
        if (name.find("seed 0") == std::string::npos && name.find("from 0") == std::string::npos &&
            name.find("settings") == std::string::npos && name.find("links") == std::string::npos)
            continue;
        bytes changed = file;
        for (std::size_t at = 0; at < file.size(); ++at) {
            bool alike = true;
            for (const std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
                changed[at] = b;
                alike = alike && walks_alike(changed, name + " with byte " + std::to_string(at) + " set to " + std::to_string(b));
            }
            changed[at] = file[at];
            if (!alike) break;
        }
    }
}

}  // namespace
