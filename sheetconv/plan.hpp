// The plan of a run: the given paths walked (folders recursively, in name
// order), the run's shard kept, each input's output named, and two inputs
// that would write one output told apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheetconv/options.hpp"

namespace sheetconv {

// The stable share of a path: FNV-1a (64 bits) of the path relative to the
// folder it was found under, with "/" between its parts, modulo N.
std::uint64_t path_hash(std::string_view relative);
bool in_shard(std::string_view relative, unsigned k, unsigned n);

struct job {
    std::string input;     // as found: the given path, then the path below it
    std::string relative;  // below the given folder (the file's name for a given file)
    std::string output;
    bool given = false;          // named on the command line: taken as named, through a link too
    bool link = false;           // a symbolic link to a file, met in the walk
    bool duplicate = false;      // another input of the run has this output
    std::string failure;         // the input cannot be listed or read (set while planning)
};

// Walks the given paths (folders recursively, in name order), keeps the
// run's shard, and names each output. The converters' own logs are not
// inputs, nor the temporary files outputs are written to, nor anything
// under the output folder, nor the run's report when it holds a report (or
// nothing). A symbolic link to a file is a job of its own (`link`); linked
// folders are not entered.
std::vector<job> plan_jobs(const options& o);

// The input of the run that the report would replace (the same file, by
// name, link or second name), or an empty text.
std::string input_replaced_by_report(const options& o, const std::vector<job>& jobs);

}  // namespace sheetconv
