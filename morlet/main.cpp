// morlet INPUT OUTPUT: converts a Vemra file into a Pryne file. An absent or
// empty name means standard input or output. Prints nothing; the exit code
// is the report.
#include "morlet/run.hpp"

int main(int argc, char** argv) { return files::run_image_command_line(morlet::program, argc, argv); }
