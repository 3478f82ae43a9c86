#include "params/Random.h"
#include "params/DefaultIni.h"
#include "support/TempDir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

using namespace tessivar;
using tessivar::testing::TempDir;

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
    };
    for (const auto &c : cases) {
        RandomGenerator g = fixedAt(c.clock);
        g.Seed = 12345;
        g.SeedFromClock();
        EXPECT_EQ(g.Seed, c.seed) << c.clock;
    }
}

TEST(Random, EveryDecimalSeedInTheFirstSecondsAfterMidnight)
{
    for (int ms = 1; ms < 8640; ms += 7) {
        RandomGenerator g = fixedAt(kDay + ms / 86400000.0);
        g.SeedFromClock();
        EXPECT_LE(g.Seed, 9999u) << ms;
    }
}

TEST(Random, StepsTheLinearCongruentialGenerator)
{
    for (std::uint32_t s : {0u, 1u, 5u, 9999u, 0xFFFFFFFFu}) {
        for (std::uint32_t n : {1u, 2u, 8u, 128u}) {
            RandomGenerator g;
            g.Seed = s;
            const std::uint32_t next = s * 134775813u + 1u;
            EXPECT_EQ(g.Random(n), (std::uint64_t(next) * n) >> 32) << s << " " << n;
            EXPECT_EQ(g.Seed, next);
        }
    }
    RandomGenerator g;
    g.Seed = 5; // noon: the next seed is 673879066, so 8 values give position 1
    EXPECT_EQ(g.Random(8), 1u);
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

TEST(Random, OnePassGivesIndependentValues)
{
    TempDir dir;
    const std::string path = dir.file("d.ini");
    WriteDefaultIniFile(path);
    ParameterSet set;
    set.LoadParameterFile(path);

    RandomGenerator g = fixedAt(kDay + 0.5);
    const std::vector<std::uint8_t> values = RandomizeValues(g, set.parameterList());
    ASSERT_EQ(values.size(), set.parameterList().size());

    RandomGenerator replay;
    replay.Seed = 5;
    std::set<int> fullRange;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TParameterObject &p = *set.parameterList()[i].second;
        if (p.Values.empty()) {
            EXPECT_EQ(values[i], 0) << p.Name;
            continue;
        }
        const auto position = replay.Random(static_cast<std::uint32_t>(p.Values.count()));
        EXPECT_EQ(values[i], p.Values.nth(static_cast<int>(position))) << p.Name;
        if (p.Values.count() == 128)
            fullRange.insert(values[i]);
    }
    EXPECT_GE(fullRange.size(), 20u) << "26 full-range parameters should rarely collide";
}

TEST(ValueSet, KeepsSixteenBytesOfMembers)
{
    ValueSet s;
    EXPECT_TRUE(s.empty());
    for (int v : {127, 0, 9, 9, 64, -1, 128})
        s.add(v);
    EXPECT_EQ(s.members(), (std::vector<int>{0, 9, 64, 127}));
    EXPECT_EQ(s.count(), 4);
    EXPECT_EQ(s.nth(0), 0);
    EXPECT_EQ(s.nth(3), 127);
    EXPECT_EQ(s.bytes()[1], 0x02); // 9 is bit 1 of byte 1
    EXPECT_EQ(s.bytes()[15], 0x80);
    s.remove(0);
    EXPECT_FALSE(s.contains(0));
    EXPECT_FALSE(s.contains(200));
}

} // namespace
