#include "listen/SearchPass.h"

#include "../patch/PatchRig.h"
#include "support/InstrumentInput.h"
#include "support/Raises.h"
#include "support/SynthSearch.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// The test instrument's controllers, and one it ignores, locked.
const std::string kVoice = std::string(SynthSearch::kMap) + "[Locked]\nController=20\n";

// Polls a pass to its end, the instrument playing 10 ms between two polls.
void runPass(SearchPass &pass, InstrumentInput &input)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        input.Advance(InstrumentInput::kRate / 100);
        if (pass.Poll(input.Now(start)))
            return;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the pass never ended";
}

struct SearchRig
{
    Map map{kVoice};
    Rig rig;
    bool locked = (rig.session.locks().SetLocked("Locked", true), true);
    InstrumentInput input{rig.service};
    SearchSpace space{
        map.list(), [this](const std::string &name) { return rig.session.locks().IsLocked(name); }};
    SoundSearch search{space.Counts(), 5, {.firstRandom = 6}};
    AuditionSettings audition{60, 100, 0.3, 0.5};
    std::map<Positions, SoundSummary> sounds;
};

} // namespace

// A kept patch as the target: heard first, then each candidate sent with allowed values only
// (the locked parameter never), heard and told; the best ones keep what they sounded like.
TEST(SearchPass, HearsTheTargetThenEachCandidateWithinTheAllowedValues)
{
    SearchRig s;
    ASSERT_EQ(s.space.Counts(), (std::vector<int>{128, 80, 3, 0}));
    Patch target = s.space.PatchOf({90, 52, 1, SoundSearch::kLeftAlone}); // level 100, attack 10
    SearchPass pass(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds},
                    {{}, target}, s.audition, 16);
    runPass(pass, s.input);

    ASSERT_TRUE(pass.target());
    EXPECT_GT(pass.target()->loudnessLufs, -40);
    EXPECT_EQ(s.search.searched(), 16);
    EXPECT_LT(s.search.curve().back(), s.search.curve().front());
    ASSERT_EQ(s.search.best().size(), 5u);
    for (const auto &best : s.search.best())
        ASSERT_TRUE(s.sounds.contains(best.positions));
    int notes = 0;
    for (const std::uint32_t w : s.rig.sent()) {
        const unsigned status = w & 0xF0, data1 = w >> 8 & 0x7F, data2 = w >> 16 & 0x7F;
        notes += status == 0x90;
        if (status != 0xB0)
            continue;
        EXPECT_NE(data1, 20u) << "locked";
        if (data1 == 7) {
            EXPECT_GE(data2, 48u);
        }
        if (data1 == 73) {
            EXPECT_TRUE(data2 == 0 || data2 == 10 || data2 == 30) << data2;
        }
    }
    EXPECT_EQ(notes, 17) << "the target and each candidate once";
    EXPECT_TRUE(s.rig.session.history().empty()) << "candidates stay out of the history";

    // Going on from where it stopped, and hearing the best first.
    s.rig.clear();
    SearchPass on(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds},
                  {pass.target(), {}}, s.audition, 20, true);
    runPass(on, s.input);
    EXPECT_EQ(s.search.searched(), 20);
    const std::vector<std::uint32_t> sent = s.rig.sent();
    const Patch best = s.space.PatchOf(s.search.best().front().positions);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], word(0xB0, 74, best.entries[0].value));
    EXPECT_EQ(sent[3] & 0xF0, 0x90u) << "the best played before any candidate";
}

// A parameter locked once the search began is left out of its patches from then on.
TEST(SearchPass, AParameterLockedSinceIsLeftOut)
{
    SearchRig s;
    const Positions positions{90, 52, 1, SoundSearch::kLeftAlone};
    ASSERT_EQ(s.space.PatchOf(positions).entries.size(), 3u);
    s.rig.session.locks().SetLocked("Level", true);
    const Patch patch = s.space.PatchOf(positions);
    ASSERT_EQ(patch.entries.size(), 2u);
    EXPECT_EQ(patch.entries[0].name, "Cutoff");
    EXPECT_EQ(patch.entries[1].name, "Attack");
}

TEST(SearchPass, WithoutAnInputConnectedItSaysSo)
{
    SearchRig s;
    s.input.connected = false;
    SearchPass pass(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds},
                    {PrintOf(std::vector<float>(4800, 0.1f), {}, 48000), {}}, s.audition, 4);
    EXPECT_THROW(pass.Poll(), Error);
}

// Audio lost while a candidate plays (a cycle the server skipped) hears it again; a candidate
// lost every time it plays is left out and the search goes on to its budget; audio lost
// candidate after candidate ends the pass saying so, and the target is never left out.
TEST(SearchPass, LostAudioHearsACandidateAgainAndTheSearchGoesOn)
{
    SearchRig s;
    const Patch target = s.space.PatchOf({90, 52, 1, SoundSearch::kLeftAlone});
    SearchPass first(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds},
                     {{}, target}, s.audition, 2);
    runPass(first, s.input);
    ASSERT_TRUE(first.target());
    const SearchPass::Target print{first.target(), {}};

    s.input.losing = kHearingsWhenLost - 1; // heard whole the last time
    SearchPass again(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds}, print,
                     s.audition, 4);
    runPass(again, s.input);
    EXPECT_EQ(s.search.searched(), 4);
    EXPECT_EQ(again.skipped(), 0);

    s.input.losing = kHearingsWhenLost; // never heard whole: left out
    SearchPass left(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds}, print,
                    s.audition, 6);
    runPass(left, s.input);
    EXPECT_EQ(s.search.searched(), 6) << "the budget is of candidates heard";
    EXPECT_EQ(left.skipped(), 1);

    s.input.losing = 1000;
    SearchPass lost(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds}, print,
                    s.audition, 20);
    const auto told = MessageOf<AudioLost>([&] { runPass(lost, s.input); });
    ASSERT_TRUE(told);
    EXPECT_NE(told->find("in 5 candidates in a row; the search stopped there"), std::string::npos)
        << *told;
    EXPECT_EQ(s.search.searched(), 6);

    s.input.losing = kHearingsWhenLost;
    SearchPass targetLost(s.rig.session, {s.input, s.rig.port, 0}, {s.space, s.search, s.sounds},
                          {{}, target}, s.audition, 8);
    EXPECT_TRUE(MessageOf<AudioLost>([&] { runPass(targetLost, s.input); }));
}
