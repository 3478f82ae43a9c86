#include "listen/SoundingPass.h"

#include "../patch/PatchRig.h"
#include "support/InstrumentInput.h"
#include "support/Raises.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

SkipSettings skipping(double thresholdLufs, int tries)
{
    SkipSettings skip;
    skip.thresholdLufs = thresholdLufs;
    skip.tries = tries;
    return skip;
}

// The level's values: three of four are silent (below 16).
const char *const kMostlySilent = "[Level]\nType=List\nController=7\nValue0=0\nValue1=5\n"
                                  "Value2=10\nValue3=100\n[Cutoff]\nController=74\n";

// Runs a pass to its end, the instrument playing 10 ms between two polls.
SoundingPass::Outcome runPass(Rig &rig, InstrumentInput &input, const ParameterList &list,
                              SkipSettings skip)
{
    const auto start = std::chrono::steady_clock::now();
    // Seeds spread over the generator's range, and the same every run.
    static std::mt19937 seeds(42);
    SoundingPass pass(
        rig.session, {input, rig.port, 0},
        [&] { return RandomPatch(list, static_cast<std::uint32_t>(seeds())); }, AuditionSettings{},
        skip);
    // The figures are worked out on a thread of the audition's own, in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        input.Advance(InstrumentInput::kRate / 100);
        if (auto outcome = pass.Poll(input.Now(start)))
            return *outcome;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the pass never ended";
    return {};
}

std::optional<int> levelOf(const Patch &patch, const ParameterList &list)
{
    return ValuesOf(patch, list)[0];
}

// Every pass keeps a patch that sounds, with its figures; the silent draws before it were
// sent, heard and left out of the history.
TEST(SoundingPass, NeverKeepsASilentPatchAndCountsWhatItSkipped)
{
    const Map map(kMostlySilent);
    Rig rig;
    InstrumentInput input(rig.service);
    int skipped = 0;
    for (int pass = 1; pass <= 6; ++pass) {
        const SoundingPass::Outcome outcome = runPass(rig, input, map.list(), skipping(-60, 20));
        ASSERT_TRUE(outcome.sounded) << pass;
        ASSERT_EQ(rig.session.history().size(), std::size_t(pass));
        const Patch &kept = rig.session.history().Current();
        EXPECT_EQ(levelOf(kept, map.list()), 100);
        ASSERT_TRUE(kept.sound);
        EXPECT_GT(kept.sound->integratedLufs, -60);
        ASSERT_TRUE(outcome.figures);
        EXPECT_EQ(kept.sound->integratedLufs, float(outcome.figures->integratedLufs));
        skipped += outcome.skipped;
    }
    EXPECT_GT(skipped, 3) << "three of four draws are silent";
}

// When every try is silent, the sound before the pass is sent again and nothing enters the
// history.
TEST(SoundingPass, WhenEveryTryIsSilentTheSoundBeforeComesBack)
{
    const Map loud("[Level]\nController=7\nRangeMin=100\n[Cutoff]\nController=74\n");
    const Map silent("[Level]\nType=List\nController=7\nValue0=0\nValue1=5\n"
                     "[Cutoff]\nController=74\n");
    Rig rig;
    InstrumentInput input(rig.service);
    ASSERT_TRUE(runPass(rig, input, loud.list(), skipping(-60, 3)).sounded);
    const Patch before = rig.session.history().Current();

    const SoundingPass::Outcome outcome = runPass(rig, input, silent.list(), skipping(-60, 3));
    EXPECT_FALSE(outcome.sounded);
    EXPECT_EQ(outcome.skipped, 3);
    EXPECT_EQ(rig.session.history().size(), std::size_t(1));
    EXPECT_EQ(HeldValues(rig.session.currentValues(), 0, loud.list()),
              ValuesOf(before, loud.list()));
}

// A patch far below the loudest one heard is silent as well: at level 20 the test instrument
// plays some 30 dB below level 100, above -60 LUFS.
TEST(SoundingPass, APatchFarBelowTheLoudestHeardIsSilent)
{
    const Map map("[Level]\nType=List\nController=7\nValue0=20\nValue1=100\n"
                  "[Cutoff]\nController=74\n");
    Rig rig;
    InstrumentInput input(rig.service);
    SkipSettings skip = skipping(-60, 20);
    int quietKept = 0;
    for (int pass = 0; pass < 6; ++pass) {
        ASSERT_TRUE(runPass(rig, input, map.list(), skip).sounded);
        quietKept += levelOf(rig.session.history().Current(), map.list()) == 20;
    }
    EXPECT_GT(quietKept, 0) << "with no loudest heard, level 20 sounds";
    skip.loudestLufs = -10;
    ASSERT_GT(skip.Threshold(), -60);
    for (int pass = 0; pass < 6; ++pass) {
        ASSERT_TRUE(runPass(rig, input, map.list(), skip).sounded);
        EXPECT_EQ(levelOf(rig.session.history().Current(), map.list()), 100) << pass;
    }
}

TEST(SoundingPass, WithoutAnInputConnectedItSaysSo)
{
    const Map map(kMostlySilent);
    Rig rig;
    InstrumentInput input(rig.service);
    input.connected = false;
    SoundingPass pass(rig.session, {input, rig.port, 0},
                      [&] { return rig.session.DrawRandom(map.list()); }, {}, {});
    try {
        pass.Poll();
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(),
                     "No audio comes in: connect the instrument's audio in the Listen window");
    }
    EXPECT_TRUE(rig.session.history().empty());
}

} // namespace

// Audio lost while a draw plays hears it again; a pass that fails for good sends the sound
// before it again and says so, and keeps nothing.
TEST(SoundingPass, LostAudioHearsADrawAgainAndAFailurePutsTheSoundBefore)
{
    const Map loud("[Level]\nController=7\nRangeMin=100\n[Cutoff]\nController=74\n");
    Rig rig;
    InstrumentInput input(rig.service);
    ASSERT_TRUE(runPass(rig, input, loud.list(), skipping(-60, 3)).sounded);

    input.losing = kHearingsWhenLost - 1;
    const SoundingPass::Outcome again = runPass(rig, input, loud.list(), skipping(-60, 3));
    EXPECT_TRUE(again.sounded);
    EXPECT_EQ(rig.session.history().size(), 2u);
    const Patch kept = rig.session.history().Current();

    input.losing = kHearingsWhenLost;
    static std::mt19937 seeds(7);
    SoundingPass pass(
        rig.session, {input, rig.port, 0},
        [&] { return RandomPatch(loud.list(), static_cast<std::uint32_t>(seeds())); },
        AuditionSettings{}, skipping(-60, 3));
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> told = MessageOf([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && !pass.Poll(input.Now(start)))
            input.Advance(InstrumentInput::kRate / 100);
    });
    ASSERT_TRUE(told) << "the failure was not told";
    EXPECT_NE(told->find("; the sound before was sent again"), std::string::npos) << *told;
    EXPECT_EQ(rig.session.history().size(), 2u);
    EXPECT_EQ(HeldValues(rig.session.currentValues(), 0, loud.list()), ValuesOf(kept, loud.list()));
}
