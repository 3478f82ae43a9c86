#include "patch/PatchSession.h"

#include "core/Error.h"
#include "midi/MidiBytes.h"
#include "params/DefaultIni.h"
#include "params/Random.h"
#include "support/FakeMidiService.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace tessivar;
using tessivar::testing::FakeMidiService;

namespace {

std::uint32_t word(unsigned status, unsigned data1, unsigned data2 = 0)
{
    return status | data1 << 8 | data2 << 16;
}

// The parameter file text for parameters given as (section, controller, allowed values).
struct Param
{
    std::string name;
    int controller;
    std::vector<int> values;
};
std::string listFile(const std::vector<Param> &params)
{
    std::string text;
    for (const Param &p : params) {
        text += "[" + p.name + "]\nType=List\nController=" + std::to_string(p.controller) + "\n";
        for (std::size_t i = 0; i < p.values.size(); ++i)
            text += "Value" + std::to_string(i) + "=" + std::to_string(p.values[i]) + "\n";
    }
    return text;
}

struct Map
{
    explicit Map(const std::string &text, const std::string &name = "map.ini")
    {
        set.LoadParameters(IniReader::FromText(name, text));
    }
    const ParameterList &list() const { return set.parameterList(); }
    ParameterSet set;
};

const Map &defaultMap()
{
    static const Map map(DefaultIniText(), "tessivar.ini");
    return map;
}

std::vector<int> values(const Patch &patch)
{
    std::vector<int> out;
    for (const PatchEntry &e : patch.entries)
        out.push_back(e.value);
    return out;
}

// Keeps locks in memory, as the settings store would between runs.
class MemoryLockStore final : public LockStore
{
public:
    std::set<std::string> Load(const std::string &file) override { return kept[file]; }
    void Save(const std::string &file, const std::set<std::string> &names) override
    {
        if (fail)
            throw Error("cannot keep");
        kept[file] = names;
    }
    std::map<std::string, std::set<std::string>> kept;
    bool fail = false;
};

// A port over the recording service, and a session that draws from a fixed seed sequence.
struct Rig
{
    Rig() : port((service.devices = {{"Synth"}}, service), 0) {}
    std::vector<std::uint32_t> sent() const { return service.words(); }
    void clear() { service.calls.clear(); }

    FakeMidiService service;
    TMIDIOut port;
    MemoryLockStore store;
    std::uint32_t nextSeed = 1;
    PatchSession session{store, [this] { return nextSeed++; }};
};

TEST(RandomPatch, DrawsEachParameterFromTheSeededGenerator)
{
    const ParameterList &list = defaultMap().list();
    const Patch patch = RandomPatch(list, 5);
    ASSERT_EQ(patch.entries.size(), list.size());
    EXPECT_EQ(patch.origin, PatchOrigin::Randomize);

    RandomGenerator replay;
    replay.Seed = 5;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TParameterObject &p = *list[i].second;
        const PatchEntry &e = patch.entries[i];
        EXPECT_EQ(e.name, list[i].first);
        EXPECT_EQ(e.controller, ControllerOf(p));
        const int expected = p.Values.empty() ? 0
                                              : p.Values.nth(static_cast<int>(replay.Random(
                                                    static_cast<std::uint32_t>(p.Values.count()))));
        EXPECT_EQ(e.value, expected) << p.Name;
    }
}

TEST(RandomPatch, FreshSeedsGiveADifferentPatchEveryPass)
{
    std::set<std::vector<int>> seen;
    for (int pass = 0; pass < 1000; ++pass)
        seen.insert(values(RandomPatch(defaultMap().list(), FreshSeed())));
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RandomPatch, LockedParametersAreLeftOutAndTheOthersKeepTheirValues)
{
    const ParameterList &list = defaultMap().list();
    const std::set<std::string> lockSets[] = {
        {},
        {list.front().first},
        {list.back().first},
        {list[3].first, list[10].first, list[11].first},
    };
    for (std::uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
        const Patch all = RandomPatch(list, seed);
        for (const auto &locked : lockSets) {
            const Patch some =
                RandomPatch(list, seed, [&](const std::string &n) { return locked.count(n) != 0; });
            std::vector<PatchEntry> expected;
            for (const PatchEntry &e : all.entries)
                if (locked.count(e.name) == 0)
                    expected.push_back(e);
            EXPECT_EQ(some.entries, expected) << seed << " with " << locked.size() << " locked";
        }
    }
}

TEST(MutatedPatch, StaysInsideTheAllowedValuesAndTheStrength)
{
    const Map map(listFile({{"Wide", 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
                            {"Sparse", 2, {5, 6, 100, 127}},
                            {"Single", 3, {42}}}));
    // Current values, one of them not allowed: it moves from the nearest allowed one (6).
    CurrentValues current;
    for (const auto &[controller, value] : {std::pair{1, 50}, {2, 9}, {3, 42}})
        current.ControlChange(3, std::uint8_t(controller), std::uint8_t(value));
    const struct
    {
        int strength;
        int wideSteps;   // the most positions Wide may move: 10 positions of span
        int sparseSteps; // 3 positions of span
    } cases[] = {{1, 0, 0}, {20, 2, 0}, {34, 3, 1}, {50, 5, 1}, {99, 9, 2}};
    for (const auto &c : cases) {
        std::set<int> wideSeen;
        for (std::uint32_t seed = 0; seed < 400; ++seed) {
            const Patch p = MutatedPatch(map.list(), current, 3, c.strength, seed);
            ASSERT_EQ(p.entries.size(), 3u);
            EXPECT_EQ(p.origin, PatchOrigin::Mutate);
            const int wide = p.entries[0].value, sparse = p.entries[1].value;
            EXPECT_EQ(wide % 10, 0);
            EXPECT_LE(std::abs(wide / 10 - 5), c.wideSteps) << c.strength;
            const std::vector<int> sparseValues = {5, 6, 100, 127};
            const auto at = std::find(sparseValues.begin(), sparseValues.end(), sparse);
            ASSERT_NE(at, sparseValues.end()) << sparse;
            EXPECT_LE(std::abs(int(at - sparseValues.begin()) - 1), c.sparseSteps) << c.strength;
            EXPECT_EQ(p.entries[2].value, 42);
            wideSeen.insert(wide);
        }
        const int reachable = std::min(10, 5 + c.wideSteps) - std::max(0, 5 - c.wideSteps) + 1;
        EXPECT_EQ(int(wideSeen.size()), reachable) << "every reachable value comes up";
    }
}

TEST(MutatedPatch, FullDrawWithoutACurrentValueAndAtFullStrength)
{
    const ParameterList &list = defaultMap().list();
    const CurrentValues none;
    CurrentValues all;
    for (const PatchEntry &e : RandomPatch(list, 99).entries)
        RecordSent(all, 0, e);
    for (std::uint32_t seed : {3u, 1234u}) {
        const std::vector<int> randomized = values(RandomPatch(list, seed));
        EXPECT_EQ(values(MutatedPatch(list, none, 0, 20, seed)), randomized) << "no current values";
        EXPECT_EQ(values(MutatedPatch(list, all, 0, 100, seed)), randomized) << "100 %";
    }
    // Locking one leaves the others' values alone here too.
    const std::string locked = list[5].first;
    const Patch some =
        MutatedPatch(list, all, 0, 30, 8, [&](const std::string &n) { return n == locked; });
    Patch expected = MutatedPatch(list, all, 0, 30, 8);
    std::erase_if(expected.entries, [&](const PatchEntry &e) { return e.name == locked; });
    EXPECT_EQ(some.entries, expected.entries);
}

TEST(PatchHistory, BackForwardAndBranch)
{
    PatchHistory h;
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_FALSE(h.CanGoForward());
    const auto patch = [](int n) {
        return Patch{{{"P", EntryKind::ControlChange, 1, std::uint16_t(n)}}};
    };
    for (int n = 0; n < 3; ++n)
        h.Add(patch(n));
    EXPECT_TRUE(h.CanGoBack());
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.Previous(), patch(1));
    h.StepBack();
    h.StepBack();
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_EQ(h.Current(), patch(0));
    EXPECT_EQ(h.Next(), patch(1));
    h.StepForward();
    h.Add(patch(9)); // drops patch 2
    EXPECT_EQ(h.size(), 3u);
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.Previous(), patch(1));

    for (int n = 0; n < 1200; ++n)
        h.Add(patch(n % 128));
    EXPECT_EQ(h.size(), PatchHistory::kCapacity);
    EXPECT_EQ(h.Current(), patch(1199 % 128));
}

TEST(Panic, SilencesEveryChannelAndEverySoundingNote)
{
    Rig rig;
    rig.port.NoteOn(0, 60, 100);
    rig.port.NoteOn(9, 36, 90);
    rig.port.NoteOn(9, 38, 90);
    rig.clear();
    Panic(rig.port);

    std::vector<std::uint32_t> expected;
    for (unsigned channel = 0; channel < 16; ++channel) {
        if (channel == 0)
            expected.push_back(word(0x80, 60, 64));
        if (channel == 9)
            expected.insert(expected.end(), {word(0x89, 36, 64), word(0x89, 38, 64)});
        expected.push_back(word(0xB0 | channel, kAllSoundOff));
        expected.push_back(word(0xB0 | channel, kAllNotesOff));
    }
    EXPECT_EQ(rig.sent(), expected);
    for (std::uint8_t note : {36, 38, 60})
        EXPECT_FALSE(rig.port.GetNoteState(note == 60 ? 0 : 9, note));
}

TEST(PatchSession, RandomizeSendsEachUnlockedParameterOnce)
{
    Rig rig;
    const Map map(listFile({{"Cutoff", 74, {0, 64, 127}}, {"Volume", 7, {100}}, {"Res", 71, {3}}}));
    rig.session.locks().UseFile("/maps/a.ini");
    rig.session.locks().SetLocked("Volume", true);
    rig.session.Randomize(rig.port, 2, map.list());

    const Patch drawn = RandomPatch(map.list(), 1);
    EXPECT_EQ(rig.sent(), (std::vector<std::uint32_t>{word(0xB2, 74, drawn.entries[0].value),
                                                      word(0xB2, 71, 3)}));
    EXPECT_EQ(rig.store.kept["/maps/a.ini"], std::set<std::string>{"Volume"});
    EXPECT_EQ(rig.session.locks().LockedCount(map.list()), 1);
    EXPECT_EQ(rig.session.history().size(), 1u);
}

TEST(PatchSession, BackAndForwardResendWholePatchesWithTheirOwnControllers)
{
    Rig rig;
    const Map first(listFile({{"Cutoff", 74, {0, 64, 127}}, {"Attack", 73, {0, 1, 2, 3}}}));
    rig.session.Randomize(rig.port, 0, first.list());
    const std::vector<std::uint32_t> firstBytes = rig.sent();
    rig.session.Mutate(rig.port, 0, first.list(), 20);

    // A new map with other controllers: Back still sends what the first patch meant.
    const Map second(listFile({{"Drive", 20, {0, 127}}}));
    rig.session.Randomize(rig.port, 0, second.list());
    EXPECT_EQ(rig.session.history().size(), 3u);
    rig.session.Back(rig.port, 0);
    rig.clear();
    rig.session.Back(rig.port, 0);
    EXPECT_EQ(rig.sent(), firstBytes);
    EXPECT_FALSE(rig.session.history().CanGoBack());

    // The channel is the one chosen now.
    rig.clear();
    rig.session.Forward(rig.port, 5);
    ASSERT_EQ(rig.sent().size(), 2u);
    EXPECT_EQ(rig.sent()[0] & 0xFF, 0xB5u);
    EXPECT_TRUE(rig.session.history().CanGoForward());

    // Sending a new patch here drops the one ahead.
    rig.session.Randomize(rig.port, 0, first.list());
    EXPECT_EQ(rig.session.history().size(), 3u);
    EXPECT_FALSE(rig.session.history().CanGoForward());
}

TEST(PatchSession, MutateStartsFromWhatWasLastSent)
{
    Rig rig;
    const Map map(listFile({{"Wide", 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}}));
    const Patch opened{
        {{"", EntryKind::ControlChange, 1, 50}, {"", EntryKind::ProgramChange, 0, 7}}};
    rig.session.SendOpened(rig.port, 0, map.list(), opened);
    EXPECT_EQ(rig.sent(), (std::vector<std::uint32_t>{word(0xB0, 1, 50), word(0xC0, 7)}));
    EXPECT_EQ(rig.session.history().Current().entries[0].name, "Wide") << "named after the map";
    EXPECT_EQ(rig.session.history().Current().origin, PatchOrigin::PatchFile);

    for (int pass = 0; pass < 20; ++pass) {
        const int before = rig.session.currentValues().Controller(0, 1).value();
        rig.session.Mutate(rig.port, 0, map.list(), 10); // one position either way
        const int after = rig.session.currentValues().Controller(0, 1).value();
        EXPECT_LE(std::abs(after - before), 10);
    }
}

// The synthesizer holds one value per channel and controller, whichever map's name sent it.
TEST(PatchSession, MutateStartsFromWhatTheSynthesizerHoldsWhoeverSentIt)
{
    Rig rig;
    std::vector<int> wide;
    for (int v = 0; v <= 120; v += 10)
        wide.push_back(v);
    const Map first(listFile({{"Filter Cutoff", 74, wide}}));
    const Map second(listFile({{"Cutoff", 74, wide}}));
    const auto cutoffSent = [&] { return int(rig.sent().back() >> 16); };
    rig.session.Randomize(rig.port, 0, first.list());
    const int held = cutoffSent();
    do // until the second map's patch holds another value
        rig.session.Randomize(rig.port, 0, second.list());
    while (cutoffSent() == held);
    while (rig.session.history().CanGoBack())
        rig.session.Back(rig.port, 0);
    ASSERT_EQ(cutoffSent(), held);
    rig.session.Mutate(rig.port, 0, second.list(), 1); // a 1 % step on 12 positions: none
    EXPECT_EQ(cutoffSent(), held) << "moved from a value the synthesizer no longer holds";

    // Each channel holds its own value: Mutate on channel 5 starts from what channel 5 got.
    rig.session.Randomize(rig.port, 5, first.list());
    const int onFive = cutoffSent();
    do
        rig.session.Randomize(rig.port, 0, first.list());
    while (cutoffSent() == onFive);
    rig.session.Mutate(rig.port, 5, first.list(), 1);
    EXPECT_EQ(cutoffSent(), onFive);
}

TEST(PatchSession, AFailedSendKeepsTheHistoryAndRecordsWhatWentOut)
{
    Rig rig;
    const Map map(listFile({{"A", 1, {5}}, {"B", 2, {6}}, {"C", 3, {7}}}));
    rig.service.failSend = [](const FakeMidiService::Call &call) {
        return (call.value & 0xFF00) == 0x0200 ? MMResult(11) : MMResult(kMidiOk);
    };
    EXPECT_THROW(rig.session.Randomize(rig.port, 0, map.list()), std::exception);
    EXPECT_TRUE(rig.session.history().empty());
    EXPECT_EQ(rig.session.currentValues().Controller(0, 1), 5);
    EXPECT_EQ(rig.session.currentValues().Controller(0, 2), std::nullopt);

    // An opened file may be long: its error says how far it got.
    rig.service.texts[11] = "The JACK server has stopped";
    try {
        rig.session.SendOpened(rig.port, 0, map.list(),
                               Patch{{{"", EntryKind::ControlChange, 1, 9},
                                      {"", EntryKind::ControlChange, 2, 9},
                                      {"", EntryKind::ControlChange, 3, 9}}});
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "(MIDI Output:) The JACK server has stopped; 1 of 3 "
                                         "messages of the file went out");
    }
    EXPECT_TRUE(rig.session.history().empty());
    EXPECT_EQ(rig.session.currentValues().Controller(0, 1), 9);
    EXPECT_EQ(rig.session.currentValues().Controller(0, 2), std::nullopt);
}

TEST(Locks, KeptPerFileAndCountedForTheList)
{
    MemoryLockStore store;
    store.kept["/maps/b.ini"] = {"Gone", "Attack"};
    Locks locks(store);
    locks.UseFile("/maps/a.ini");
    locks.SetLocked("Cutoff", true);
    locks.UseFile("/maps/b.ini");
    EXPECT_FALSE(locks.IsLocked("Cutoff"));
    EXPECT_TRUE(locks.IsLocked("Attack"));
    const Map map(listFile({{"Attack", 73, {1}}, {"Cutoff", 74, {1}}}));
    EXPECT_EQ(locks.LockedCount(map.list()), 1) << "a name no longer in the file is not counted";
    locks.UseFile("/maps/a.ini");
    EXPECT_TRUE(locks.IsLocked("Cutoff"));

    store.fail = true;
    EXPECT_THROW(locks.SetLocked("Attack", true), Error);
    EXPECT_TRUE(locks.IsLocked("Attack")) << "still locked for this run";
}

} // namespace
