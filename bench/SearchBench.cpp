// How close a search for a sound gets, against as many random patches: the best distance
// after each number of auditions, averaged over targets made from hidden random patches of
// the test instrument, heard in-process.

#include "support/SynthSearch.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace tessivar;
using namespace tessivar::testing;

int main(int argc, char **argv)
{
    const int targets = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int kAuditions = 200;
    const int marks[] = {10, 25, 50, 100, 150, 200};
    std::vector<double> search(std::size(marks)), random(std::size(marks));
    int withinATenth = 0;
    std::mt19937 draw(2026);
    for (int t = 0; t < targets; ++t) {
        const AuditionFunction audition =
            SynthSearch::Against(SynthSearch::Heard(SynthSearch::Hidden(draw)));
        SoundSearch searching(SynthSearch::Counts(), draw());
        RunSearch(searching, audition, kAuditions);
        SoundSearch randomly(SynthSearch::Counts(), draw(), {.firstRandom = kAuditions});
        RunSearch(randomly, audition, kAuditions);
        for (std::size_t m = 0; m < std::size(marks); ++m) {
            search[m] += searching.curve()[std::size_t(marks[m] - 1)] / targets;
            random[m] += randomly.curve()[std::size_t(marks[m] - 1)] / targets;
        }
        withinATenth += searching.curve().back() <= randomly.curve().back() / 10;
    }
    std::printf("best distance (dB + LU / 4), mean of %d targets\n", targets);
    std::printf("%10s %10s %10s %8s\n", "auditions", "search", "random", "ratio");
    for (std::size_t m = 0; m < std::size(marks); ++m)
        std::printf("%10d %10.3f %10.3f %8.3f\n", marks[m], search[m], random[m],
                    random[m] > 0 ? search[m] / random[m] : 0.0);
    std::printf("targets where the search ends within a tenth of random's best: %d of %d\n",
                withinATenth, targets);
}
