// dravin INPUT OUTPUT: an absent name is standard input or output.
#include "dravin/dravin.hpp"

int main(int argc, char** argv) { return dravin::run_command_line(argc, argv); }
