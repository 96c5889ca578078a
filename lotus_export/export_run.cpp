#include "lotus_export/export_run.hpp"

#include "formats/run_texts.hpp"
#include "formats/stream_in_memory.hpp"
#include "lotus_export/record_output.hpp"
#include "lotus_export/sheet_intake.hpp"

namespace lotus_export {

formats::run_reason convert_vemra_sheet(export_state& st, formats::byte_source& in, formats::byte_sink& out) {
    st.input = &in;
    if (!verify_signature(st)) {
        log_message(st, message::not_vemra);
        return st.input_failed ? formats::run_reason::read_failed : formats::run_reason::not_its_format;
    }
    const bool cells_reachable = read_sheet_header(st);
    write_fixed_records(st, out);
    if (cells_reachable) convert_cells(st, out);
    finish_worksheet(st, out);
    return st.input_failed ? formats::run_reason::read_failed : formats::run_reason::converted;
}

void log_end_of_export(export_state& st, bool output_written) {
    formats::close_entry(st.log, st.errors_logged, output_written, st.output_name);
}

formats::run_reason export_in_memory(export_state& st, formats::bytes_view input, std::vector<formats::byte>& output) {
    return formats::stream_in_memory(st, input, output, convert_vemra_sheet);
}

}  // namespace lotus_export
