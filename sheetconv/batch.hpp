// sheetconv: whole folders of worksheets converted to one target format,
// the files taken N at a time, each through the chain of conversion cores
// in memory, with each converter's log entry where the single program would
// leave it beside the output.
//
// The rooms of the batch: the command line (options.hpp), the plan of
// inputs and outputs (plan.hpp), one file's job (file_job.hpp) over the
// file system (files/run_files.hpp), the workers and the progress line
// (pool.hpp), what the run tells at its end (report.hpp), and names as the
// terminal and the logs are shown them (visible_text.hpp).
#pragma once

#include "sheetconv/conversions.hpp"
#include "sheetconv/file_job.hpp"
#include "sheetconv/options.hpp"
#include "sheetconv/plan.hpp"
#include "sheetconv/pool.hpp"
#include "sheetconv/report.hpp"

namespace sheetconv {

// The program: --help and --version alone, else the batch. The exit code.
int run(int argc, const char* const* argv);

}  // namespace sheetconv
