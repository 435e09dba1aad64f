// Writes the argument list that it reads of itself to the file named by its
// first argument, a NUL after each.
#include "launcher/globals/ProcessInfo.h"

#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::ofstream out(argv[1], std::ios::binary);
    for (const auto& argument : launcher::platform::processArguments())
        out << argument << '\0';
    return out ? 0 : 1;
}
