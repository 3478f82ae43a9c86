/*
 * Checks a pseudo-random generator against steps worked out by hand, and an ordered set of
 * integers from 0 to 127 against its expected members. The two tests share no state. Each
 * generator row starts from its own seed, while the set test changes one set step by step, so its
 * later checks rest on the adds and removes before them.
 */
#include "params/Random.h"
#include "core/ValueSet.h"

#include <gtest/gtest.h>

using namespace tessivar;

namespace {

TEST(Random, StepsTheLinearCongruentialGenerator)
{
    // Worked out by hand: next = seed * 134775813 + 1 modulo 2^32, result = next * n / 2^32.
    const struct
    {
        std::uint32_t seed, n, next, result;
    } cases[] = {
        {0, 128, 1, 0},
        {1, 128, 134775814, 4},
        {5, 8, 673879066, 1},
        {9999, 128, 3298590540u, 98},
        {0xFFFFFFFFu, 128, 4160191484u, 123},
        {0xFFFFFFFFu, 2, 4160191484u, 1},
        {1234, 1, 3104595995u, 0},
    };
    for (const auto &c : cases) {
        RandomGenerator g;
        g.Seed = c.seed;
        EXPECT_EQ(g.Random(c.n), c.result) << c.seed << " " << c.n;
        // Read after the call, since the call itself moves the seed on. From seed 5 it becomes
        // 673879066, and that times 8 over 2^32 is 1.25, cut to 1.
        EXPECT_EQ(g.Seed, c.next) << c.seed;
    }
}

TEST(ValueSet, HoldsEachValueOnceInOrder)
{
    ValueSet s;
    EXPECT_TRUE(s.empty());
    // Nine adds leave six members: 9 comes twice, and -1 and 128 lie just outside the range.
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
    // Added in another order, since equality must rest on the members alone.
    for (int v : {9, 127, 64, 7})
        same.add(v);
    EXPECT_EQ(s, same);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.count(), 0);
}

} // namespace
