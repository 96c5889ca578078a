// tavik filename [outfilename]: converts a Lotus worksheet into a Vemra file.
#include "tavik/file_run.hpp"

int main(int argc, char** argv) { return tavik::run(argc, argv); }
