#include "programs/program_table.hpp"

#include <algorithm>

#include "dravin/dravin.hpp"
#include "formats/run_texts.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/program_texts.hpp"
#include "morlet/morlet.hpp"
#include "tavik/import_run.hpp"

namespace programs {

namespace {

// What a Lotus converter's run in memory leaves for the table's caller: the
// same fields in tavik's state and the exporters'.
template <class State>
void take_lotus_run(State& st, formats::run_reason reason, memory_run& r) {
    r.reason = reason;
    r.log_entry = std::move(st.log);
    r.last_message = std::move(st.last_message);
    r.errors_logged = st.errors_logged;
    r.exit_code = 0;
}

void run_tavik(bytes_view input, std::string_view input_name, std::string_view output_name, std::vector<byte>& output,
               memory_run& r) {
    tavik::conversion c;
    c.input_name = input_name;
    c.output_name = output_name;
    const formats::run_reason reason = tavik::convert_in_memory(c, input, output);
    take_lotus_run(c, reason, r);
}

// sornel and quenby: one core; only their names tell them apart.
void run_exporter(bytes_view input, std::string_view input_name, std::string_view output_name,
                  std::vector<byte>& output, memory_run& r) {
    lotus_export::export_state st;
    st.input_name = input_name;
    st.output_name = output_name;
    const formats::run_reason reason = lotus_export::export_in_memory(st, input, output);
    take_lotus_run(st, reason, r);
}

void finish_image_run(int exit_code, memory_run& r) {
    r.reason = formats::reason_of_exit_code(exit_code);
    r.log_entry.clear();
    r.last_message.clear();
    r.errors_logged = false;
    r.exit_code = exit_code;
}

void run_morlet(bytes_view input, std::string_view, std::string_view, std::vector<byte>& output, memory_run& r) {
    finish_image_run(morlet::convert_in_memory(input, output), r);
}

void run_dravin(bytes_view input, std::string_view, std::string_view, std::vector<byte>& output, memory_run& r) {
    finish_image_run(dravin::convert_in_memory(input, output), r);
}

using formats::target_format;

// In the order of formats::core, after its "none".
// core           name                              log                                 extension                                    exit codes             run
const auto table = std::to_array<program_info>({
    {core::tavik,  tavik::program_name,               tavik::log_file_name,               formats::extension_of(target_format::vemra), {},                    run_tavik},
    {core::sornel, lotus_export::wk1_program.name,    lotus_export::wk1_program.log_name, lotus_export::wk1_program.extension,         {},                    run_exporter},
    {core::quenby, lotus_export::wks_program.name,    lotus_export::wks_program.log_name, lotus_export::wks_program.extension,         {},                    run_exporter},
    {core::morlet, formats::core_name(core::morlet),  "",                                 formats::extension_of(target_format::pryne), morlet::exit_meanings, run_morlet},
    {core::dravin, formats::core_name(core::dravin),  "",                                 formats::extension_of(target_format::vemra), dravin::exit_meanings, run_dravin},
});

}  // namespace

std::span<const program_info> program_table() { return table; }

const program_info& program_of(core c) { return table[static_cast<std::size_t>(c) - 1]; }

const program_info* find_program(std::string_view name) {
    const auto p = std::find_if(table.begin(), table.end(), [&](const program_info& i) { return i.name == name; });
    return p == table.end() ? nullptr : &*p;
}

bool is_log_name(std::string_view name) {
    return !name.empty() &&
           std::any_of(table.begin(), table.end(), [&](const program_info& i) { return i.log_name == name; });
}

std::string output_name_for(const program_info& p, std::string_view input_name, std::string_view given) {
    if (!given.empty() || p.log_name.empty()) return std::string(given);
    return formats::derive_output_name(input_name, p.extension);
}

void close_entry(memory_run& r, bool output_written, std::string_view output_name) {
    if (r.log_entry.empty() || r.reason != formats::run_reason::converted) return;
    formats::close_entry(r.log_entry, r.errors_logged, output_written, output_name);
    if (!output_written) {
        r.reason = formats::run_reason::write_failed;
        r.last_message = formats::error_writing_text;
        r.last_message += output_name;
    }
}

}  // namespace programs
