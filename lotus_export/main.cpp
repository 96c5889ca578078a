#include "lotus_export/file_run.hpp"

int main(int argc, char** argv) { return lotus_export::run_command_line(argc, argv); }
