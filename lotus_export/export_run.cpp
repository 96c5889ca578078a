#include "lotus_export/export_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lotus_export/program_texts.hpp"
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

std::string derive_output_name(std::string_view input_name, std::string_view extension) {
    std::string name(input_name.substr(0, input_name.find('.')));
    name.append(extension);
    return name;
}

std::string run_export(std::string_view input_name, std::string_view output_name, std::string_view extension) {
    export_state st;
    st.log.push_back('\n');
    st.log.append(input_name);
    st.log.append(":\n");
    const std::string input(input_name);
    const std::string output = output_name.empty() ? derive_output_name(input_name, extension)
                                                   : std::string(output_name);

    std::FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) {
        log_error(st, "Cannot open " + input);
        return st.log;
    }
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) {
        log_error(st, "Error creating " + output);
        std::fclose(in);
        return st.log;
    }
    formats::byte_source source = formats::source_from_file(in);
    formats::byte_sink sink = formats::sink_to_file(out);
    const bool converted = convert_vemra_sheet(st, source, sink);
    const bool written = formats::sink_finish(sink);
    const bool closed = std::fclose(out) == 0;
    std::fclose(in);
    if (!converted) {
        log_text(st, "Not a valid Vemra 3-D spreadsheet");
        return st.log;
    }
    if (!written || !closed) log_error(st, "Error writing " + output);
    if (!st.errors_logged) log_text(st, "No errors.");
    return st.log;
}

void append_log_entry(const std::string& log_name, std::string_view entry) {
    std::string dos;
    dos.reserve(entry.size() + entry.size() / 8);
    for (char c : entry) {
        if (c == '\n') dos.push_back('\r');
        dos.push_back(c);
    }
    const int fd = ::open(log_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < dos.size()) {
        const ssize_t n = ::write(fd, dos.data() + done, dos.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void export_worksheet(std::string_view input_name, std::string_view output_name) {
    const std::string entry = run_export(input_name, output_name, this_program.extension);
    append_log_entry(std::string(this_program.log_name), entry);
}

int run_command_line(int argc, const char* const* argv) {
    if (argc == 2) {
        export_worksheet(argv[1], {});
    } else if (argc == 3) {
        export_worksheet(argv[1], argv[2]);
    } else {
        std::fwrite(this_program.usage_line.data(), 1, this_program.usage_line.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace lotus_export
