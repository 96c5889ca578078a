// The conversion cores for the page: bytes in, bytes out, no file system.
// Each run does in memory what its program's run does with files, and keeps
// what that program would leave behind: the output file (or none), the entry
// it would append to its error log, and its exit code. The module's
// JavaScript reads the result of the last run through the accessors below.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/run_files.hpp"
#include "formats/vemra_file.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/export_state.hpp"
#include "lotus_export/program_texts.hpp"
#include "morlet/morlet.hpp"
#include "tavik/import_run.hpp"

namespace web {

namespace {

// What one run leaves: its output file, or none; the log entry exactly as
// the program appends it to its log (DOS line ends; empty for the Pryne
// converters, which keep no log); the output name (empty: standard output);
// the exit code.
struct run_result {
    std::vector<formats::byte> output;
    bool has_output = false;
    std::string log;
    std::string output_name;
    int exit_code = 0;
};

run_result last;

std::string entry_heading(std::string_view input_name) {
    std::string s = "\n";
    s += input_name;
    s += ":\n";
    return s;
}

// tavik: the log entry begins with the input name; a refused input and a
// fatal error keep no output.
void run_tavik(formats::bytes_view input, std::string_view input_name, std::string_view output_name) {
    tavik::conversion c;
    c.log = entry_heading(input_name);
    c.output_name = output_name.empty() ? tavik::derive_output_name(input_name) : std::string(output_name);
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink out = formats::sink_to_memory(last.output);
    const tavik::outcome o = tavik::convert_stream(c, in, out);
    formats::sink_finish(out);
    last.has_output = o == tavik::outcome::converted;
    last.output_name = c.output_name;
    last.log = formats::dos_text(c.log);
}

// sornel and quenby: one core, their texts apart.
void run_lotus_export(formats::bytes_view input, std::string_view input_name, std::string_view output_name,
                      std::string_view extension) {
    lotus_export::export_state st;
    st.log = entry_heading(input_name);
    last.output_name =
        output_name.empty() ? formats::derive_output_name(input_name, extension) : std::string(output_name);
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink out = formats::sink_to_memory(last.output);
    const bool converted = lotus_export::convert_vemra_sheet(st, in, out);
    formats::sink_finish(out);
    if (!converted) {
        lotus_export::log_text(st, "Not a valid Vemra 3-D spreadsheet");
    } else if (!st.errors_logged) {
        lotus_export::log_text(st, "No errors.");
    }
    last.has_output = converted;
    last.log = formats::dos_text(st.log);
}

void run_sornel(formats::bytes_view input, std::string_view input_name, std::string_view output_name) {
    run_lotus_export(input, input_name, output_name, lotus_export::wk1_program.extension);
}

void run_quenby(formats::bytes_view input, std::string_view input_name, std::string_view output_name) {
    run_lotus_export(input, input_name, output_name, lotus_export::wks_program.extension);
}

// morlet and dravin use the output name as given (empty is standard output)
// and write only when the exit code is 0.
void run_morlet(formats::bytes_view input, std::string_view, std::string_view output_name) {
    last.exit_code = morlet::convert_in_memory(input, last.output);
    last.has_output = last.exit_code == morlet::exit_success;
    last.output_name = output_name;
}

void run_dravin(formats::bytes_view input, std::string_view, std::string_view output_name) {
    auto image = std::make_unique<dravin::image>();
    const dravin::conversion c = dravin::convert_to_vemra(input, *image);
    last.exit_code = c.exit_status;
    last.has_output = c.exit_status == dravin::exit_success;
    if (last.has_output) last.output.assign(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(c.size));
    last.output_name = output_name;
}

using run_function = void (*)(formats::bytes_view, std::string_view, std::string_view);

struct program_entry {
    std::string_view name;
    run_function run;
};

constexpr auto programs = std::to_array<program_entry>({
    {"tavik", run_tavik},
    {"sornel", run_sornel},
    {"quenby", run_quenby},
    {"morlet", run_morlet},
    {"dravin", run_dravin},
});

// The meaning of each exit code of the two Pryne converters. A code not
// listed is an error number of the operating system, which a run in memory
// does not meet.
struct exit_meaning {
    int code;
    std::string_view text;
};

constexpr auto morlet_exits = std::to_array<exit_meaning>({
    {morlet::exit_success, "The Pryne file was written."},
    {morlet::exit_input_too_long, "The input is longer than 65,535 bytes."},
    {morlet::exit_not_vemra, "The input is not a Vemra file: it does not begin with \"TARV V\"."},
    {morlet::exit_cannot_create, "The output file cannot be created."},
    {morlet::exit_write_failed, "Writing the output file failed."},
    {morlet::exit_no_memory, "There is not enough memory for the conversion."},
    {morlet::exit_damaged_input, "The input is damaged: an offset, length or text end lies outside the file."},
    {morlet::exit_output_too_large, "The Pryne file would be longer than 65,535 bytes."},
});

constexpr auto dravin_exits = std::to_array<exit_meaning>({
    {dravin::exit_success, "The Vemra file was written."},
    {dravin::exit_input_too_long, "The input is longer than 65,535 bytes."},
    {dravin::exit_not_pryne, "The input is not a Pryne file: bytes 2 to 18 are not \"Pryne Spreadsheet\"."},
    {dravin::exit_cannot_create, "The output file cannot be created."},
    {dravin::exit_write_failed, "Writing the output file failed."},
    {dravin::exit_no_memory, "There is not enough memory for the conversion."},
    {dravin::exit_damaged_input, "The input is damaged: an offset, length or text end lies outside the file."},
    {dravin::exit_output_too_large, "The Vemra file would be longer than 65,535 bytes."},
});

std::string text_result;

}  // namespace

}  // namespace web

// ---- the interface the module's JavaScript calls ----

extern "C" {

// Runs `program` on the input; false when no program has that name. The
// result stays until the next run.
bool web_run(const char* program, const std::uint8_t* input, std::size_t size, const char* input_name,
             const char* output_name) {
    using namespace web;
    last = run_result{};
    const std::string_view name(program);
    const auto p = std::find_if(programs.begin(), programs.end(), [&](const program_entry& e) { return e.name == name; });
    if (p == programs.end()) return false;
    p->run(formats::bytes_view(input, size), input_name, output_name);
    if (!last.has_output) last.output.clear();
    return true;
}

bool web_has_output() { return web::last.has_output; }
const std::uint8_t* web_output() { return web::last.output.data(); }
std::size_t web_output_size() { return web::last.output.size(); }
const char* web_log() { return web::last.log.data(); }
std::size_t web_log_size() { return web::last.log.size(); }
const char* web_output_name() { return web::last.output_name.data(); }
std::size_t web_output_name_size() { return web::last.output_name.size(); }
int web_exit_code() { return web::last.exit_code; }

// The format the bytes begin as: "wks" or "wk1" for a Lotus worksheet of
// release 1A or 2, "lotus" for another version the importer takes, "vemra",
// "pryne", or "" for none of them.
const char* web_identify(const std::uint8_t* input, std::size_t size) {
    namespace lotus = formats::lotus;
    const formats::bytes_view bytes(input, size);
    if (lotus::bof_accepted(bytes)) {
        const std::uint16_t version = formats::load_le16(input + 4);
        return version == lotus::version_wks ? "wks" : version == lotus::version_wk1 ? "wk1" : "lotus";
    }
    const auto& sig = formats::vemra::signature;
    if (size >= formats::vemra::short_signature_length &&
        std::equal(sig.begin(), sig.begin() + formats::vemra::short_signature_length, input))
        return "vemra";
    if (formats::pryne::has_identification(bytes)) return "pryne";
    return "";
}

// The meaning of a Pryne converter's exit code in words; "" for another
// program or a code of the operating system.
const char* web_exit_meaning(const char* program, int code) {
    using namespace web;
    const std::string_view name(program);
    const exit_meaning* first = nullptr;
    const exit_meaning* end = nullptr;
    if (name == "morlet") {
        first = morlet_exits.data();
        end = first + morlet_exits.size();
    } else if (name == "dravin") {
        first = dravin_exits.data();
        end = first + dravin_exits.size();
    }
    text_result.clear();
    for (const exit_meaning* e = first; e != end; ++e)
        if (e->code == code) text_result = e->text;
    return text_result.c_str();
}

// ---- sheetdump ----
// The place for sheetdump's readers and writers (its modes: the table, JSON,
// CSV and XLSX views of a sheet). Until they join this build, every dump
// reports "not built" and gives no output.
bool web_dump(const std::uint8_t*, std::size_t, const char*, const char*) {
    web::last = web::run_result{};
    web::last.log = "not built";
    return false;
}

}  // extern "C"
