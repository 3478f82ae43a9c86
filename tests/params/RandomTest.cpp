#include "params/Random.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace tessivar;

namespace {

constexpr double kDay = 46000.0; // a day in December 2025

RandomGenerator fixedAt(double clock)
{
    return RandomGenerator([clock] { return clock; });
}

TEST(Random, SeedComesFromTheTimeOfDay)
{
    const struct
    {
        double clock;
        std::uint32_t seed;
    } cases[] = {
        {kDay + 0.5, 5},                  // noon: "0.5"
        {kDay, 0},                        // midnight: "0"
        {0.537942939814815, 4815},        // the last four of 15 digits
        {0.05, 5},                        // "0.05": leading zero kept in "05"
        {0.25, 25},                       // fewer than four digits
        {kDay + 1000 / 86400000.0, 6524}, // 00:00:01: "0.0000115740767796524"
        {kDay + 1 / 86400000.0, 1658},    // 00:00:00.001: "0.0000000115760485641658"
        {std::nextafter(1.0, 0.0), 1},    // rounds up to "1", which has no separator
        {kDay + 2500 / 86400000.0, 1522}, // 00:00:02.5: "0.0000289351883111522"
        {kDay + 5000 / 86400000.0, 3467}, // 00:00:05: "0.0000578703693463467"
        {kDay + 8639 / 86400000.0, 1181}, // 00:00:08.639: "0.000099988428701181", zero dropped
    };
    for (const auto &c : cases) {
        RandomGenerator g = fixedAt(c.clock);
        g.Seed = 12345;
        g.SeedFromClock();
        EXPECT_EQ(g.Seed, c.seed) << c.clock;
    }
}

TEST(Random, StepsTheLinearCongruentialGenerator)
{
    // Worked out by hand: next = seed * 134775813 + 1 modulo 2^32, result = next * n / 2^32.
    const struct
    {
        std::uint32_t seed, n, next, result;
    } cases[] = {
        {0, 128, 1, 0},
        {1, 128, 134775814, 4},
        {5, 8, 673879066, 1}, // noon's seed
        {9999, 128, 3298590540u, 98},
        {0xFFFFFFFFu, 128, 4160191484u, 123},
        {0xFFFFFFFFu, 2, 4160191484u, 1},
        {1234, 1, 3104595995u, 0},
    };
    for (const auto &c : cases) {
        RandomGenerator g;
        g.Seed = c.seed;
        EXPECT_EQ(g.Random(c.n), c.result) << c.seed << " " << c.n;
        EXPECT_EQ(g.Seed, c.next) << c.seed;
    }
}

TEST(Random, ChooseRandomValuePicksFromTheSet)
{
    TParameterObject p("P");
    RandomGenerator noon = fixedAt(kDay + 0.5);
    EXPECT_EQ(ChooseRandomValue(noon, p), 0);
    EXPECT_EQ(noon.Seed, 5u) << "seeds also for an empty set";

    p.Values.add(42);
    EXPECT_EQ(ChooseRandomValue(noon, p), 42);

    for (int v : {0, 18, 36, 54, 72, 90, 108, 126})
        p.Values.add(v);
    p.Values.remove(42);
    // seed 5 -> position 1 of 8
    EXPECT_EQ(ChooseRandomValue(noon, p), 18);
    EXPECT_EQ(ChooseRandomValue(noon, p), 18) << "re-seeded before every pick";
}

TEST(ValueSet, HoldsEachValueOnceInOrder)
{
    ValueSet s;
    EXPECT_TRUE(s.empty());
    for (int v : {127, 0, 9, 9, 64, 8, 7, -1, 128})
        s.add(v);
    EXPECT_EQ(s.members(), (std::vector<int>{0, 7, 8, 9, 64, 127}));
    EXPECT_EQ(s.count(), 6);
    for (int k = 0; k < s.count(); ++k) {
        EXPECT_EQ(s.nth(k), s.members()[std::size_t(k)]) << k;
        EXPECT_EQ(s.rank(s.nth(k)), k) << k;
    }
    // The rank of a value not in the set is where it would go.
    for (auto [v, rank] : {std::pair{-5, 0}, {1, 1}, {8, 2}, {10, 4}, {65, 5}, {128, 6}, {300, 6}})
        EXPECT_EQ(s.rank(v), rank) << v;
    EXPECT_FALSE(s.contains(-1));
    EXPECT_FALSE(s.contains(128));
    EXPECT_FALSE(s.contains(200));

    // Neighbours across a byte edge stay apart.
    s.remove(8);
    EXPECT_TRUE(s.contains(7));
    EXPECT_TRUE(s.contains(9));
    s.remove(0);
    s.remove(500);
    EXPECT_EQ(s.members(), (std::vector<int>{7, 9, 64, 127}));
    EXPECT_EQ(s.nth(3), 127);

    ValueSet same;
    for (int v : {9, 127, 64, 7})
        same.add(v);
    EXPECT_EQ(s, same);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.count(), 0);
}

} // namespace
