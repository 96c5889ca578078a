// sheetconv run with its standard error on a terminal, as a user sees it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sheet_tree {

// Runs sheetconv in `cwd` with its standard error on a terminal (standard
// output to /dev/null) and returns what the terminal showed.
std::string on_a_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd, int& exit_code);

}  // namespace sheet_tree
