#include "listen/SoundSearch.h"

#include "support/SynthSearch.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>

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

// Compared random patches alternate with the search's own and stay out of it; no candidate
// of the search is drawn twice, and parameters left alone stay so.
TEST(SoundSearch, ComparedPatchesAreToldApartAndNothingIsDrawnTwice)
{
    SoundSearch search({5, 0, 4}, 7, {.firstRandom = 4, .compare = true});
    std::set<Positions> drawn;
    for (int i = 0; i < 20; ++i) {
        const SoundSearch::Candidate c = search.Next();
        EXPECT_EQ(c.kind == SoundSearch::Kind::Compared, i % 2 == 1) << i;
        EXPECT_EQ(c.positions[1], SoundSearch::kLeftAlone);
        if (c.kind != SoundSearch::Kind::Compared) {
            EXPECT_TRUE(drawn.insert(c.positions).second) << "drawn twice";
        }
        // The search's own are far, the compared ones near: the best stays the search's.
        search.Tell(c, c.kind == SoundSearch::Kind::Compared ? 1.0 : 2.0 + i);
    }
    EXPECT_EQ(search.searched(), 10);
    EXPECT_EQ(search.curve().back(), 2.0);
    EXPECT_EQ(search.randomCurve().back(), 1.0);
    EXPECT_GE(search.randomCurve().size(), 10u);
}
