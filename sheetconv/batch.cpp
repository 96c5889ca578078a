#include "sheetconv/batch.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/program_help.hpp"

namespace sheetconv {

int run(int argc, const char* const* argv) {
    if (files::answer_help_or_version(argc, argv, "sheetconv", help_text())) return batch_ok;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    options o;
    if (const std::string wrong = parse_arguments(args, o); !wrong.empty()) {
        const std::string text = "sheetconv: " + wrong + "\n" + std::string(usage_hint);
        std::fputs(text.c_str(), stderr);
        return batch_usage_error;
    }
    std::FILE* report = nullptr;
    if (!o.report.empty()) {
        int error = 0;
        report = create_report(o.report, error);
        if (!report) {
            const std::string text = "sheetconv: cannot create the report " + o.report + ": " + error_text(error) + "\n";
            std::fputs(text.c_str(), stderr);
            return batch_failed;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<job> jobs = plan_jobs(o);
    const std::vector<file_result> results = run_jobs(o, jobs, ::isatty(STDERR_FILENO) ? stderr : nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = exit_code_of(results);
    if (report) {
        if (!finish_report(report, report_lines(o, jobs, results))) {
            const std::string text = "sheetconv: cannot write the report " + o.report + "\n";
            std::fputs(text.c_str(), stderr);
            code = batch_failed;
        }
    }
    const std::string summary = summary_text(o, jobs, results, seconds);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    std::fflush(stdout);
    return code;
}

}  // namespace sheetconv
