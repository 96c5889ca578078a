#include "sheetconv/batch.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/program_help.hpp"
#include "files/run_files.hpp"
#include "sheetconv/visible_text.hpp"

namespace sheetconv {

namespace {

// A line on standard error, its names shown as visible_text.hpp shows them,
// and what follows it.
void say(std::string_view line, std::string_view after = {}) {
    const std::string text = "sheetconv: " + visible(line) + "\n" + std::string(after);
    std::fputs(text.c_str(), stderr);
}

}  // namespace

int run(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, "sheetconv", help_text())) return batch_ok;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    options o;
    if (const std::string wrong = parse_arguments(args, o); !wrong.empty()) {
        say(wrong, usage_hint);
        return batch_usage_error;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<job> jobs = plan_jobs(o);
    // The report is written beside its old file and put in place at the end;
    // it is made before any file is converted, so that a name that cannot be
    // made is told first, and it may not take the place of an input.
    files::output_file report;
    if (!o.report.empty()) {
        if (const std::string input = input_replaced_by_report(o, jobs); !input.empty()) {
            say("the report " + o.report + " would replace the input " + input);
            return batch_failed;
        }
        if (!files::open_output_stream(report, o.report)) {
            say("cannot create the report " + o.report + ": " + std::strerror(errno));
            return batch_failed;
        }
    }
    const std::vector<file_result> results = run_jobs(o, jobs, ::isatty(STDERR_FILENO) ? stderr : nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = exit_code_of(results);
    if (!o.report.empty()) {
        const std::string lines = report_lines(o, jobs, results);
        const bool written = std::fwrite(lines.data(), 1, lines.size(), report.stream) == lines.size();
        if (written ? !files::keep_output(report) : (files::discard_output(report), true)) {
            say("cannot write the report " + o.report);
            code = batch_failed;
        }
    }
    const std::string summary = summary_text(o, jobs, results, seconds);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    std::fflush(stdout);
    return code;
}

}  // namespace sheetconv
