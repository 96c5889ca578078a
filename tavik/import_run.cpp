#include "tavik/import_run.hpp"

#include "formats/cell_names.hpp"
#include "formats/chains.hpp"
#include "formats/lotus_records.hpp"
#include "formats/run_texts.hpp"
#include "tavik/record_intake.hpp"
#include "tavik/sheet_output.hpp"

namespace tavik {

void fatal_error(conversion& c, std::string_view what) {
    c.log += what;
    c.log += " . . . Fatal Error";
    throw fatal_error_exit{};
}

namespace {

void log_read_error(conversion& c) {
    c.log += "Error reading ";
    c.log += c.input_name;
}

}  // namespace

void read_failed(conversion& c) {
    log_read_error(c);
    throw read_error_exit{};
}

void overflow(conversion& c, std::string_view name) {
    c.log += "Overflow in ";
    fatal_error(c, name);
}

void log_cell_name(conversion& c) {
    if (c.column <= 255)
        formats::append_column_letters(c.log, c.column);
    else
        c.log += '?';
    c.log += std::to_string(static_cast<unsigned long>(c.row) + 1);
    c.log += '\n';
}

outcome convert_stream(conversion& c, formats::byte_source& in, formats::byte_sink& out) {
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
    if (got < bof.size() && in.read_error) {
        c.delete_output = true;
        log_read_error(c);
        return outcome::read_failed;
    }
    if (!formats::lotus::bof_accepted(formats::bytes_view(bof.data(), got))) {
        c.log += "Not a valid Lotus file";
        return outcome::not_lotus;
    }
    if (!save_defaults(c)) {
        c.log += "Not enough memory for conversion";
        return outcome::no_memory;
    }
    outcome result = outcome::converted;
    try {
        read_records(c);
        finish_file(c);
    } catch (const fatal_error_exit&) {
        c.delete_output = true;
        result = outcome::fatal;
    } catch (const read_error_exit&) {
        c.delete_output = true;
        result = outcome::read_failed;
    }
    restore_defaults(c);
    return result;
}

void log_end_of_run(conversion& c, bool output_written) {
    if (!output_written) {
        c.errors_logged = true;
        c.log += "Error writing ";
        c.log += c.output_name;
    }
    if (!c.errors_logged) c.log += "No errors.";
}

outcome convert_in_memory(conversion& c, formats::bytes_view input, std::vector<formats::byte>& output) {
    output.clear();
    formats::byte_source in = formats::source_from_memory(input);
    formats::byte_sink out = formats::sink_to_memory(output);
    const outcome o = convert_stream(c, in, out);
    if (o == outcome::converted)
        log_end_of_run(c, formats::sink_finish(out));
    else
        output.clear();
    return o;
}

std::string derive_output_name(std::string_view input_name) {
    return formats::derive_output_name(input_name, formats::extension_of(formats::target_format::vemra));
}

}  // namespace tavik
