#include "sheetconv/file_job.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "sheet/sheet.hpp"

namespace sheetconv {

namespace {

void append_logs(const job& j, const file_result& r, worker& w) {
    for (std::size_t i = 0; i < r.step_count; ++i) {
        const std::string_view log = log_name_of(r.steps[i].program);
        if (!log.empty()) append_log_beside(j.output, log, r.steps[i].log_entry, w.folders);
    }
}

std::size_t cells_holding_something(bytes_view file) {
    const sheet::sheet s = sheet::read_sheet(file);
    return static_cast<std::size_t>(std::count_if(s.cells.begin(), s.cells.end(),
                                                  [](const sheet::cell& c) { return c.type != sheet::cell_type::blank; }));
}

void count_cells(bytes_view input, bytes_view output, file_result& r) {
    r.cells_counted = true;
    r.cells_read = cells_holding_something(input);
    r.cells_written = cells_holding_something(output);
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

    scratch& s = w.buffers;
    std::vector<byte>& input = s.input;
    file_id in_file;
    if (const int e = read_whole_file(j.input, input, in_file); e != 0)
        return finish(outcome::failed, "cannot read: " + error_text(e));
    r.from = detect_format(input);
    if (r.from == sheet_format::none) return finish(outcome::failed, "not a worksheet: neither WKS, WK1, Vemra nor Pryne");

    file_id out_file;
    const bool exists = find_file(j.output, out_file);
    const bool same_file = exists && out_file == in_file;
    const std::string exists_text = "output exists (--force replaces it)";
    if (already_in_target(r.from, o.target)) {
        if (o.out_dir.empty() || same_file) return finish(outcome::skipped, "already in the target format");
        if (!o.force && exists) return finish(outcome::skipped, exists_text);
        if (const int e = write_output_file(j.output, input, o.force, w.folders); e != 0)
            return finish(e == EEXIST ? outcome::skipped : outcome::failed,
                          e == EEXIST ? exists_text : "cannot write " + j.output + ": " + error_text(e));
        if (!o.report.empty()) count_cells(input, input, r);
        return finish(outcome::copied, "already in the target format");
    }
    if (same_file) return finish(outcome::failed, "the output " + j.output + " would replace its input");
    if (!o.force && exists) return finish(outcome::skipped, exists_text);

    const chain* ch = find_chain(r.from, o.target);
    if (!ch) return finish(outcome::failed, "no conversion from this format");
    file_conversion& c = s.conversion;
    convert_file(*ch, input, j.input, j.output, s, c);
    r.steps = std::move(c.steps);
    r.step_count = c.step_count;
    if (c.cells_reordered) r.note = "cells reordered";
    if (c.failed) {
        append_logs(j, r, w);
        return finish(outcome::failed, c.message);
    }
    if (const int e = write_output_file(j.output, c.output, o.force, w.folders); e != 0) {
        if (e == EEXIST) return finish(outcome::skipped, exists_text);
        close_entry(r.steps[r.step_count - 1], false, j.output);
        append_logs(j, r, w);
        return finish(outcome::failed, "cannot write " + j.output + ": " + error_text(e));
    }
    close_entry(r.steps[r.step_count - 1], true, j.output);
    append_logs(j, r, w);
    if (!o.report.empty()) count_cells(input, c.output, r);
    if (!c.messages) return finish(outcome::converted, {});
    std::string message;
    for (std::size_t i = 0; i < r.step_count; ++i)
        if (r.steps[i].messages) message = std::string(core_name(r.steps[i].program)) + ": " + step_message(r.steps[i]);
    finish(outcome::converted_with_messages, std::move(message));
}

}  // namespace sheetconv
