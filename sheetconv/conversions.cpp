#include "sheetconv/conversions.hpp"

#include <algorithm>

#include "dravin/dravin.hpp"
#include "formats/lotus_records.hpp"
#include "formats/vemra_file.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/program_texts.hpp"
#include "morlet/morlet.hpp"
#include "sheetconv/reorder.hpp"
#include "tavik/import_run.hpp"

namespace sheetconv {

namespace {

constexpr auto format_names = std::to_array<std::string_view>({"none", "WKS", "WK1", "Vemra", "Pryne"});
static_assert(format_names.size() == sheet_format_count);

constexpr auto core_names = std::to_array<std::string_view>({"", "tavik", "sornel", "quenby", "morlet", "dravin"});

// What the importer left: converted (with or without logged errors), or a
// refusal whose entry ends with the reason.
void run_tavik(bytes_view input, const std::string& input_name, const std::string& output_name,
               std::vector<byte>& out, step_report& r, bool& reordered) {
    auto convert = [&](bytes_view bytes) {
        tavik::conversion c;
        c.log = "\n" + input_name + ":\n";
        c.input_name = input_name;
        c.output_name = output_name;
        const tavik::outcome o = tavik::convert_in_memory(c, bytes, out);
        r.log_entry = std::move(c.log);
        r.failed = o != tavik::outcome::converted;
        r.messages = !r.failed && c.errors_logged;
        return c.delete_output && r.log_entry.find("Cells out of order") != std::string::npos;
    };
    r.program = core::tavik;
    if (!convert(input)) return;
    // Stored column by column: read whole, put in row order, converted so.
    const std::vector<byte> sorted = cells_in_row_order(input);
    if (sorted.empty()) return;
    convert(sorted);
    reordered = !r.failed;
}

void run_exporter(core program, bytes_view input, const std::string& input_name, const std::string& output_name,
                  std::vector<byte>& out, step_report& r) {
    lotus_export::export_state st;
    st.log = "\n" + input_name + ":\n";
    r.program = program;
    r.failed = !lotus_export::export_in_memory(st, input, out, output_name);
    r.messages = !r.failed && st.errors_logged;
    r.log_entry = std::move(st.log);
}

void run_morlet(bytes_view input, std::vector<byte>& out, step_report& r) {
    r.program = core::morlet;
    r.exit_code = morlet::convert_in_memory(input, out);
    r.failed = r.exit_code != morlet::exit_success;
}

void run_dravin(bytes_view input, formats::pryne::file_image& image, std::vector<byte>& out, step_report& r) {
    r.program = core::dravin;
    const dravin::conversion c = dravin::convert_to_vemra(input, image);
    r.exit_code = c.exit_status;
    r.failed = c.exit_status != dravin::exit_success;
    if (r.failed)
        out.clear();
    else
        out.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.size));
}

}  // namespace

const target_info* find_target(std::string_view name) {
    for (const target_info& t : target_table)
        if (t.name == name) return &t;
    return nullptr;
}

const target_info& target_of(target_format t) { return target_table[static_cast<std::size_t>(t)]; }

std::string_view format_name(sheet_format f) { return format_names[static_cast<std::size_t>(f)]; }

std::string_view core_name(core c) { return core_names[static_cast<std::size_t>(c)]; }

bool already_in_target(sheet_format f, target_format t) {
    switch (f) {
        case sheet_format::wks: return t == target_format::wk1 || t == target_format::wks;
        case sheet_format::wk1: return t == target_format::wk1;
        case sheet_format::vemra: return t == target_format::vemra;
        case sheet_format::pryne: return t == target_format::pryne;
        case sheet_format::none: return false;
    }
    return false;
}


const chain* find_chain(sheet_format from, target_format to) {
    if (already_in_target(from, to)) return nullptr;
    for (const chain& c : chain_table)
        if (c.from == from && c.to == to) return &c;
    return nullptr;
}

void convert_file(const chain& ch, bytes_view input, const std::string& input_name, const std::string& output_name,
                  scratch& s, file_conversion& result) {
    result.step_count = 0;
    result.failed = result.messages = result.cells_reordered = false;
    result.message.clear();
    result.steps = {};
    bytes_view in = input;
    for (std::size_t i = 0; i < ch.steps.size() && ch.steps[i] != core::none; ++i) {
        const bool last = i + 1 == ch.steps.size() || ch.steps[i + 1] == core::none;
        std::vector<byte>& out = last ? result.output : s.middle;
        step_report& r = result.steps[result.step_count++];
        switch (ch.steps[i]) {
            case core::tavik:
                run_tavik(in, input_name, output_name, out, r, result.cells_reordered);
                break;
            case core::sornel:
            case core::quenby: run_exporter(ch.steps[i], in, input_name, output_name, out, r); break;
            case core::morlet: run_morlet(in, out, r); break;
            case core::dravin: run_dravin(in, *s.image, out, r); break;
            case core::none: break;
        }
        result.messages = result.messages || r.messages;
        if (r.failed) {
            result.failed = true;
            result.message = std::string(core_name(r.program)) + ": " + step_message(r);
            result.output.clear();
            return;
        }
        in = out;
    }
}

std::string step_message(const step_report& r) {
    if (r.program == core::morlet || r.program == core::dravin) {
        std::string s = "exit code " + std::to_string(r.exit_code);
        const std::string_view meaning = formats::exit_meaning_of(
            r.program == core::morlet ? std::span<const formats::exit_meaning>(morlet::exit_meanings)
                                      : std::span<const formats::exit_meaning>(dravin::exit_meanings),
            r.exit_code);
        if (!meaning.empty()) {
            s += ", ";
            s += meaning;
        }
        return s;
    }
    std::string_view e = r.log_entry;
    while (!e.empty() && e.back() == '\n') e.remove_suffix(1);
    const std::size_t nl = e.rfind('\n');
    std::string last(nl == std::string_view::npos ? e : e.substr(nl + 1));
    // A cell message ends with its cell: show it with the message.
    if (last.rfind("in cell ", 0) == 0 && nl != std::string_view::npos) {
        std::string_view before = e.substr(0, nl);
        const std::size_t nl2 = before.rfind('\n');
        last = std::string(nl2 == std::string_view::npos ? before : before.substr(nl2 + 1)) + " " + last;
    }
    return last;
}

}  // namespace sheetconv
