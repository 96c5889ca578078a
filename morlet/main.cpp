// morlet INPUT OUTPUT: converts a Vemra file into a Pryne file. An absent or
// empty name means standard input or output. Prints nothing; the exit code
// is the report.
#include "morlet/morlet.hpp"

int main(int argc, char** argv) {
    const std::string input = argc > 1 ? argv[1] : "";
    const std::string output = argc > 2 ? argv[2] : "";
    return morlet::run_morlet(input, output);
}
