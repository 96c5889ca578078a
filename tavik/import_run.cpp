/*
 * Runs one conversion from a byte source to a byte sink and turns its outcome into a run reason.
 * Messages go through one function that appends them to the log and notes whether they count as
 * errors. A fatal one is logged and then thrown as conversion_exit, which convert_stream catches,
 * so code deep in the record loop needs no error returns.
 */
#include "tavik/import_run.hpp"

#include "formats/cell_names.hpp"
#include "formats/chains.hpp"
#include "formats/lotus_records.hpp"
#include "formats/run_texts.hpp"
#include "formats/stream_in_memory.hpp"
#include "tavik/record_intake.hpp"
#include "tavik/sheet_output.hpp"

namespace tavik {

void log_message(conversion& c, message m) {
    const message_info& info = info_of(m);
    const std::size_t start = c.log.size();
    c.log += info.text;
    switch (info.end) {
        case message_end::nothing: break;
        case message_end::input_name: c.log += c.input_name; break;
        case message_end::output_name: c.log += c.output_name; break;
        // The row is held 0-based: row 0 is logged as 1, row 65535 as 65536.
        case message_end::cell: formats::append_logged_cell_name(c.log, c.column, c.row + 1ul); break;
        case message_end::fatal: c.log += fatal_error_text; break;
    }
    // One line each: a cell's line feed is not part of it.
    const std::size_t end = info.end == message_end::cell ? c.log.size() - 1 : c.log.size();
    c.last_message.assign(c.log, start, end - start);
    if (info.ends_run == formats::run_reason::converted) c.errors_logged = true;
}

void fatal_error(conversion& c, message m) {
    log_message(c, m);
    throw conversion_exit{info_of(m).ends_run};
}

void read_failed(conversion& c) { fatal_error(c, message::error_reading); }

formats::run_reason convert_stream(conversion& c, formats::byte_source& in, formats::byte_sink& out) {
    // State left by an earlier conversion is reset here; c.log is not, so messages follow what it
    // already holds.
    c.in = &in;
    c.out = &out;
    c.errors_logged = false;
    c.delete_output = false;
    c.header_written = false;
    c.cell_list_position = 0;
    c.total_cell_bytes = 0;
    c.last_row = 0;
    c.last_column = 0;

    std::array<byte, 6> bof{};
    const std::size_t got = formats::source_read(in, bof);
    // A short read alone is no failure: an input of 3 bytes goes on to the test below with got =
    // 3.
    if (got < bof.size() && in.read_error) {
        c.delete_output = true;
        log_message(c, message::error_reading);
        return formats::run_reason::read_failed;
    }
    if (!formats::lotus::bof_accepted(formats::bytes_view(bof.data(), got))) {
        log_message(c, message::not_lotus);
        return formats::run_reason::not_its_format;
    }
    // The record loop overwrites c.store, so the save comes first; the returns above have nothing
    // to restore.
    if (!save_defaults(c)) {
        log_message(c, message::no_memory);
        return formats::run_reason::no_memory;
    }
    formats::run_reason result = formats::run_reason::converted;
    try {
        read_records(c);
        finish_file(c);
    } catch (const conversion_exit& e) {
        // No return here: control must still reach restore_defaults.
        c.delete_output = true;
        result = e.reason;
    }
    restore_defaults(c);
    return result;
}

void log_end_of_run(conversion& c, bool output_written) {
    // Needs errors_logged from the finished run, so call this before convert_stream resets it.
    formats::close_entry(c.log, c.errors_logged, output_written, c.output_name);
}

formats::run_reason convert_in_memory(conversion& c, formats::bytes_view input, std::vector<formats::byte>& output) {
    return formats::stream_in_memory(c, input, output, convert_stream);
}

std::string derive_output_name(std::string_view input_name) {
    return formats::derive_output_name(input_name, formats::extension_of(formats::target_format::vemra));
}

}  // namespace tavik
