// sheetconv: whole folders of worksheets converted to one target format,
// the files taken N at a time, each through the chain of conversion cores
// in memory, with each converter's log entry where the single program would
// leave it beside the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "sheetconv/conversions.hpp"

namespace sheetconv {

// Exit codes of the batch.
enum batch_exit : int {
    batch_ok = 0,            // every file converted (or was skipped)
    batch_messages = 1,      // some were converted with messages in their logs
    batch_failed = 2,        // some failed
    batch_usage_error = 64,  // the command line is wrong
};

struct options {
    target_format target = target_format::vemra;
    bool target_given = false;
    std::string out_dir;   // empty: each output beside its input
    unsigned jobs = 0;     // 0: the number of processors
    bool fail_fast = false;
    bool force = false;
    std::string report;    // JSON lines, one per file, when set
    unsigned shard = 0;    // K of --shard K/N, 1-based; 0 when not sharded
    unsigned shards = 0;   // N
    std::vector<std::string> paths;
};

// Reads the command line (without the program's name) into `o`. Returns an
// empty text, or what is wrong with it.
std::string parse_arguments(const std::vector<std::string_view>& args, options& o);

// The stable share of a path: FNV-1a (64 bits) of the path relative to the
// folder it was found under, with "/" between its parts, modulo N.
std::uint64_t path_hash(std::string_view relative);
bool in_shard(std::string_view relative, unsigned k, unsigned n);

// What became of one file.
enum class outcome : std::uint8_t { converted, converted_with_messages, copied, skipped, failed };

struct job {
    std::string input;     // as found: the given path, then the path below it
    std::string relative;  // below the given folder (the file's name for a given file)
    std::string output;
    bool duplicate = false;      // another input of the run has this output
    std::string failure;         // the input cannot be listed or read (set while planning)
};

struct file_result {
    sheet_format from = sheet_format::none;
    outcome result = outcome::failed;
    std::string message;  // why it failed or was skipped; the last message of a log
    std::string note;     // "cells reordered"
    std::array<step_report, 2> steps{};
    std::size_t step_count = 0;
    double seconds = 0;
    // With --report: the cells that hold something (blanks aside) in the
    // input and in the output, as the sheet reader finds them.
    bool cells_counted = false;
    std::size_t cells_read = 0;
    std::size_t cells_written = 0;
};

// What one worker keeps from file to file: the cores' buffers and the
// output folders it has made already.
struct worker {
    scratch buffers;
    std::unordered_set<std::string> folders;
};

// Walks the given paths (folders recursively, in name order), keeps the
// run's shard, and names each output. The converters' own logs are not
// inputs, nor is anything under the output folder.
std::vector<job> plan_jobs(const options& o);

// Converts one file: reads it, tells its format, converts or copies or
// skips it, writes the output (a temporary file renamed into place) and
// appends the log entries.
void convert_job(const options& o, const job& j, worker& w, file_result& r);

// The order the workers take the jobs in: the folders in turn, so that
// workers running together mostly write into different folders (the file
// system makes the writers of one folder wait for each other).
std::vector<std::size_t> work_order(const std::vector<job>& jobs);

// Every job, `jobs` at a time; the progress line goes to `progress` when it
// is not null.
std::vector<file_result> run_jobs(const options& o, const std::vector<job>& jobs, std::FILE* progress);

// The table of outcomes by input format, then every failed file with its message.
std::string summary_text(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results,
                         double seconds);

// One JSON object per file, each on its own line.
std::string report_lines(const options& o, const std::vector<job>& jobs, const std::vector<file_result>& results);

int exit_code_of(const std::vector<file_result>& results);

// The program: --help and --version alone, else the batch. The exit code.
int run(int argc, const char* const* argv);

}  // namespace sheetconv
