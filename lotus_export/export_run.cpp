#include "lotus_export/export_run.hpp"

#include "lotus_export/record_output.hpp"
#include "lotus_export/sheet_intake.hpp"

namespace lotus_export {

bool convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out) {
    st.input = &in;
    if (!verify_signature(st)) return false;
    const bool cells_reachable = read_sheet_header(st);
    write_fixed_records(st, out);
    if (cells_reachable) convert_cells(st, out);
    finish_worksheet(st, out);
    return true;
}

void log_end_of_export(export_state& st, bool converted, bool output_written, std::string_view output_name) {
    if (!converted) {
        log_text(st, "Not a valid Vemra 3-D spreadsheet");
        return;
    }
    if (!output_written) log_error(st, "Error writing " + std::string(output_name));
    if (!st.errors_logged) log_text(st, "No errors.");
}

bool export_in_memory(export_state& st, formats::bytes_view input, std::vector<formats::byte>& output,
                      std::string_view output_name) {
    output.clear();
    formats::byte_source source = formats::source_from_memory(input);
    formats::byte_sink sink = formats::sink_to_memory(output);
    const bool converted = convert_vemra_sheet(st, source, sink);
    log_end_of_export(st, converted, converted && formats::sink_finish(sink), output_name);
    if (!converted) output.clear();
    return converted;
}

}  // namespace lotus_export
