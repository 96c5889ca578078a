// dravin INPUT OUTPUT: an absent name is standard input or output.
#include <string>

#include "dravin/dravin.hpp"

int main(int argc, char** argv) {
    std::string input = argc > 1 ? argv[1] : "";
    std::string output = argc > 2 ? argv[2] : "";
    return dravin::run_dravin(input, output);
}
