// The workers of a run: the jobs taken N at a time in an order that keeps
// the workers in different folders, and the progress line on a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "sheetconv/file_job.hpp"

namespace sheetconv {

// The order the workers take the jobs in: the folders in turn, so that
// workers running together mostly write into different folders (the file
// system makes the writers of one folder wait for each other).
std::vector<std::size_t> work_order(const std::vector<job>& jobs);

// Every job, `jobs` at a time; the progress line goes to `progress` when it
// is not null.
std::vector<file_result> run_jobs(const options& o, const std::vector<job>& jobs, std::FILE* progress);

}  // namespace sheetconv
