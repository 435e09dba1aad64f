// exit_with CODE [TEXT]: writes TEXT and a line end to standard output when
// given, and ends with CODE. A program of the wine-run.sh tests.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    if (argc > 2)
        std::printf("%s\n", argv[2]);
    return std::atoi(argv[1]);
}
