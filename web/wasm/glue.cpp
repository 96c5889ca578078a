// The conversion cores for the page: bytes in, bytes out, no file system.
// Each run does in memory what its program's run does with files, and keeps
// what that program would leave behind: the output file (or none), the entry
// it would append to its error log, and its exit code. The module's
// JavaScript reads the result of the last run through the accessors below.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravin/dravin.hpp"
#include "formats/bytes.hpp"
#include "formats/chains.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/exit_codes.hpp"
#include "formats/run_texts.hpp"
#include "formats/sheet_formats.hpp"
#include "formats/vemra_file.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/export_state.hpp"
#include "lotus_export/program_texts.hpp"
#include "morlet/morlet.hpp"
#include "sheetdump/dump.hpp"
#include "sheetdump/run.hpp"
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
    c.input_name = input_name;
    c.output_name = output_name.empty() ? tavik::derive_output_name(input_name) : std::string(output_name);
    last.has_output = tavik::convert_in_memory(c, input, last.output) == tavik::outcome::converted;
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
    last.has_output = lotus_export::export_in_memory(st, input, last.output, last.output_name);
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

std::string text_result;

// The names web_identify gives, as the chains know the formats: a Lotus
// worksheet of another release is a WK1 sheet.
constexpr auto identified_formats = std::to_array<std::pair<std::string_view, formats::sheet_format>>({
    {"wks", formats::sheet_format::wks},
    {"wk1", formats::sheet_format::wk1},
    {"lotus", formats::sheet_format::wk1},
    {"vemra", formats::sheet_format::vemra},
    {"pryne", formats::sheet_format::pryne},
});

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
    const formats::bytes_view bytes(input, size);
    switch (formats::detect_sheet_format(bytes)) {
        case formats::sheet_format::wks: return "wks";
        case formats::sheet_format::wk1:
            return formats::load_le16(input + 4) == formats::lotus::version_wk1 ? "wk1" : "lotus";
        case formats::sheet_format::vemra: return "vemra";
        case formats::sheet_format::pryne: return "pryne";
        case formats::sheet_format::none: break;
    }
    return "";
}

// The meaning of a Pryne converter's exit code as a sentence; "" for
// another program or a code of the operating system.
const char* web_exit_meaning(const char* program, int code) {
    const std::string_view name(program);
    std::string_view meaning;
    if (name == "morlet") meaning = formats::exit_meaning_of(morlet::exit_meanings, code);
    if (name == "dravin") meaning = formats::exit_meaning_of(dravin::exit_meanings, code);
    web::text_result = meaning;
    if (!web::text_result.empty()) {
        web::text_result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(web::text_result[0])));
        web::text_result += '.';
    }
    return web::text_result.c_str();
}

// ---- the chains ----
// The programs a file of `format` (a name web_identify gives) goes through
// to become `target` (a name after sheetconv's --to: "vemra", "wk1", "wks"
// or "pryne"), in turn and separated by spaces: the suite's chain table, as
// sheetconv runs it. "" when the file is already in the target; null when
// there is no way (a file of no format, or no such target).
const char* web_chain(const char* format, const char* target) {
    using namespace web;
    const std::string_view f(format);
    const auto p = std::find_if(identified_formats.begin(), identified_formats.end(),
                                [&](const auto& e) { return e.first == f; });
    const formats::target_info* t = formats::find_target(target);
    if (p == identified_formats.end() || !t) return nullptr;
    const formats::chain* c = formats::chain_for(p->second, t->target);
    if (!c) return nullptr;
    text_result.clear();
    for (std::size_t i = 0; i < formats::step_count(*c); ++i) {
        if (i) text_result += ' ';
        text_result += formats::core_name(c->steps[i]);
    }
    return text_result.c_str();
}

// The extension of what `program` writes (".VMR" for tavik and dravin,
// ".PRY" for morlet, ...); "" for no such program.
const char* web_output_extension(const char* program) {
    const formats::core c = formats::find_core(program);
    web::text_result = c == formats::core::none ? std::string_view() : formats::extension_of(formats::output_format_of(c));
    return web::text_result.c_str();
}

// ---- sheetdump ----
// One run of `sheetdump [--json|--csv|--html] NAME` on the bytes: the output
// is what it prints on standard output, the log what it says on standard
// error, and the exit code its own (0 whole, 1 damaged, 2 not a sheet).
// False for a mode this build has no view for: "xlsx" (libxlsxwriter is not
// in the browser build) and any other; the log then says why.
bool web_dump(const std::uint8_t* input, std::size_t size, const char* input_name, const char* mode) {
    using namespace web;
    last = run_result{};
    static constexpr auto views = std::to_array<std::pair<std::string_view, sheetdump::view>>({
        {"text", sheetdump::view::text},
        {"json", sheetdump::view::json},
        {"csv", sheetdump::view::csv},
        {"html", sheetdump::view::html},
    });
    const std::string_view m(mode);
    const auto v = std::find_if(views.begin(), views.end(), [&](const auto& e) { return e.first == m; });
    if (v == views.end()) {
        last.log = m == "xlsx" ? "xlsx not built" : "no such view";
        last.exit_code = sheetdump::exit_usage;
        return false;
    }
    const auto to_output = [](std::string_view block) { last.output.insert(last.output.end(), block.begin(), block.end()); };
    last.exit_code = sheetdump::dump_bytes(formats::bytes_view(input, size), input_name, v->second, to_output, last.log);
    last.has_output = true;
    return true;
}

}  // extern "C"
