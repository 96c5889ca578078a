// Shared by the fuzz targets: how a fault found by a check stops the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_checks {

// Prints the fault and aborts, which libFuzzer records as a crash with the input.
inline void require_clean(const std::string& fault, const char* what) {
    if (fault.empty()) return;
    std::fprintf(stderr, "\n==== invariant violated (%s): %s\n", what, fault.c_str());
    std::abort();
}

}  // namespace fuzz_checks
