// dravin INPUT OUTPUT: an absent name is standard input or output.
#include "dravin/run.hpp"

int main(int argc, char** argv) { return files::run_image_command_line(dravin::program, argc, argv); }
