// morlet INPUT OUTPUT: converts a Vemra file into a Pryne file. An absent or
// empty name means standard input or output. Prints nothing; the exit code
// is the report.
#include "morlet/run.hpp"

int main(int argc, char** argv) { return morlet::run_command_line(argc, argv); }
