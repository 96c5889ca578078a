#include <cstdio>
#include <string>
#include <vector>

#include "sheetdump/run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return sheetdump::run(args, stdout, stderr);
}
