// One file's conversion in memory: its format told by its first bytes, the
// chain of conversion cores from that format to the target, and what each
// core reported (the log entry of a Lotus converter, the exit code of a
// Pryne converter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/pryne_file.hpp"
#include "formats/sheet_formats.hpp"

namespace sheetconv {

using formats::byte;
using formats::bytes_view;

// What a file's content says it is.
using formats::sheet_format;
inline constexpr std::size_t sheet_format_count = 5;

// What a run converts to.
enum class target_format : std::uint8_t { vemra, wk1, wks, pryne };

struct target_info {
    target_format target;
    std::string_view name;       // as given after --to
    std::string_view extension;  // of every output
};

// The Pryne file has no extension of its own in the Lotus or Vemra world;
// ".PRY" is the suite's, kept clear of ".PRN", the print files of 1-2-3.
inline constexpr auto target_table = std::to_array<target_info>({
    {target_format::vemra, "vemra", ".VMR"},
    {target_format::wk1, "wk1", ".WK1"},
    {target_format::wks, "wks", ".WKS"},
    {target_format::pryne, "pryne", ".PRY"},
});

const target_info* find_target(std::string_view name);
const target_info& target_of(target_format t);

std::string_view format_name(sheet_format f);  // "WKS", "WK1", "Vemra", "Pryne", "none"

// The format by content (formats::detect_sheet_format).
inline sheet_format detect_format(bytes_view file) { return formats::detect_sheet_format(file); }

// True when a file of format `f` is already a file of the target format.
// A WKS sheet is a WK1 sheet too: release 2 reads release 1A sheets, and
// the exporters write the same bytes (with the WKS version word) for both.
// A WK1 sheet is not a WKS sheet: it goes through the hub to get the WKS
// version word and lose what release 1A cannot hold.
bool already_in_target(sheet_format f, target_format t);

// The conversion cores a chain is made of.
enum class core : std::uint8_t { none, tavik, sornel, quenby, morlet, dravin };
std::string_view core_name(core c);

struct chain {
    sheet_format from;
    target_format to;
    std::array<core, 2> steps;  // core::none where a chain has one step
};

// Every way from an input format to a target that goes through cores; a
// pair missing here is already in its target (or has no format at all).
// from              to                    first core    second core
inline constexpr auto chain_table = std::to_array<chain>({
    {sheet_format::wks,   target_format::vemra, {core::tavik,  core::none}},
    {sheet_format::wks,   target_format::pryne, {core::tavik,  core::morlet}},
    {sheet_format::wk1,   target_format::vemra, {core::tavik,  core::none}},
    {sheet_format::wk1,   target_format::pryne, {core::tavik,  core::morlet}},
    {sheet_format::wk1,   target_format::wks,   {core::tavik,  core::quenby}},
    {sheet_format::vemra, target_format::wk1,   {core::sornel, core::none}},
    {sheet_format::vemra, target_format::wks,   {core::quenby, core::none}},
    {sheet_format::vemra, target_format::pryne, {core::morlet, core::none}},
    {sheet_format::pryne, target_format::vemra, {core::dravin, core::none}},
    {sheet_format::pryne, target_format::wk1,   {core::dravin, core::sornel}},
    {sheet_format::pryne, target_format::wks,   {core::dravin, core::quenby}},
});

const chain* find_chain(sheet_format from, target_format to);

// What one core of the chain reported.
struct step_report {
    core program = core::none;
    std::string log_entry;  // a Lotus converter's entry, line feeds as '\n' (empty for the others)
    int exit_code = 0;      // a Pryne converter's exit code
    bool messages = false;  // errors were logged though the output was kept
    bool failed = false;    // the step kept no output
};

struct file_conversion {
    std::vector<byte> output;
    std::array<step_report, 2> steps{};
    std::size_t step_count = 0;
    bool failed = false;
    bool messages = false;
    bool cells_reordered = false;
    std::string message;  // why it failed, in a line
};

// The buffers a worker reuses from file to file.
struct scratch {
    std::vector<byte> middle;  // the Vemra file between two cores
    std::unique_ptr<formats::pryne::file_image> image = std::make_unique<formats::pryne::file_image>();
    std::vector<byte> input;   // the file being converted
    file_conversion conversion;
};

// Runs the chain on `input` in memory. `input_name` and `output_name` are
// the names the Lotus converters' entries carry, as a single program given
// them would write them.
void convert_file(const chain& ch, bytes_view input, const std::string& input_name, const std::string& output_name,
                  scratch& s, file_conversion& result);

// The last line of a log entry, or the meaning of a Pryne converter's exit
// code: the line a summary shows for a failed step.
std::string step_message(const step_report& r);

}  // namespace sheetconv
