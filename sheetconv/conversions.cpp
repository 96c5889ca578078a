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
        return c.delete_output && read_log_entry(r.log_entry).cells_out_of_order;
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

bool already_in_target(sheet_format f, target_format t) {
    const chain* c = formats::chain_for(f, t);
    return c && formats::is_already_there(*c);
}

const chain* find_chain(sheet_format from, target_format to) {
    const chain* c = formats::chain_for(from, to);
    return c && !formats::is_already_there(*c) ? c : nullptr;
}

std::string_view log_name_of(core c) {
    switch (c) {
        case core::tavik: return tavik::log_file_name;
        case core::sornel: return lotus_export::wk1_program.log_name;
        case core::quenby: return lotus_export::wks_program.log_name;
        default: return {};
    }
}

bool is_log_name(std::string_view name) {
    return name == tavik::log_file_name || name == lotus_export::wk1_program.log_name ||
           name == lotus_export::wks_program.log_name;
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
    const entry_reading e = read_log_entry(r.log_entry);
    std::string message;
    if (e.names_a_cell) {
        message = e.cell_line;
        message += ' ';
    }
    message += e.last_line;
    return message;
}

entry_reading read_log_entry(std::string_view entry) {
    entry_reading r;
    r.cells_out_of_order = entry.find("Cells out of order") != std::string_view::npos;
    constexpr std::string_view no_errors = "No errors.";
    r.end_of_messages = entry.ends_with(no_errors) ? entry.size() - no_errors.size() : entry.size();
    std::string_view e = entry;
    while (!e.empty() && e.back() == '\n') e.remove_suffix(1);
    const std::size_t nl = e.rfind('\n');
    r.last_line = nl == std::string_view::npos ? e : e.substr(nl + 1);
    // A cell message ends with its cell, on a line of its own.
    if (r.last_line.starts_with("in cell ") && nl != std::string_view::npos) {
        const std::string_view before = e.substr(0, nl);
        const std::size_t nl2 = before.rfind('\n');
        r.cell_line = nl2 == std::string_view::npos ? before : before.substr(nl2 + 1);
        r.names_a_cell = true;
    }
    return r;
}

void log_write_failure(step_report& r, const std::string& output_name) {
    if (log_name_of(r.program).empty()) return;
    r.log_entry.resize(read_log_entry(r.log_entry).end_of_messages);
    r.log_entry += "Error writing " + output_name;
}

}  // namespace sheetconv
