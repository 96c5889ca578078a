// One run of sheetdump: the arguments in, the output on standard output (or
// the workbook), the damage on standard error, the exit code back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sheetdump {

constexpr int exit_whole = 0;
constexpr int exit_damage = 1;
constexpr int exit_usage = 2;  // and a file of none of the three formats

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace sheetdump
