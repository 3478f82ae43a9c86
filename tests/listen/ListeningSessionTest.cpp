// The listening session alone, over the recording service and the test instrument: one job
// at a time, the every-patch rule, and a failure that ends the job but not the search.
#include "listen/ListeningSession.h"

#include "../patch/PatchRig.h"
#include "support/InstrumentInput.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

const char *const kVoice = "[Cutoff]\nController=74\n[Level]\nController=7\nRangeMin=64\n";

struct Instrument final : IInstrument
{
    Instrument(Rig &rig, const Map &map) : rig(rig), map(map) {}
    IAudioInput *Input() override { return input; }
    IMIDIOut *Output() override { return out ? &rig.port : nullptr; }
    std::uint8_t Channel() override { return 0; }
    const ParameterList &List() override { return map.list(); }
    std::string MapName() override { return "voice"; }

    Rig &rig;
    const Map &map;
    IAudioInput *input = nullptr;
    bool out = true;
};

struct World
{
    World() { instrument.input = &audio; }

    // Polls until done() holds, the instrument playing 10 ms between two polls; what each
    // poll came to is kept in heard.
    bool until(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            audio.Advance(InstrumentInput::kRate / 100);
            if (auto h = listening.Poll(audio.Now(start)))
                heard.push_back(*h);
            std::this_thread::yield();
        }
        return done();
    }

    Map map{kVoice};
    Rig rig;
    InstrumentInput audio{rig.service};
    Instrument instrument{rig, map};
    ListeningSession listening{rig.session, instrument};
    std::vector<ListeningSession::Heard> heard;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

using Job = ListeningSession::Heard::Job;

} // namespace

// Starting a job ends the one under way: an audition after a pass is the only job, and a
// pass that skips silent patches replaces a search pass, whose search stays to go on with.
TEST(ListeningSession, StartingAJobEndsTheOneUnderWay)
{
    World w;
    w.listening.settings().skipSilent = true;
    bool nothing = true;
    ASSERT_TRUE(w.listening.StartSoundingPass(
        [&] { return w.rig.session.DrawRandom(w.map.list()); }, &nothing));
    EXPECT_FALSE(nothing);
    EXPECT_TRUE(w.listening.IsListening());
    w.listening.StartAudition();
    EXPECT_EQ(w.listening.JobUnderWay(), Job::Audition);
    ASSERT_TRUE(w.until([&] { return !w.heard.empty(); }));
    ASSERT_EQ(w.heard.size(), std::size_t(1));
    EXPECT_EQ(w.heard[0].job, Job::Audition);
    EXPECT_FALSE(w.listening.IsListening());

    SearchPass::Target target;
    target.patch = w.rig.session.DrawRandom(w.map.list());
    w.listening.StartSearch(
        target, [](const std::string &) { return false; }, 6, false, "t");
    ASSERT_TRUE(w.listening.IsSearching());
    ASSERT_TRUE(w.until([&] { return w.listening.search()->searched() >= 2; }));
    ASSERT_TRUE(w.listening.StartSoundingPass(
        [&] { return w.rig.session.DrawRandom(w.map.list()); }, &nothing));
    EXPECT_FALSE(w.listening.IsSearching());
    EXPECT_EQ(w.listening.JobUnderWay(), Job::Pass);
    const int heardBefore = w.listening.search()->searched();
    ASSERT_TRUE(w.until([&] { return !w.listening.IsListening(); }));
    w.listening.GoOn(2);
    ASSERT_TRUE(w.until([&] { return !w.listening.IsSearching(); }));
    EXPECT_EQ(w.listening.search()->searched(), heardBefore + 2) << "Go On adds to the search";
    EXPECT_TRUE(w.heard.back().ended && w.heard.back().reached);
}

// The sound the instrument holds (here, as read from it) is the search's first candidate.
TEST(ListeningSession, ASearchStartsFromTheSoundTheInstrumentHolds)
{
    World w;
    const ParameterList &list = w.map.list();
    w.rig.session.Adopt(
        0, {{EntryFor("Cutoff", *list[0].second, 100), EntryFor("Level", *list[1].second, 70)},
            PatchOrigin::Instrument});
    SearchPass::Target target;
    target.patch = w.rig.session.DrawRandom(list);
    w.listening.StartSearch(
        target, [](const std::string &) { return false; }, 3, false, "t");
    ASSERT_TRUE(w.until([&] { return w.listening.search()->searched() >= 1; }));
    const auto &best = w.listening.search()->best();
    ASSERT_FALSE(best.empty());
    EXPECT_TRUE(std::any_of(best.begin(), best.end(), [](const SoundSearch::Scored &s) {
        return s.positions == Positions{100, 70 - 64};
    })) << "the held sound was not heard";
}

// With every patch to be heard, each patch that went out is auditioned once, and its figures
// become the history's sound of it; without an output or an input nothing starts.
TEST(ListeningSession, EveryPatchIsHeardOnceItWentOut)
{
    World w;
    w.listening.settings().everyPatch = true;
    EXPECT_FALSE(w.listening.Poll());
    w.rig.session.Randomize({w.rig.port, 0, w.map.list()});
    ASSERT_TRUE(w.until([&] { return !w.heard.empty(); }));
    EXPECT_EQ(w.heard[0].job, Job::Audition);
    EXPECT_TRUE(w.rig.session.history().Current().sound) << "the figures are the patch's sound";
    for (int i = 0; i < 50; ++i) // half a second of the instrument's time, nothing new
        w.listening.Poll(w.audio.Now(w.start));
    EXPECT_FALSE(w.listening.IsListening()) << "a patch heard once is not heard again";
    EXPECT_EQ(w.heard.size(), std::size_t(1));

    w.instrument.out = false;
    w.rig.session.Randomize({w.rig.port, 0, w.map.list()});
    w.listening.Poll();
    EXPECT_FALSE(w.listening.IsListening()) << "no device: nothing to play on";
    w.instrument.out = true;
    w.audio.connected = false;
    w.listening.Poll();
    EXPECT_FALSE(w.listening.IsListening()) << "no input connected: nothing to hear";
}

// An input that fails ends the job under way with the error; the search it belonged to
// stays, so that Go On goes on with it.
TEST(ListeningSession, AFailureEndsTheJobButNotTheSearch)
{
    World w;
    SearchPass::Target target;
    target.patch = w.rig.session.DrawRandom(w.map.list());
    w.listening.StartSearch(
        target, [](const std::string &) { return false; }, 50, false, "t");
    ASSERT_TRUE(w.until([&] { return w.listening.search()->searched() >= 1; }));
    w.audio.failing = "The JACK server stopped";
    bool raised = false;
    w.until([&] {
        try {
            w.listening.Poll(w.audio.Now(w.start));
        } catch (const Error &e) {
            raised = std::string(e.what()).find("JACK server stopped") != std::string::npos;
        }
        return raised;
    });
    EXPECT_TRUE(raised);
    EXPECT_FALSE(w.listening.IsSearching());
    ASSERT_NE(w.listening.search(), nullptr);
    w.audio.failing.clear();
    const int before = w.listening.search()->searched();
    w.listening.GoOn(1);
    ASSERT_TRUE(w.until([&] { return !w.listening.IsSearching(); }));
    EXPECT_EQ(w.listening.search()->searched(), before + 1);
}

// The outputs of the program a MIDI device belongs to come first, each group in its order.
TEST(ListeningSession, TheInstrumentsOwnOutputsComeFirst)
{
    const std::vector<std::string> outputs = {"system:capture_1", "system:capture_2", "synth:out_l",
                                              "other:out", "synth:out_r"};
    EXPECT_EQ(InstrumentFirst(outputs, "synth:midi_in"),
              (std::vector<std::string>{"synth:out_l", "synth:out_r", "system:capture_1",
                                        "system:capture_2", "other:out"}));
    EXPECT_EQ(InstrumentFirst(outputs, "Midi Through"), outputs) << "no program named";
    EXPECT_EQ(InstrumentFirst(outputs, "syn:midi_in"), outputs) << "a whole name only";
}

namespace {

// An input whose sources come and go as the test says.
struct PortsInput final : IAudioInput
{
    std::vector<std::string> AudioSources() override { return there; }
    void ConnectAudio(const std::string &left, const std::string &right) override
    {
        if (refuse)
            throw Error("refused");
        now = {left, right};
        ++connects;
    }
    void DisconnectAudio() override { now = {}; }
    void StartRecording() override {}
    void StopRecording() override {}
    Sources AudioConnected() override { return now; }
    unsigned AudioSampleRate() override { return 48000; }
    std::uint64_t AudioFrameNow() override { return 0; }
    void TakeAudio(std::vector<float> &, std::vector<float> &, std::uint64_t &) override {}

    std::vector<std::string> there;
    Sources now;
    bool refuse = false;
    int connects = 0;
};

} // namespace

// The sources chosen last run are connected once they are all there, looked for once a
// second; an input that hears something already, or a connection refused, is left as it is.
TEST(ListeningSession, TheSourcesChosenLastAreConnectedWhenTheyAppear)
{
    World w;
    PortsInput ports;
    w.instrument.input = &ports;
    w.listening.settings().sources = {"synth:out_l", "synth:out_r"};
    auto at = w.start;
    EXPECT_FALSE(w.listening.ReconnectSources(at)) << "neither is there yet";
    ports.there = {"synth:out_l"};
    at += std::chrono::seconds(1);
    EXPECT_FALSE(w.listening.ReconnectSources(at)) << "one of two is not enough";
    ports.there = {"system:capture_1", "synth:out_l", "synth:out_r"};
    EXPECT_FALSE(w.listening.ReconnectSources(at + std::chrono::milliseconds(500)))
        << "looked for again within the second";
    ports.refuse = true;
    at += std::chrono::seconds(1);
    EXPECT_FALSE(w.listening.ReconnectSources(at));
    ports.refuse = false;
    at += std::chrono::seconds(1);
    EXPECT_TRUE(w.listening.ReconnectSources(at));
    EXPECT_EQ(ports.now.left, "synth:out_l");
    EXPECT_EQ(ports.now.right, "synth:out_r");

    ports.now = {"system:capture_1", ""}; // the user chose another since
    at += std::chrono::seconds(1);
    EXPECT_FALSE(w.listening.ReconnectSources(at));
    EXPECT_EQ(ports.connects, 1);
}
