// sheetconv --to FORMAT [options] PATH...: converts whole folders of worksheets.
#include "sheetconv/batch.hpp"

int main(int argc, char** argv) { return sheetconv::run(argc, argv); }
