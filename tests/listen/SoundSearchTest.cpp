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

// Every candidate puts each parameter searched on one of its allowed values, from the first to
// the last, and leaves the others alone, however far the distances told push the variations.
TEST(SoundSearch, CandidatesStayWithinTheAllowedValues)
{
    const std::vector<int> counts = {2, 3, 0, 128, 1};
    std::mt19937 distances(3);
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SoundSearch search(counts, seed, {.firstRandom = 4, .stall = 8});
        std::vector<bool> reachedEnd(counts.size(), false);
        for (int i = 0; i < 400; ++i) {
            const SoundSearch::Candidate candidate = search.Next();
            ASSERT_EQ(candidate.positions.size(), counts.size());
            for (std::size_t p = 0; p < counts.size(); ++p) {
                if (counts[p] == 0) {
                    ASSERT_EQ(candidate.positions[p], SoundSearch::kLeftAlone) << p;
                    continue;
                }
                ASSERT_GE(candidate.positions[p], 0) << p;
                ASSERT_LT(candidate.positions[p], counts[p]) << p;
                reachedEnd[p] = reachedEnd[p] || candidate.positions[p] == counts[p] - 1;
            }
            search.Tell(candidate, std::uniform_real_distribution<double>(0, 10)(distances));
        }
        EXPECT_TRUE(reachedEnd[0] && reachedEnd[1] && reachedEnd[3]) << "the last values too";
    }
}

// A cross takes each parameter from one parent or the other: with two parents that differ
// everywhere, its children hold values of both.
TEST(SoundSearch, ACrossTakesFromBothParents)
{
    const std::vector<int> counts(24, 128);
    SoundSearch search(
        counts, 5, {.firstRandom = 2, .stall = 1000, .keep = 2, .freshShare = 0, .crossShare = 1});
    const SoundSearch::Candidate a = search.Next(), b = search.Next();
    search.Tell(a, 1);
    search.Tell(b, 2);
    int crosses = 0, fromBoth = 0;
    for (int i = 0; i < 40; ++i) {
        const SoundSearch::Candidate child = search.Next();
        search.Tell(child, 100); // never better: the parents stay
        if (child.kind != SoundSearch::Kind::Crossed)
            continue;
        ++crosses;
        int likeA = 0, likeB = 0;
        for (std::size_t p = 0; p < counts.size(); ++p)
            if (a.positions[p] != b.positions[p]) {
                likeA += child.positions[p] == a.positions[p];
                likeB += child.positions[p] == b.positions[p];
            }
        fromBoth += likeA >= 4 && likeB >= 4;
    }
    ASSERT_GT(crosses, 30);
    EXPECT_EQ(fromBoth, crosses) << "a child took nearly everything from one parent";
}

// A sound given to start from (what the instrument holds) is heard first, told apart, and
// varied as any good candidate: a search started next to the target stays near it.
TEST(SoundSearch, AGivenSoundIsHeardFirstAndVariedFromThere)
{
    const std::vector<int> counts = {128, 128, 128};
    const Positions target = {90, 20, 64};
    const auto distance = [&](const Positions &p) {
        double d = 0;
        for (std::size_t i = 0; i < p.size(); ++i)
            d += std::abs(p[i] - target[i]);
        return d;
    };
    SoundSearch search(counts, 7, {.firstRandom = 4});
    search.StartFrom({88, 22, 64});
    const SoundSearch::Candidate first = search.Next();
    EXPECT_EQ(first.kind, SoundSearch::Kind::Given);
    EXPECT_EQ(first.positions, (Positions{88, 22, 64}));
    search.Tell(first, distance(first.positions));
    EXPECT_TRUE(search.randomCurve().empty()) << "a given sound is no random patch";
    for (int i = 0; i < 60; ++i) {
        const SoundSearch::Candidate c = search.Next();
        EXPECT_NE(c.positions, first.positions) << "heard twice";
        search.Tell(c, distance(c.positions));
    }
    EXPECT_LE(search.best().front().distance, 4) << "it never came closer than where it started";
}
