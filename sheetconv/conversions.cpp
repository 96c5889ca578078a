#include "sheetconv/conversions.hpp"

#include "sheetconv/reorder.hpp"

namespace sheetconv {

namespace {

void run_step(core program, bytes_view input, const std::string& input_name, const std::string& output_name,
              std::vector<byte>& out, step_report& r) {
    r.program = program;
    programs::program_of(program).run(input, input_name, output_name, out, r);
    r.failed = r.reason != formats::run_reason::converted;
    r.messages = !r.failed && r.errors_logged;
}

// The importer ends at cells stored out of row order: a sheet stored column
// by column is read whole, put in row order and converted so.
void run_tavik(bytes_view input, const std::string& input_name, const std::string& output_name,
               std::vector<byte>& out, step_report& r, bool& reordered) {
    run_step(core::tavik, input, input_name, output_name, out, r);
    if (r.reason != formats::run_reason::cells_out_of_order) return;
    const std::vector<byte> sorted = cells_in_row_order(input);
    if (sorted.empty()) return;
    run_step(core::tavik, sorted, input_name, output_name, out, r);
    reordered = !r.failed;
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

std::string_view log_name_of(core c) { return c == core::none ? std::string_view() : programs::program_of(c).log_name; }

bool is_log_name(std::string_view name) { return programs::is_log_name(name); }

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
        if (ch.steps[i] == core::tavik)
            run_tavik(in, input_name, output_name, out, r, result.cells_reordered);
        else
            run_step(ch.steps[i], in, input_name, output_name, out, r);
        result.messages = result.messages || r.messages;
        if (r.failed) {
            result.failed = true;
            result.message = std::string(core_name(r.program)) + ": " + step_message(r);
            result.output.clear();
            return;
        }
        // The next step takes the output where it is, written whole.
        if (!last) close_entry(r, true, output_name);
        in = out;
    }
}

void close_entry(step_report& r, bool output_written, const std::string& output_name) {
    programs::close_entry(r, output_written, output_name);
}

std::string step_message(const step_report& r) {
    const programs::program_info& p = programs::program_of(r.program);
    if (!p.log_name.empty()) return r.last_message;
    std::string s = "exit code " + std::to_string(r.exit_code);
    const std::string_view meaning = formats::exit_meaning_of(p.exit_meanings, r.exit_code);
    if (!meaning.empty()) {
        s += ", ";
        s += meaning;
    }
    return s;
}

}  // namespace sheetconv
