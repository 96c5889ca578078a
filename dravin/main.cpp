// dravin INPUT OUTPUT: an absent name is standard input or output.
#include "dravin/run.hpp"

int main(int argc, char** argv) { return dravin::run_command_line(argc, argv); }
