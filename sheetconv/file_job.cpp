#include "sheetconv/file_job.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "sheet/formula_text.hpp"
#include "sheet/sheet.hpp"
#include "sheetconv/recalc_fill.hpp"
#include "sheetconv/visible_text.hpp"
#include "sheetdump/spreadsheetml.hpp"
#include "sheetdump/writers.hpp"

namespace sheetconv {

namespace {

namespace fs = std::filesystem;

std::string error_text(int error) { return std::strerror(error); }

// Makes the output's folder once per worker. The error's number, or 0.
int make_folder(const fs::path& folder, made_folders& made) {
    if (folder.empty()) return 0;
    std::string key = folder.string();
    if (made.count(key)) return 0;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.value();
    made.insert(std::move(key));
    return 0;
}

// Writes the output in its folder (made first if need be), so that a reader
// never sees half a file: with `replace` it takes the place of any file of
// its name; without, a file of its name (there, or appeared meanwhile) is
// left alone, EEXIST. The error's number, or 0.
int write_output(const std::string& name, bytes_view bytes, bool replace, made_folders& made) {
    if (const int e = make_folder(fs::path(name).parent_path(), made); e != 0) return e;
    return files::place_whole_file(name, bytes, replace ? files::existing_file::replaced : files::existing_file::kept);
}

// Appends each Lotus converter's entry to its log in the output's folder, as
// the single programs append theirs. What the first log that could not be
// appended to says, or an empty text.
std::string append_logs(const job& j, const file_result& r, worker& w) {
    std::string failure;
    const fs::path folder = fs::path(j.output).parent_path();
    for (std::size_t i = 0; i < r.step_count; ++i) {
        const std::string_view log = log_name_of(r.steps[i].program);
        if (log.empty()) continue;
        make_folder(folder, w.folders);
        const std::string name = (folder / log).string();
        if (files::append_log_entry(name, r.steps[i].log_entry) || !failure.empty()) continue;
        // A FIFO nobody reads is refused at the open (ENXIO), any other
        // file that is not a regular file once open (EINVAL).
        const int e = errno;
        failure = "cannot append to the log " + name + ": " +
                  (e == ELOOP                  ? "it is a symbolic link"
                   : e == EINVAL || e == ENXIO ? "it is not a regular file"
                                               : error_text(e));
    }
    return failure;
}

void count_cells(bytes_view input, bytes_view output, file_result& r) {
    r.cells_counted = true;
    r.cells_read = sheet::count_cells_holding_something(input);
    r.cells_written = sheet::count_cells_holding_something(output);
}

// Reads input and output cell by cell and compares them; the cells counted
// for the report come from the same reading.
void check_output(bytes_view input, bytes_view output, file_result& r, sheet::kept_scratch& scratch) {
    sheet::compare_files(input, output, r.kept, r.cells_written, scratch);
    r.checked = true;
    r.cells_counted = true;
    r.cells_read = r.kept.cells;
}

// What a view of today's formats cannot carry of the sheet: the CSV grid
// holds values alone (a formula's stored value, or its text where it has
// none; no format, no hidden cell, no name) and leaves out the cells past
// column IV; what the workbook could not hold its writer counts (`book`):
// a formula with no equal today, or too long for one, becomes its value
// (the formula in the cell's note), a text is cut, a range name renamed, a
// cell at an address named again or past the grid left out; the JSON
// document carries everything.
void count_view_kept(const sheet::sheet& s, target_format t, sheet::kept_counts& k, const sheetdump::workbook_report& book) {
    k = sheet::kept_counts{};
    for (const sheet::cell& c : s.cells) {
        if (c.type == sheet::cell_type::blank) continue;
        ++k.cells;
        bool changed = false;
        auto count = [&](std::size_t& n) {
            ++n;
            changed = true;
        };
        const bool has_formula = c.type == sheet::cell_type::formula || c.type == sheet::cell_type::link;
        if (t == target_format::csv) {
            if (c.column >= sheetdump::csv_columns) {
                ++k.dropped;
                continue;
            }
            if (has_formula) count(c.has_value || c.text_value ? k.formula_to_number : k.formula_to_label);
            const sheet::format_kind f = sheet::effective_format(s, c).kind;
            if (f == sheet::format_kind::hidden) count(k.shown_hidden);
            else if (c.type != sheet::cell_type::label && f != sheet::format_kind::general) count(k.format_changed);
        }
        k.equal += !changed;
    }
    if (t == target_format::xlsx) {
        k.dropped = k.cells - book.cells_written;
        k.formula_to_number = book.formulas_without_equal + book.formulas_too_long;
        k.text_changed = book.cell_texts_cut;
        k.names_changed = book.names_renamed;
        k.equal = book.cells_written - book.cells_changed;
    }
    if (t == target_format::csv) k.names_dropped = s.names.size();
}

// Writes the view of the input that the target names. The outcome, with
// its message.
outcome write_view(const options& o, const job& j, bytes_view input, worker& w, file_result& r, std::string& message) {
    const sheet::sheet s = sheet::read_sheet(input);
    if (const int e = make_folder(fs::path(j.output).parent_path(), w.folders); e != 0) {
        message = "cannot write " + j.output + ": " + error_text(e);
        return outcome::failed;
    }
    // Every view is made in memory and put in place as the converters'
    // outputs are, so that --force, an existing file and a failed write
    // mean the same for every target.
    std::string& text = w.view;
    text.clear();
    sheetdump::workbook_report report;
    if (o.target == target_format::xlsx) {
        const sheetdump::chunk_sink to_text = [&](std::string_view block) { text.append(block); };
        if (!sheetdump::write_workbook(s, to_text, sheetdump::zip_packing::deflated, report, w.workbook)) {
            message = "cannot write " + j.output + ": the workbook is larger than the 4 GiB a zip's records hold";
            return outcome::failed;
        }
    } else {
        text = o.target == target_format::csv ? sheetdump::write_csv(s) : sheetdump::write_json(s, j.input);
    }
    const bytes_view bytes(reinterpret_cast<const byte*>(text.data()), text.size());
    if (const int e = write_output(j.output, bytes, o.force, w.folders); e != 0) {
        message = e == EEXIST ? "output exists (--force replaces it)" : "cannot write " + j.output + ": " + error_text(e);
        return e == EEXIST ? outcome::skipped : outcome::failed;
    }
    r.output_kept = true;
    if (o.check) {
        count_view_kept(s, o.target, r.kept, report);
        r.checked = true;
    }
    r.cells_counted = !o.report.empty() || o.check;
    r.cells_read = static_cast<std::size_t>(std::count_if(s.cells.begin(), s.cells.end(), [](const sheet::cell& c) {
        return c.type != sheet::cell_type::blank;
    }));
    r.cells_written = r.cells_read - (o.target == target_format::csv ? sheetdump::csv_cells_left_out(s) : 0);
    // What was read before a damage is shown; the damage is the message.
    if (s.damage) {
        message = "damaged at offset " + std::to_string(s.damage->offset) + ": " + s.damage->message;
        return outcome::converted_with_messages;
    }
    return r.checked && !sheet::kept_everything(r.kept) ? outcome::converted_with_changes : outcome::converted;
}

}  // namespace

void convert_job(const options& o, const job& j, worker& w, file_result& r) {
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](outcome res, std::string message) {
        r.result = res;
        r.message = std::move(message);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    r = file_result{};
    if (!j.failure.empty()) return finish(outcome::failed, j.failure);
    if (j.link && !o.follow_links) return finish(outcome::skipped, std::string(link_skipped_text));

    // Only a regular file is an input; a file met in the walk is read as
    // the file it was found to be, never through a link put there since.
    files::whole_file& in = w.input;
    files::read_rules rules;
    rules.regular_only = true;
    rules.follow_link = j.given || o.follow_links;
    rules.standard_input = false;
    files::read_whole_file(j.input, std::numeric_limits<std::size_t>::max(), rules, in);
    if (in.status != files::whole_file_status::read)
        return finish(outcome::failed,
                      "cannot read: " + error_text(in.status == files::whole_file_status::failed ? in.error : EFBIG));
    const bytes_view input = in.bytes;
    r.from = detect_format(input);
    if (r.from == sheet_format::none) return finish(outcome::failed, "not a worksheet: neither WKS, WK1, Vemra nor Pryne");

    files::file_identity out_file;
    const bool exists = files::identify_file(j.output, out_file);
    const bool same_file = exists && out_file == in.identity;
    const std::string exists_text = "output exists (--force replaces it)";
    if (already_in_target(r.from, o.target)) {
        if (o.out_dir.empty() || same_file) return finish(outcome::skipped, "already in the target format");
        if (!o.force && exists) return finish(outcome::skipped, exists_text);
        if (const int e = write_output(j.output, input, o.force, w.folders); e != 0)
            return finish(e == EEXIST ? outcome::skipped : outcome::failed,
                          e == EEXIST ? exists_text : "cannot write " + j.output + ": " + error_text(e));
        r.output_kept = true;
        if (!o.report.empty()) count_cells(input, input, r);
        return finish(outcome::copied, "already in the target format");
    }
    if (same_file) return finish(outcome::failed, "the output " + j.output + " would replace its input");
    if (!o.force && exists) return finish(outcome::skipped, exists_text);

    if (formats::is_view(o.target)) {
        std::string message;
        const outcome res = write_view(o, j, input, w, r, message);
        return finish(res, std::move(message));
    }
    const chain* ch = find_chain(r.from, o.target);
    if (!ch) return finish(outcome::failed, "no conversion from this format");
    file_conversion& c = w.buffers.conversion;
    // The names as the log entries show them: a line feed in a name starts
    // no line of a log.
    const std::string input_name = visible(j.input);
    const std::string output_name = visible(j.output);
    convert_file(*ch, input, input_name, output_name, w.buffers, c);
    r.steps = std::move(c.steps);
    r.step_count = c.step_count;
    if (c.cells_reordered) r.note = "cells reordered";
    if (c.failed) {
        append_logs(j, r, w);
        return finish(outcome::failed, c.message);
    }
    if (o.recalc && o.target != target_format::pryne) fill_recalculated_values(input, c.output);
    if (const int e = write_output(j.output, c.output, o.force, w.folders); e != 0) {
        if (e == EEXIST) return finish(outcome::skipped, exists_text);
        close_entry(r.steps[r.step_count - 1], false, output_name);
        append_logs(j, r, w);
        return finish(outcome::failed, "cannot write " + j.output + ": " + error_text(e));
    }
    r.output_kept = true;
    close_entry(r.steps[r.step_count - 1], true, output_name);
    const std::string log_failure = append_logs(j, r, w);
    if (o.check) check_output(input, c.output, r, w.kept);
    else if (!o.report.empty()) count_cells(input, c.output, r);
    if (!log_failure.empty()) return finish(outcome::failed, log_failure);
    if (!c.messages)
        return finish(r.checked && !sheet::kept_everything(r.kept) ? outcome::converted_with_changes : outcome::converted,
                      {});
    std::string message;
    for (std::size_t i = 0; i < r.step_count; ++i)
        if (r.steps[i].messages) message = std::string(core_name(r.steps[i].program)) + ": " + step_message(r.steps[i]);
    finish(outcome::converted_with_messages, std::move(message));
}

}  // namespace sheetconv
