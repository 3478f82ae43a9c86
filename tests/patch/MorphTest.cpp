#include "patch/Morph.h"

#include "PatchRig.h"

#include <gtest/gtest.h>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// A Range, a List, a narrow Range, a 14-bit pair and an NRPN, and one the morph never sends.
const char *const kMorphMap = "[Filter: Cutoff]\nController=74\n"
                              "[Osc: Wave]\nType=List\nController=70\nValue0=0\nValue1=40\n"
                              "Value2=80\nValue3=120\n"
                              "[Osc: Octave]\nController=71\nRangeMin=60\nRangeMax=68\n"
                              "[Pitch]\nController=16\nControllerLSB=48\n"
                              "[Detune]\nNRPN=1234\n"
                              "[Locked]\nController=20\n";

std::vector<std::uint32_t> wire(const Patch &patch)
{
    std::vector<std::uint32_t> words;
    for (const auto &group : WireGroups(patch, 0))
        for (const WireMessage &m : group)
            words.push_back(m.word);
    return words;
}

bool isLocked(const std::string &name)
{
    return name == "Locked";
}

// The ends are A and B to the byte; between them each value is allowed and moves one way,
// Lists switch at the middle, and the locked parameter never goes out.
TEST(MorphPatch, EndsAreTheTwoPatchesAndEachValueMovesOneWay)
{
    const Map map(kMorphMap);
    const ParameterList &list = map.list();
    const Patch a = RandomPatch(list, 11, isLocked), b = RandomPatch(list, 12, isLocked);
    const ParameterValues va = ValuesOf(a, list), vb = ValuesOf(b, list);
    EXPECT_EQ(wire(MorphPatch(list, va, vb, 0, isLocked)), wire(a));
    EXPECT_EQ(wire(MorphPatch(list, va, vb, 100, isLocked)), wire(b));

    ParameterValues before = va;
    for (int position = 0; position <= 100; ++position) {
        const ParameterValues now = ValuesOf(MorphPatch(list, va, vb, position, isLocked), list);
        std::size_t i = 0;
        for (const auto &[name, parameter] : list) {
            SCOPED_TRACE(name + " at " + std::to_string(position) + " %");
            if (name == "Locked") {
                EXPECT_FALSE(now[i]);
            } else {
                ASSERT_TRUE(now[i]);
                EXPECT_EQ(parameter->ValueAt(NearestPosition(*parameter, *now[i])), *now[i])
                    << "not an allowed value";
                EXPECT_GE((*now[i] - *before[i]) * (*vb[i] - *va[i]), 0) << "moved back";
                if (name == "Osc: Wave") {
                    EXPECT_EQ(now[i], position < 50 ? va[i] : vb[i]);
                }
            }
            before[i] = now[i];
            ++i;
        }
    }
}

// A patch kept under another map holds values this map does not allow: the ends are still the
// patches as they were, and every position between sends allowed values only.
TEST(MorphPatch, BetweenTheEndsOnlyAllowedValuesGoOut)
{
    const Map map("[Osc: Wave]\nType=List\nController=70\nValue0=0\nValue1=40\nValue2=80\n"
                  "[Osc: Octave]\nController=71\nRangeMin=60\nRangeMax=68\n");
    const ParameterList &list = map.list();
    const ParameterValues a{0, 60}, b{50, 100}; // b: neither is allowed here
    EXPECT_EQ(ValuesOf(MorphPatch(list, a, b, 100), list), b);
    EXPECT_EQ(ValuesOf(MorphPatch(list, a, b, 0), list), a);
    for (const int position : {1, 49, 50, 70, 99}) {
        SCOPED_TRACE(position);
        const ParameterValues now = ValuesOf(MorphPatch(list, a, b, position), list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TParameterObject &parameter = *list[i].second;
            ASSERT_TRUE(now[i]);
            EXPECT_EQ(parameter.ValueAt(NearestPosition(parameter, *now[i])), *now[i])
                << list[i].first << " sent " << *now[i];
        }
    }
    EXPECT_EQ(ValuesOf(MorphPatch(list, a, b, 99), list), (ParameterValues{40, 68}));
}

TEST(MorphPatch, AParameterOnlyOnePatchHoldsKeepsItsValue)
{
    const Map map("[A]\nController=1\n[B]\nController=2\n[Neither]\nController=3\n");
    const ParameterValues a{10, std::nullopt, std::nullopt}, b{std::nullopt, 90, std::nullopt};
    for (const int position : {0, 30, 70, 100})
        EXPECT_EQ(ValuesOf(MorphPatch(map.list(), a, b, position), map.list()),
                  (ParameterValues{10, 90, std::nullopt}))
            << position;
}

// Only what changed since the position before goes out; the positions stay out of the
// history until one is entered.
TEST(PatchSession, AMorphSendsOnlyWhatChanged)
{
    const Map map(kMorphMap);
    const ParameterList &list = map.list();
    Rig rig;
    rig.session.locks().UseFile("map.ini");
    rig.session.locks().SetLocked("Locked", true);
    const ParameterValues a = ValuesOf(RandomPatch(list, 21), list);
    const ParameterValues b = ValuesOf(RandomPatch(list, 22), list);

    EXPECT_EQ(rig.session.SendMorph({rig.port, 0, list}, a, b, 0), list.size() - 1 + 1)
        << "every unlocked value and the RPN null";
    EXPECT_EQ(rig.session.SendMorph({rig.port, 0, list}, a, b, 0), 0u);
    for (int position = 1; position <= 100; ++position) {
        const ParameterValues before = HeldValues(rig.session.currentValues(), 0, list);
        rig.clear();
        const std::size_t sent = rig.session.SendMorph({rig.port, 0, list}, a, b, position);
        const ParameterValues now = HeldValues(rig.session.currentValues(), 0, list);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            changed += now[i] != before[i];
        const std::size_t nrpnChanged = now[4] != before[4];
        EXPECT_EQ(sent, changed + nrpnChanged) << position << " %";
    }
    for (const std::uint32_t word : rig.service.words())
        EXPECT_NE(word & 0xFF00, 20u << 8) << "the locked controller went out";
    EXPECT_EQ(HeldValues(rig.session.currentValues(), 0, list)[0], b[0]);
    EXPECT_TRUE(rig.session.history().empty());

    rig.session.EnterInHistory(MorphPatch(list, a, b, 100));
    ASSERT_EQ(rig.session.history().size(), 1u);
    EXPECT_EQ(rig.session.history().Current().origin, PatchOrigin::Morph);
}

// Under output spacing a slider dragged end to end leaves the synthesizer at B, whatever was
// still waiting or went out unseen as each position came.
TEST(PacedPatches, MorphPositionsCoalesceAndTheNewestWins)
{
    const Map map(kMorphMap);
    const ParameterList &list = map.list();
    PacedRig rig(std::chrono::milliseconds(1));
    const ParameterValues a = ValuesOf(RandomPatch(list, 31), list);
    const ParameterValues b = ValuesOf(RandomPatch(list, 32), list);
    for (int position = 0; position <= 100; ++position) {
        rig.session.SendMorph({rig.port, 0, list}, a, b, position);
        rig.session.Poll(rig.port);
    }
    rig.settle();
    EXPECT_EQ(HeldValues(rig.session.currentValues(), 0, list), b);
    // Back towards A, each position partly out before the next, none of it seen yet.
    for (int position = 90; position >= 0; position -= 10) {
        const std::size_t before = rig.sent().size();
        if (rig.session.SendMorph({rig.port, 0, list}, a, b, position) == 0)
            continue;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (rig.sent().size() == before && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_GT(rig.sent().size(), before) << "nothing went out at " << position << " %";
    }
    rig.session.SendMorph({rig.port, 0, list}, a, b, 100);
    rig.settle();
    EXPECT_EQ(HeldValues(rig.session.currentValues(), 0, list), b);
    EXPECT_TRUE(rig.session.history().empty());
}

// Each value of a child is one of its parents'; both parents give some, and the child
// enters the history, crossed or crossed and mutated.
TEST(PatchSession, ACrossTakesEachValueFromOneParent)
{
    const Map map("[P0]\nController=1\n[P1]\nController=2\n[P2]\nController=3\n[P3]\nController=4\n"
                  "[P4]\nController=5\n[P5]\nController=6\n[P6]\nController=7\n[P7]\nController=8\n"
                  "[P8]\nController=9\n[P9]\nController=10\n");
    const ParameterList &list = map.list();
    const ParameterValues a(list.size(), 10), b(list.size(), 100);
    Rig rig;
    std::size_t fromA = 0, fromB = 0;
    for (int child = 0; child < 20; ++child) {
        EXPECT_EQ(rig.session.Cross({rig.port, 0, list}, a, b), list.size());
        for (const std::optional<int> &value : ValuesOf(rig.session.history().Current(), list)) {
            ASSERT_TRUE(value == 10 || value == 100) << *value;
            (value == 10 ? fromA : fromB)++;
        }
        EXPECT_EQ(rig.session.history().Current().origin, PatchOrigin::Cross);
    }
    EXPECT_GT(fromA, 50u);
    EXPECT_GT(fromB, 50u);
    EXPECT_EQ(rig.session.history().size(), 20u);

    // Mutated by 5 % after crossing: each value stays within 6 of a parent's.
    rig.session.Cross({rig.port, 0, list}, a, b, 5);
    for (const std::optional<int> &value : ValuesOf(rig.session.history().Current(), list))
        EXPECT_TRUE(std::abs(*value - 10) <= 6 || std::abs(*value - 100) <= 6) << *value;
}

} // namespace
