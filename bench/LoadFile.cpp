// Loads a parameter file the given number of times and prints the mean time per load in
// milliseconds; bench/compare_load.sh sets it beside another INI reader.
#include "params/Parameters.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE TIMES\n", argv[0]);
        return 2;
    }
    const int times = std::atoi(argv[2]);
    tessivar::ParameterSet set;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
        set.LoadParameterFile(argv[1]);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count() / times);
    return set.parameterList().empty() ? 1 : 0;
}
