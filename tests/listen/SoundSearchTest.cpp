#include "listen/SoundSearch.h"

#include "support/SynthSearch.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// The best of count purely random patches, heard through audition.
double bestOfRandom(const std::vector<int> &counts, const AuditionFunction &audition, int count,
                    std::uint32_t seed)
{
    SoundSearch random(counts, seed, {.firstRandom = count});
    RunSearch(random, audition, count);
    return random.curve().back();
}

} // namespace

// Against the test instrument, targets made from hidden patches: after 200 auditions the
// search lands within a tenth of the distance the best of 200 random patches reaches, on the
// values the sound follows.
TEST(SoundSearch, FindsAHiddenPatchFarBetterThanRandomPatches)
{
    std::mt19937 random(33);
    for (int target = 0; target < 3; ++target) {
        const Positions hidden = SynthSearch::Hidden(random);
        SCOPED_TRACE(::testing::PrintToString(hidden));
        const AuditionFunction audition = SynthSearch::Against(SynthSearch::Heard(hidden));
        SoundSearch search(SynthSearch::Counts(), random());
        RunSearch(search, audition, 200);
        const double randomBest = bestOfRandom(SynthSearch::Counts(), audition, 200, random());
        const SoundSearch::Scored &best = search.best().front();
        EXPECT_LE(best.distance, randomBest / 10) << "random patches reach " << randomBest;
        EXPECT_EQ(search.curve().size(), 200u);
        EXPECT_DOUBLE_EQ(search.curve().back(), best.distance);
        for (int i = 0; i < SynthSearch::kFollowed; ++i)
            EXPECT_LE(std::abs(best.positions[std::size_t(i)] - hidden[std::size_t(i)]), 3)
                << "controller " << int(SynthSearch::kControllers[std::size_t(i)]);
    }
}
