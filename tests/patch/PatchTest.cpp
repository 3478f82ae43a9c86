/*
 * Patches are followed here from the seed to the bytes on the wire. The free functions that draw
 * and mutate are checked by running the same seed again or by comparing two maps, since equal
 * seeds give equal draws. The session tests go through Rig, whose service records what was sent
 * and whose seeds count up from 1, so the first Randomize equals RandomPatch with seed 1 and the
 * history can be compared with known patches. The paced tests use a port that sends from another
 * thread: the session learns the outcome through Poll, and the tests wait with a deadline. Locks,
 * Setup rows and Commands are checked at both ends, in what is drawn and in what is sent again
 * later.
 */
#include "patch/PatchSession.h"

#include "PatchRig.h"
#include "core/Error.h"
#include "midi/MidiBytes.h"
#include "midi/SerializedMidiService.h"
#include "params/DefaultIni.h"
#include "params/Random.h"
#include "support/FakeMidiService.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// The parameter file text for parameters given as (section, controller, allowed values).
struct Param
{
    // The name becomes the section's name and so the parameter's name in the list.
    std::string name;
    int controller;
    std::vector<int> values;
};
// Sections come out in the order given, which is also the order of the entries in a drawn patch.
// The parameter {"Res", 71, {3}} becomes a section [Res] with Type=List, Controller=71 and
// Value0=3.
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

// Names and controllers are dropped, so two patches compare equal here when the same numbers were
// drawn in the same order.
std::vector<int> values(const Patch &patch)
{
    std::vector<int> out;
    for (const PatchEntry &e : patch.entries)
        out.push_back(e.value);
    return out;
}

TEST(RandomPatch, DrawsEachParameterFromTheSeededGenerator)
{
    const ParameterList &list = defaultMap().list();
    const Patch patch = RandomPatch(list, 5);
    // The sizes agree because the default map has neither kind of parameter that would change the
    // count: an NRPN adds an RPN null entry at the end, and a Command gets no entry.
    ASSERT_EQ(patch.entries.size(), list.size());
    EXPECT_EQ(patch.origin, PatchOrigin::Randomize);

    // The draw is repeated by hand: one call of Random for each parameter in list order, bounded
    // by its count of allowed values. A parameter with no allowed value gives 0 and takes no
    // number from the generator. A change in the number or order of calls shifts the values after
    // it and fails here.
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
    // The set keeps one copy of equal patches, so its size is the number of different ones. A
    // repeated seed in a thousand passes would make it smaller.
    std::set<std::vector<int>> seen;
    for (int pass = 0; pass < 1000; ++pass)
        seen.insert(values(RandomPatch(defaultMap().list(), FreshSeed())));
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RandomPatch, LockedParametersAreLeftOutAndTheOthersKeepTheirValues)
{
    const ParameterList &list = defaultMap().list();
    // The sets lock nothing, the first parameter, the last, and three in between with two side by
    // side. Locking the first is the hardest case, as a skipped draw there would shift everything
    // after it.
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
            // The expectation is the unlocked patch with the locked names taken out. It holds only
            // if a locked parameter still uses up its random number before it is dropped.
            std::vector<PatchEntry> expected;
            for (const PatchEntry &e : all.entries)
                if (locked.count(e.name) == 0)
                    expected.push_back(e);
            EXPECT_EQ(some.entries, expected) << seed << " with " << locked.size() << " locked";
        }
    }
}

// A map whose Command parameters are all Sound when asSound is true.
std::string commandMap(bool asSound)
{
    // The two maps differ in nothing but these Role lines, so the same seed draws the same numbers
    // in both. Tempo stays a Setup parameter in both of them.
    const std::string command = asSound ? "" : "Role=Command\n";
    // The three Commands cover a plain controller (80), an NRPN (300) and a 14-bit pair (20 with
    // 52), since each kind is recognised by different messages.
    return "[Cutoff]\nController=74\n[Save]\nController=80\n" + command +
           "[Tempo]\nController=81\nRole=Setup\n[Erase]\nNRPN=300\n" + command +
           "[Detune]\nNRPN=301\n[Reset]\nController=20\nControllerLSB=52\n" + command;
}

TEST(Commands, NeverGoOutInADrawnPatchAndTheOthersKeepTheirValues)
{
    const Map commands(commandMap(false)), sound(commandMap(true));
    const std::set<std::string> left = {"Save", "Erase", "Reset"};
    // The patch is taken by value, so it can be shortened here. The RPN null entry stays, because
    // Detune is still an NRPN that has to be closed.
    const auto without = [&](Patch patch) {
        std::erase_if(patch.entries, [&](const PatchEntry &e) { return left.count(e.name) != 0; });
        return patch.entries;
    };
    // Nothing is recorded in these values, so both mutated patches are full draws and differ only
    // by the Commands.
    CurrentValues current;
    for (std::uint32_t seed : {1u, 99u}) {
        EXPECT_EQ(RandomPatch(commands.list(), seed).entries,
                  without(RandomPatch(sound.list(), seed)));
        EXPECT_EQ(MutatedPatch(commands.list(), current, 0, 30, seed).entries,
                  without(MutatedPatch(sound.list(), current, 0, 30, seed)));
    }
    MemoryLockStore store;
    Locks locks(store);
    locks.UseFile("/maps/a.ini");
    // No lock was set, so the three are Save, Erase and Reset. Tempo is not among them: a Setup
    // role locks a parameter only when its name is handed to UseFile.
    EXPECT_EQ(locks.LockedCount(commands.list()), 3) << "a command counts as locked";
}

// Whatever a patch file or the history holds, nothing that sets a Command parameter of the
// map in use goes out: its controllers, and data entry and its steps for its NRPN.
TEST(Commands, AreLeftOutOfOpenedPatchesAndOfBackAndForward)
{
    const Map commands(commandMap(false)), sound(commandMap(true));
    const auto cc = [](int controller, int value) {
        return PatchEntry{"", EntryKind::ControlChange, std::uint16_t(controller),
                          std::uint16_t(value)};
    };
    // Controllers 99 and 98 select an NRPN: 2 * 128 + 44 = 300 is Erase and 2 * 128 + 45 = 301 is
    // Detune. The data entries 6 and 38 and the step 96 that follow the first selection would set
    // Erase; the later 6 and 38 set Detune. So the same controller is dropped or kept by what was
    // selected before it.
    const Patch file{{cc(80, 1),
                      cc(74, 5),
                      cc(99, 2),
                      cc(98, 44),
                      cc(6, 10),
                      cc(38, 0),
                      cc(96, 0),
                      cc(99, 2),
                      cc(98, 45),
                      cc(6, 3),
                      cc(38, 4),
                      cc(20, 1),
                      cc(52, 3),
                      {"", EntryKind::ProgramChange, 0, 7}}};
    Rig rig;
    rig.session.SendOpened({rig.port, 0, commands.list()}, file);
    // The selection of 300 still goes out, as it sets nothing by itself. Save, Reset's two halves
    // and Erase's three data messages are gone, and the program change passes through.
    EXPECT_EQ(rig.sent(),
              (std::vector<std::uint32_t>{word(0xB0, 74, 5), word(0xB0, 99, 2), word(0xB0, 98, 44),
                                          word(0xB0, 99, 2), word(0xB0, 98, 45), word(0xB0, 6, 3),
                                          word(0xB0, 38, 4), word(0xC0, 7)}));

    // Patches drawn while Save and Erase were sound parameters, sent back under the map
    // where they are commands.
    rig.session.Randomize({rig.port, 0, sound.list()});
    rig.session.Randomize({rig.port, 0, sound.list()});
    rig.clear();
    // The history now holds the opened file and two drawn patches, so Back lands on the first
    // drawn one and Forward on the second, both drawn with Save, Erase and Reset in them.
    rig.session.Back({rig.port, 0, commands.list()});
    rig.session.Forward({rig.port, 0, commands.list()});
    for (const std::uint32_t w : rig.sent()) {
        // The status is in the lowest byte of a word, the controller in the next and the value in
        // the third.
        const unsigned controller = (w >> 8) & 0x7F;
        EXPECT_TRUE(controller != 80 && controller != 20 && controller != 52) << std::hex << w;
    }
    // The count also catches messages of the NRPN Erase, which the loop cannot tell from Detune's
    // by their controllers. Each of the two steps sends 1 + 1 + 4 + 2 = 8 messages, 16 together;
    // Detune takes 99, 98, 6 and 38, and the RPN null takes 101 and 100.
    EXPECT_EQ(rig.sent().size(), 2 * (1 + 1 + 4 + 2)) << "Cutoff, Tempo, Detune, RPN null";
}

// A Command NRPN that the instrument reads with data entry 6 alone is left out as well, and so
// is a data entry that follows a Command NRPN's own message: it would set that NRPN again.
TEST(Commands, ANarrowCommandNrpnAndADataEntryAfterACommandAreLeftOut)
{
    const Map map("[Cutoff]\nController=74\n[Wipe]\nNRPN=302\nDataEntry=MSB\nRole=Command\n"
                  "[Erase]\nNRPN=300\nRole=Command\n[Detune]\nNRPN=301\n");
    const auto cc = [](int controller, int value) {
        return PatchEntry{"", EntryKind::ControlChange, std::uint16_t(controller),
                          std::uint16_t(value)};
    };
    // The raw messages select 2 * 128 + 46 = 302, Wipe, and the first data entry would set it. The
    // Erase entry sends its own selection of 300, so the raw 6 and 38 after it would set Erase
    // once more. The Detune entry then moves the selection to 301, and the data entry behind it is
    // harmless to the Commands.
    Patch file{{cc(99, 2),
                cc(98, 46),
                cc(6, 9), // Wipe
                {"Erase", EntryKind::NRPN, 300, 77},
                cc(6, 5),
                cc(38, 1), // Erase again
                {"Detune", EntryKind::NRPNMSB, 301, 8},
                cc(6, 4), // Detune again
                cc(74, 3)}};
    // The patch is changed in place. The selected NRPN has to be followed through raw messages and
    // NRPN entries alike, including entries that are themselves dropped, or the data entries after
    // Erase would slip through.
    LeaveOutCommands(file, map.list());
    std::vector<int> kept; // controllers, or the NRPN of an NRPN entry
    for (const PatchEntry &entry : file.entries)
        kept.push_back(entry.controller);
    // The number selection alone sets nothing; a data entry for Detune stays.
    EXPECT_EQ(kept, (std::vector<int>{99, 98, 301, 6, 74}));
}

TEST(MutatedPatch, StaysInsideTheAllowedValuesAndTheStrength)
{
    // Mutation counts in positions among the allowed values, not in the values themselves. Wide
    // has positions 0 to 10 and Sparse 0 to 3, with very uneven gaps; Single has one position and
    // cannot move.
    const Map map(listFile({{"Wide", 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
                            {"Sparse", 2, {5, 6, 100, 127}},
                            {"Single", 3, {42}}}));
    // Current values, one of them not allowed: it moves from the nearest allowed one (6).
    CurrentValues current;
    // The values are recorded on channel 3, the one MutatedPatch is asked about below. Wide starts
    // at 50, position 5. Sparse holds 9, which is 3 away from 6 and 91 from 100, so it starts at
    // position 1.
    for (const auto &[controller, value] : {std::pair{1, 50}, {2, 9}, {3, 42}})
        current.ControlChange(3, std::uint8_t(controller), std::uint8_t(value));
    // The limit is the strength as a percentage of the span, rounded down. At 34 %, 10 positions
    // give 3.4, so 3, and 3 positions give 1.02, so 1. At 99 % they give 9.9 and 2.97, so 9 and 2,
    // and at 1 % nothing can move.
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
            // A multiple of 10 is an allowed value of Wide, and dividing by 10 then gives its
            // position, which is compared with the start at 5.
            EXPECT_EQ(wide % 10, 0);
            EXPECT_LE(std::abs(wide / 10 - 5), c.wideSteps) << c.strength;
            const std::vector<int> sparseValues = {5, 6, 100, 127};
            const auto at = std::find(sparseValues.begin(), sparseValues.end(), sparse);
            ASSERT_NE(at, sparseValues.end()) << sparse;
            // The index of the value found is its position, and 1 is the position of the nearest
            // allowed value, 6.
            EXPECT_LE(std::abs(int(at - sparseValues.begin()) - 1), c.sparseSteps) << c.strength;
            EXPECT_EQ(p.entries[2].value, 42);
            wideSeen.insert(wide);
        }
        // The range is cut at both ends of the list. With 2 steps it is positions 3 to 7, which
        // makes 5 values; with 9 steps it would be -4 to 14 and is cut to 0 to 10, which makes 11.
        // The seeds are the same in every run, so the outcome does not vary.
        const int reachable = std::min(10, 5 + c.wideSteps) - std::max(0, 5 - c.wideSteps) + 1;
        EXPECT_EQ(int(wideSeen.size()), reachable) << "every reachable value comes up";
    }
}

TEST(MutatedPatch, FullDrawWithoutACurrentValueAndAtFullStrength)
{
    const ParameterList &list = defaultMap().list();
    const CurrentValues none;
    CurrentValues all;
    // Recording a patch drawn from another seed gives each parameter a current value, one that the
    // draws below have no reason to repeat.
    for (const PatchEntry &e : RandomPatch(list, 99).entries)
        RecordSent(all, 0, e);
    for (std::uint32_t seed : {3u, 1234u}) {
        const std::vector<int> randomized = values(RandomPatch(list, seed));
        // With no value to step from, a parameter is drawn from its whole range. It has to use the
        // random numbers exactly as RandomPatch does, or the two lists would differ.
        EXPECT_EQ(values(MutatedPatch(list, none, 0, 20, seed)), randomized) << "no current values";
        // At full strength the current value no longer matters, so the result is the plain draw
        // again even though values are recorded.
        EXPECT_EQ(values(MutatedPatch(list, all, 0, 100, seed)), randomized) << "100 %";
    }
    // Locking one leaves the others' values alone here too.
    const std::string locked = list[5].first;
    const Patch some =
        MutatedPatch(list, all, 0, 30, 8, [&](const std::string &n) { return n == locked; });
    Patch expected = MutatedPatch(list, all, 0, 30, 8);
    // As with Randomize, the expectation is the full result without the locked name, so the locked
    // parameter must still use its share of random numbers.
    std::erase_if(expected.entries, [&](const PatchEntry &e) { return e.name == locked; });
    EXPECT_EQ(some.entries, expected.entries);
}

TEST(PatchHistory, BackForwardAndBranch)
{
    PatchHistory h;
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_FALSE(h.CanGoForward());
    // The value serves as a label, which makes it visible which patch the history returns.
    const auto patch = [](int n) {
        return Patch{{{"P", EntryKind::ControlChange, 1, std::uint16_t(n)}}};
    };
    for (int n = 0; n < 3; ++n)
        h.Add(patch(n));
    EXPECT_TRUE(h.CanGoBack());
    EXPECT_FALSE(h.CanGoForward());
    // Previous looks at the neighbour without moving there; the two steps back that follow still
    // start from patch 2.
    EXPECT_EQ(h.Previous(), patch(1));
    h.StepBack();
    h.StepBack();
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_EQ(h.Current(), patch(0));
    EXPECT_EQ(h.Next(), patch(1));
    // From patch 0 this moves to patch 1, so the patch added next takes the place of patch 2. The
    // history is then 0, 1, 9, which is again three long.
    h.StepForward();
    h.Add(patch(9)); // drops patch 2
    EXPECT_EQ(h.size(), 3u);
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.Previous(), patch(1));

    // More patches are added than the history can keep, so the oldest ones fall out and the newest
    // stays current. The last label is 1199 % 128 = 47; the remainder keeps it within 7 bits.
    for (int n = 0; n < 1200; ++n)
        h.Add(patch(n % 128));
    EXPECT_EQ(h.size(), PatchHistory::kCapacity);
    EXPECT_EQ(h.Current(), patch(1199 % 128));
}

TEST(Panic, SilencesEveryChannelAndEverySoundingNote)
{
    Rig rig;
    // The port keeps its own record of sounding notes. Clearing the service's list below removes
    // the Note Ons from the expected output but not from that record.
    rig.port.NoteOn(0, 60, 100);
    rig.port.NoteOn(9, 36, 90);
    rig.port.NoteOn(9, 38, 90);
    rig.clear();
    Panic(rig.port);

    std::vector<std::uint32_t> expected;
    // Sounding notes are ended one by one before their channel gets All Sound Off and All Notes
    // Off, for instruments that heed only one of the two ways. The channels go upward and the
    // notes within a channel too, so the result is 3 Note Offs and 16 * 2 controllers, 35
    // messages.
    for (unsigned channel = 0; channel < 16; ++channel) {
        if (channel == 0)
            expected.push_back(word(0x80, 60, 64));
        if (channel == 9)
            expected.insert(expected.end(), {word(0x89, 36, 64), word(0x89, 38, 64)});
        expected.push_back(word(0xB0 | channel, kAllSoundOff));
        expected.push_back(word(0xB0 | channel, kAllNotesOff));
    }
    EXPECT_EQ(rig.sent(), expected);
    // The port has to forget the notes as well, or a later panic would end them a second time.
    for (std::uint8_t note : {36, 38, 60})
        EXPECT_FALSE(rig.port.GetNoteState(note == 60 ? 0 : 9, note));
}

// Each patch that enters the history is on disk when the command returns, and the next run
// steps Back into it with the bytes it sent.
TEST(PatchSession, TheHistoryIsOnDiskBeforeTheCommandReturns)
{
    TempDir dir;
    const std::string path = dir.file("history");
    const ParameterList &list = defaultMap().list();
    Rig rig;
    // An empty result means that there was no problem; a problem would come back as a value and
    // not as an exception.
    ASSERT_EQ(rig.session.KeepHistoryIn(path), std::nullopt);
    ASSERT_GT(rig.session.Randomize({rig.port, 2, list}), 0u);
    {
        // The file is read while the session that wrote it is still alive, so what is found was
        // written by the command itself and not on closing. The block ends this second reader
        // before the session writes again.
        PatchHistory read;
        HistoryFile file(path);
        ASSERT_EQ(file.Load(read), std::nullopt);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.Current(), rig.session.history().Current());
    }
    // The record goes on growing, so the first patch's bytes have to be taken before Mutate adds
    // its own.
    const std::vector<std::uint32_t> first = rig.sent();
    ASSERT_GT(rig.session.Mutate({rig.port, 2, list}, 30), 0u);
    EXPECT_EQ(rig.session.TakeHistoryProblem(), std::nullopt);

    // The new rig shares nothing with the first but the file. It starts at the newest of the two
    // patches, so a single Back reaches the first one.
    Rig next;
    ASSERT_EQ(next.session.KeepHistoryIn(path), std::nullopt);
    ASSERT_EQ(next.session.history().size(), 2u);
    next.session.Back({next.port, 2, list});
    EXPECT_EQ(next.sent(), first) << "Back sends the first patch as it went out";
}

TEST(PatchSession, RandomizeSendsEachUnlockedParameterOnce)
{
    Rig rig;
    const Map map(listFile({{"Cutoff", 74, {0, 64, 127}}, {"Volume", 7, {100}}, {"Res", 71, {3}}}));
    // Locks are stored under the name of the file in use, so the file is chosen before a lock is
    // set.
    rig.session.locks().UseFile("/maps/a.ini");
    rig.session.locks().SetLocked("Volume", true);
    rig.session.Randomize({rig.port, 2, map.list()});

    // The rig's first seed is 1, so this repeats the draw of the session. It is made without
    // locks, and Cutoff still gets the value that was sent with Volume locked.
    const Patch drawn = RandomPatch(map.list(), 1);
    EXPECT_EQ(rig.sent(), (std::vector<std::uint32_t>{word(0xB2, 74, drawn.entries[0].value),
                                                      word(0xB2, 71, 3)}));
    EXPECT_EQ(rig.store.kept["/maps/a.ini"], std::set<std::string>{"Volume"});
    EXPECT_EQ(rig.session.locks().LockedCount(map.list()), 1);
    EXPECT_EQ(rig.session.history().size(), 1u);

    // With every parameter locked, nothing goes out and the history stays as it was.
    rig.session.locks().SetLocked("Cutoff", true);
    rig.session.locks().SetLocked("Res", true);
    rig.clear();
    // The result is 0 when nothing is left to send. The command then must not add an empty patch,
    // which would also cut off whatever lay ahead in the history.
    EXPECT_EQ(rig.session.Randomize({rig.port, 2, map.list()}), 0u);
    EXPECT_EQ(rig.session.Mutate({rig.port, 2, map.list()}, 50), 0u);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.session.history().size(), 1u);
}

TEST(PatchSession, BackAndForwardResendWholePatchesWithTheirOwnControllers)
{
    Rig rig;
    const Map first(listFile({{"Cutoff", 74, {0, 64, 127}}, {"Attack", 73, {0, 1, 2, 3}}}));
    rig.session.Randomize({rig.port, 0, first.list()});
    // The bytes are copied now, as the record will also hold those of the patches that follow.
    const std::vector<std::uint32_t> firstBytes = rig.sent();
    rig.session.Mutate({rig.port, 0, first.list()}, 20);

    // A new map with other controllers: Back still sends what the first patch meant.
    const Map second(listFile({{"Drive", 20, {0, 127}}}));
    rig.session.Randomize({rig.port, 0, second.list()});
    EXPECT_EQ(rig.session.history().size(), 3u);
    // This step goes to the mutated patch. The record is cleared after it, so that what is
    // compared below is the first patch alone.
    rig.session.Back({rig.port, 0, second.list()});
    rig.clear();
    rig.session.Back({rig.port, 0, second.list()});
    // The map in use has neither controller 74 nor 73, so the entries must carry their own
    // controllers and cannot be looked up by name when they are sent.
    EXPECT_EQ(rig.sent(), firstBytes);
    EXPECT_FALSE(rig.session.history().CanGoBack());

    // The channel is the one chosen now.
    rig.clear();
    // The step goes to the mutated patch, which has two entries. Its status is B5, so the channel
    // is not stored with the patch but taken from the destination.
    rig.session.Forward({rig.port, 5, second.list()});
    ASSERT_EQ(rig.sent().size(), 2u);
    EXPECT_EQ(rig.sent()[0] & 0xFF, 0xB5u);
    EXPECT_TRUE(rig.session.history().CanGoForward());

    // Sending a new patch here drops the one ahead.
    rig.session.Randomize({rig.port, 0, first.list()});
    // The history stood at the second of three patches. The new one replaces the third, so the
    // size is 3 again and nothing lies ahead.
    EXPECT_EQ(rig.session.history().size(), 3u);
    EXPECT_FALSE(rig.session.history().CanGoForward());
}

// A patch made with another map is sent back without what the map in use keeps to itself:
// its Setup rows and what is locked, though the patch names them otherwise; its own
// parameters' entries go as they were, and the step says the patch came from elsewhere.
TEST(PatchSession, BackIntoAnotherMapsPatchKeepsThisMapsSetupAndLocks)
{
    Rig rig;
    // Volume and Pan go by other names in the second map but use the same controllers, 7 and 10.
    // Leaving them out when stepping back therefore has to go by controller and not by name.
    const Map synth(listFile({{"Volume", 7, {100, 109}},
                              {"Cutoff", 74, {1, 2}},
                              {"Pan", 10, {64}},
                              {"Attack", 73, {5, 6}}}));
    rig.session.Randomize({rig.port, 0, synth.list()});
    const Map chart("[MIDI volume]\nController=7\nRole=Setup\n"
                    "[Cutoff]\nController=74\n[Pan position]\nController=10\n"
                    "[Release]\nController=72\n");
    // The name handed over is the chart's Setup row, which becomes locked as the file is opened
    // for the first time.
    rig.session.ParameterFileChanged("chart.ini", {"MIDI volume"});
    rig.session.locks().SetLocked("Pan position", true);
    // This puts a patch of the chart's own after the synth's, so Back crosses from one map to the
    // other and Forward returns.
    rig.session.Randomize({rig.port, 0, chart.list()});
    rig.clear();

    EXPECT_TRUE(rig.session.Back({rig.port, 0, chart.list()})) << "from another map";
    // A set is enough here, since the question is which controllers go out and not in what order.
    std::set<unsigned> controllers;
    for (const std::uint32_t w : rig.sent())
        controllers.insert((w >> 8) & 0x7F);
    EXPECT_EQ(controllers, (std::set<unsigned>{74, 73}))
        << "volume is a Setup row and pan is locked here; attack is no parameter of the chart";
    // What is held back is decided at the moment of sending. The stored patch still has its four
    // entries, so it goes out in full under a map without these locks.
    EXPECT_EQ(rig.session.history().Current().entries.size(), 4u) << "the patch keeps its bytes";

    rig.clear();
    // The step reports false because this patch belongs to the map in use, so nothing in it has to
    // be matched by controller.
    EXPECT_FALSE(rig.session.Forward({rig.port, 0, chart.list()})) << "the chart's own patch";
    EXPECT_EQ(rig.sent().size(), 2u) << "Cutoff and Release, as they went out";
}

// Choosing the section in use among alternatives unlocks its shared parameters and locks
// the others', and the choice is kept for the file beside its locks.
TEST(Locks, TheSectionInUseIsUnlockedItsAlternativesLockedAndTheChoiceKept)
{
    // The section is the part of the name before the colon. Engine VA and Engine FM are
    // alternatives because Tone and Ratio share controller 20; Drive, Feedback and Level share a
    // controller with nothing.
    const Map map("[Engine VA: Tone]\nController=20\n[Engine VA: Drive]\nController=21\n"
                  "[Engine FM: Ratio]\nController=20\n[Engine FM: Feedback]\nController=22\n"
                  "[Amp: Level]\nController=23\n");
    MemoryLockStore store;
    Locks locks(store);
    // Ratio begins as locked, so the next step shows both directions at once: it is unlocked with
    // its section while Tone is locked.
    locks.UseFile("engines.ini", {"Engine FM: Ratio"});
    locks.UseSection(map.list(), "Engine FM");
    EXPECT_FALSE(locks.IsLocked("Engine FM: Ratio"));
    EXPECT_TRUE(locks.IsLocked("Engine VA: Tone"));
    EXPECT_FALSE(locks.IsLocked("Engine VA: Drive")) << "it shares nothing";
    EXPECT_FALSE(locks.IsLocked("Engine FM: Feedback"));
    EXPECT_EQ(locks.SectionsInUse(), std::set<std::string>{"Engine FM"});

    // A second object over the same store stands for the next run. It gets no names and no
    // section, so what it knows comes from the store.
    Locks later(store);
    later.UseFile("engines.ini");
    EXPECT_EQ(later.SectionsInUse(), std::set<std::string>{"Engine FM"});
    EXPECT_TRUE(later.IsLocked("Engine VA: Tone"));
    // The section is found although its letters are in another case, and it is kept in the form
    // given. It replaces Engine FM in the kept set, since two alternatives cannot be in use
    // together, and the locks on Tone and Ratio change places.
    later.UseSection(map.list(), "engine va");
    EXPECT_EQ(later.SectionsInUse(), std::set<std::string>{"engine va"}) << "one of a group";
    EXPECT_TRUE(later.IsLocked("Engine FM: Ratio"));
    EXPECT_FALSE(later.IsLocked("Engine VA: Tone"));
    later.UseSection(map.list(), "Amp"); // no alternatives: nothing changes
    EXPECT_EQ(later.SectionsInUse(), std::set<std::string>{"engine va"});
}

TEST(PatchSession, MutateStartsFromWhatWasLastSent)
{
    Rig rig;
    const Map map(listFile({{"Wide", 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}}));
    // The entries have no names, as they would come from a file. The program change has no
    // parameter in the map and still has to be sent and kept.
    const Patch opened{
        {{"", EntryKind::ControlChange, 1, 50}, {"", EntryKind::ProgramChange, 0, 7}}};
    rig.session.SendOpened({rig.port, 0, map.list()}, opened);
    EXPECT_EQ(rig.sent(), (std::vector<std::uint32_t>{word(0xB0, 1, 50), word(0xC0, 7)}));
    EXPECT_EQ(rig.session.history().Current().entries[0].name, "Wide") << "named after the map";
    EXPECT_EQ(rig.session.history().Current().origin, PatchOrigin::PatchFile);

    // Wide has 10 positions of span, so 10 % is one position, which is 10 in value. Each pass is
    // measured from the value before it, so the value may wander far from 50 without failing.
    for (int pass = 0; pass < 20; ++pass) {
        const int before = rig.session.currentValues().Controller(0, 1).value();
        rig.session.Mutate({rig.port, 0, map.list()}, 10); // one position either way
        const int after = rig.session.currentValues().Controller(0, 1).value();
        EXPECT_LE(std::abs(after - before), 10);
    }
}

// The synthesizer holds one value per channel and controller, whichever map's name sent it.
TEST(PatchSession, MutateStartsFromWhatTheSynthesizerHoldsWhoeverSentIt)
{
    Rig rig;
    // Thirteen values, 0 to 120, give 12 positions of span. One percent of 12 rounds down to 0, so
    // Mutate at that strength sends back exactly the value it started from and so reveals it.
    std::vector<int> wide;
    for (int v = 0; v <= 120; v += 10)
        wide.push_back(v);
    const Map first(listFile({{"Filter Cutoff", 74, wide}}));
    const Map second(listFile({{"Cutoff", 74, wide}}));
    // Each of these patches is a single Control Change, so the last word's third byte is the
    // cutoff.
    const auto cutoffSent = [&] { return int(rig.sent().back() >> 16); };
    rig.session.Randomize({rig.port, 0, first.list()});
    const int held = cutoffSent();
    // The test means something only if the two names were last sent with different values. The
    // seeds count up, so each round draws anew.
    do // until the second map's patch holds another value
        rig.session.Randomize({rig.port, 0, second.list()});
    while (cutoffSent() == held);
    // Going back to the start sends the first map's patch again, under the second map. The
    // instrument then holds its value, although the name Cutoff was last drawn with another.
    while (rig.session.history().CanGoBack())
        rig.session.Back({rig.port, 0, second.list()});
    ASSERT_EQ(cutoffSent(), held);
    rig.session.Mutate({rig.port, 0, second.list()}, 1); // a 1 % step on 12 positions: none
    EXPECT_EQ(cutoffSent(), held) << "moved from a value the synthesizer no longer holds";

    // Each channel holds its own value: Mutate on channel 5 starts from what channel 5 got.
    rig.session.Randomize({rig.port, 5, first.list()});
    // The value of channel 5 is noted before channel 0 is given a different one, so a Mutate that
    // looked at the wrong channel would send something else.
    const int onFive = cutoffSent();
    do
        rig.session.Randomize({rig.port, 0, first.list()});
    while (cutoffSent() == onFive);
    rig.session.Mutate({rig.port, 5, first.list()}, 1);
    EXPECT_EQ(cutoffSent(), onFive);
}

TEST(PatchSession, AFailedSendKeepsTheHistoryAndRecordsWhatWentOut)
{
    Rig rig;
    // Each parameter has one allowed value, so the messages are known whatever the seed is, and
    // the failing one stands in the middle.
    const Map map(listFile({{"A", 1, {5}}, {"B", 2, {6}}, {"C", 3, {7}}}));
    // The mask picks out the second byte of the word, the controller, so the send of controller 2
    // fails on whichever channel it goes.
    rig.service.failSend = [](const FakeMidiService::Call &call) {
        return (call.value & 0xFF00) == 0x0200 ? MMResult(11) : MMResult(kMidiOk);
    };
    // A goes out, B fails and C is not tried. The value that did reach the instrument has to be
    // recorded, since Mutate starts from it, but a patch that went out in part does not enter the
    // history.
    EXPECT_THROW(rig.session.Randomize({rig.port, 0, map.list()}), std::exception);
    EXPECT_TRUE(rig.session.history().empty());
    EXPECT_EQ(rig.session.currentValues().Controller(0, 1), 5);
    EXPECT_EQ(rig.session.currentValues().Controller(0, 2), std::nullopt);

    // An opened file may be long: its error says how far it got.
    rig.service.texts[11] = "The JACK server has stopped";
    try {
        rig.session.SendOpened({rig.port, 0, map.list()},
                               Patch{{{"", EntryKind::ControlChange, 1, 9},
                                      {"", EntryKind::ControlChange, 2, 9},
                                      {"", EntryKind::ControlChange, 3, 9}}});
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "(MIDI Output:) The JACK server has stopped; 1 of 3 "
                                         "messages of the file went out");
    }
    EXPECT_TRUE(rig.session.history().empty());
    // The 5 from the earlier attempt is replaced by 9, as this message did go out before the
    // failure.
    EXPECT_EQ(rig.session.currentValues().Controller(0, 1), 9);
    EXPECT_EQ(rig.session.currentValues().Controller(0, 2), std::nullopt);
}

// A section's Randomize on channel 3, byte for byte; each section allows one value.
TEST(WideParameters, EachKindGoesOnTheWireWhole)
{
    // Each range or list leaves one value to draw, so the bytes do not depend on the seed. Limits
    // are cut to what the message can carry: for the range 16383 to 99999 the only value left is
    // 16383, and for 20000 to 30000 there is none, which sends 0.
    const struct
    {
        const char *what;
        const char *file;
        // An NRPN goes out as its number in 99 and 98, then its value in 6 and, unless it is on
        // MSB alone, 38. The closing 101 and 100 with 127 deselect it, so that a stray data entry
        // changes nothing. In the last row this comes once, after the last parameter, and not
        // after each NRPN.
        std::vector<std::uint32_t> bytes;
    } cases[] = {
        {"7-bit", "[A]\nController=74\nRangeMin=64\nRangeMax=64\n", {word(0xB3, 74, 64)}},
        {"7-bit list skips values above 127",
         "[A]\nType=List\nController=7\nValue0=300\nValue1=5\n",
         {word(0xB3, 7, 5)}},
        {"14-bit pair", // 8193 = 64 * 128 + 1
         "[A]\nController=16\nControllerLSB=48\nRangeMin=8193\nRangeMax=8193\n",
         {word(0xB3, 16, 64), word(0xB3, 48, 1)}},
        {"14-bit list",
         "[A]\nType=List\nController=1\nControllerLSB=33\nValue5=16383\n",
         {word(0xB3, 1, 127), word(0xB3, 33, 127)}},
        {"NRPN", // 1234 = 9 * 128 + 82, 300 = 2 * 128 + 44
         "[A]\nNRPN=1234\nType=List\nValue0=300\n",
         {word(0xB3, 99, 9), word(0xB3, 98, 82), word(0xB3, 6, 2), word(0xB3, 38, 44),
          word(0xB3, 101, 127), word(0xB3, 100, 127)}},
        {"NRPN in hexadecimal, range clipped",
         "[A]\nNRPN=$3FFF\nRangeMin=16383\nRangeMax=99999\n",
         {word(0xB3, 99, 127), word(0xB3, 98, 127), word(0xB3, 6, 127), word(0xB3, 38, 127),
          word(0xB3, 101, 127), word(0xB3, 100, 127)}},
        {"NRPN on data entry MSB",
         "[A]\nNRPN=300\nDataEntry=MSB\nRangeMin=100\nRangeMax=100\n",
         {word(0xB3, 99, 2), word(0xB3, 98, 44), word(0xB3, 6, 100), word(0xB3, 101, 127),
          word(0xB3, 100, 127)}},
        {"NRPN on data entry MSB keeps to 7 bits",
         "[A]\nNRPN=0\nDataEntry=msb\nRangeMin=127\n",
         {word(0xB3, 99, 0), word(0xB3, 98, 0), word(0xB3, 6, 127), word(0xB3, 101, 127),
          word(0xB3, 100, 127)}},
        {"no allowed value sends 0, as a 7-bit one does",
         "[A]\nNRPN=3\nRangeMin=20000\nRangeMax=30000\n",
         {word(0xB3, 99, 0), word(0xB3, 98, 3), word(0xB3, 6, 0), word(0xB3, 38, 0),
          word(0xB3, 101, 127), word(0xB3, 100, 127)}},
        {"one RPN null after the last NRPN",
         "[N1]\nNRPN=1\nRangeMax=0\n[C]\nController=7\nRangeMin=1\nRangeMax=1\n"
         "[N2]\nNRPN=16383\nRangeMin=2\nRangeMax=2\n[P]\nController=2\nControllerLSB=34\n"
         "RangeMin=3\nRangeMax=3\n",
         {word(0xB3, 99, 0), word(0xB3, 98, 1), word(0xB3, 6, 0), word(0xB3, 38, 0),
          word(0xB3, 7, 1), word(0xB3, 99, 127), word(0xB3, 98, 127), word(0xB3, 6, 0),
          word(0xB3, 38, 2), word(0xB3, 2, 0), word(0xB3, 34, 3), word(0xB3, 101, 127),
          word(0xB3, 100, 127)}},
    };
    for (const auto &c : cases) {
        // A new rig for each row gives it an empty record, no locks and the first seed again.
        Rig rig;
        const Map map(c.file);
        rig.session.Randomize({rig.port, 3, map.list()});
        EXPECT_EQ(rig.sent(), c.bytes) << c.what;
    }

    // Locking the only NRPN leaves out its RPN null too.
    Rig rig;
    const Map map("[N]\nNRPN=1\n[C]\nController=7\nRangeMin=1\nRangeMax=1\n");
    rig.session.locks().SetLocked("N", true);
    // An RPN null without an NRPN before it would be a needless message, so the closing entry
    // depends on what is left after the locks and not on the map.
    rig.session.Randomize({rig.port, 0, map.list()});
    EXPECT_EQ(rig.sent(), std::vector<std::uint32_t>{word(0xB0, 7, 1)});
}

// The bytes F0 and 7D become the text "F0 7D": two capital digits each, and a space before every
// byte but the first.
std::string hex(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        text += text.empty() ? "" : " ";
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// What the port was handed, short messages and System Exclusive alike, in order, each as hex.
std::vector<std::string> messagesOf(const FakeMidiService &service)
{
    // A short message is a word with its first byte lowest, and it is written as three bytes even
    // if its kind has two. Calls that send nothing, such as closing the port, are passed over.
    std::vector<std::string> out;
    for (const auto &c : service.calls)
        if (c.what == "short")
            out.push_back(hex(
                {std::uint8_t(c.value), std::uint8_t(c.value >> 8), std::uint8_t(c.value >> 16)}));
        else if (c.what == "long")
            out.push_back(hex(c.bytes));
    return out;
}

// A map that speaks System Exclusive: each parameter's message goes out whole on the channel
// chosen, in file order among the Control Changes; Mutate steps from what was sent, a Command
// never goes out, and Back sends the same messages again.
TEST(SysExParameters, GoOutWholeMutateFromWhatWasSentAndComeBack)
{
    Rig rig;
    // Level holds its channel in the low half of its third byte and Pitch in its fourth, and Store
    // is a Command. Level's range is 0 to 99, and Pitch needs four nibbles for values up to 61000.
    const Map map("[Level]\nSysEx=F0 7D 1n 01 10 vv F7\nRangeMax=99\n[Cutoff]\nController=74\n"
                  "[Pitch]\nSysEx=F0 7D 20 0n 41 03 n3 n2 n1 n0 F7\nRangeMin=1000\n"
                  "RangeMax=61000\n[Store]\nSysEx=F0 7D 1n 02 vv F7\nRole=Command\n");
    const PatchDestination to{rig.port, 5, map.list()};
    rig.session.Randomize(to);
    // This is a copy, since the history moves on while the first patch is still needed for the
    // comparison at the end.
    const Patch first = rig.session.history().Current();
    ASSERT_EQ(first.entries.size(), 3u) << "the Command is left out";
    // The expected bytes are built from the values drawn, for channel 5: 15, B5 and 05. Pitch puts
    // four bits in each byte, highest first, so 1000, which is 03E8 in hexadecimal, goes out as 00
    // 03 0E 08.
    const auto messagesFor = [](const Patch &p) {
        const auto v = [&](std::size_t i) { return p.entries[i].value; };
        return std::vector<std::string>{
            hex({0xF0, 0x7D, 0x15, 0x01, 0x10, std::uint8_t(v(0)), 0xF7}),
            hex({0xB5, 74, std::uint8_t(v(1))}),
            hex({0xF0, 0x7D, 0x20, 0x05, 0x41, 0x03, std::uint8_t(v(2) >> 12 & 15),
                 std::uint8_t(v(2) >> 8 & 15), std::uint8_t(v(2) >> 4 & 15),
                 std::uint8_t(v(2) & 15), 0xF7})};
    };
    EXPECT_EQ(messagesOf(rig.service), messagesFor(first));

    Patch last = first;
    // Each step is measured from the patch before it. For Level, 5 % of 99 is 4.95, so at most 4;
    // for Pitch, 5 % of 60000 is 3000. A step must also stop at the ends of the range rather than
    // pass them.
    for (int pass = 0; pass < 40; ++pass) {
        rig.session.Mutate(to, 5);
        const Patch &now = rig.session.history().Current();
        ASSERT_EQ(now.entries.size(), 3u);
        EXPECT_LE(std::abs(now.entries[0].value - last.entries[0].value), 4); // 5 % of 99
        EXPECT_LE(std::abs(now.entries[2].value - last.entries[2].value), 3000);
        EXPECT_GE(now.entries[2].value, 1000);
        EXPECT_LE(now.entries[2].value, 61000);
        last = now;
    }
    // Without this, a Mutate that sent the same values again would satisfy the limits above.
    EXPECT_NE(last.entries[2].value, first.entries[2].value) << "Mutate moved it";

    // Back knows each SysEx entry for this map's own parameter, so it keeps every one.
    while (rig.session.history().CanGoBack())
        ASSERT_FALSE(rig.session.Back(to)) << "a patch of this map taken for another map's";
    // The loop has ended at the first patch. One step forward and a cleared record make sure that
    // the Back after it is the only thing compared.
    rig.session.Forward(to);
    rig.clear();
    rig.session.Back(to);
    EXPECT_EQ(rig.session.history().Current(), first);
    EXPECT_EQ(messagesOf(rig.service), messagesFor(first));
}

// A patch file's System Exclusive messages: a Command's is left out, another parameter's is
// given back to it with its value, and one the map does not know goes out as it stands.
TEST(SysExParameters, AnOpenedPatchLeavesOutACommandsMessage)
{
    const Map map("[Level]\nSysEx=F0 7D 1n 01 10 vv F7\n[Store]\nSysEx=F0 7D 1n 02 vv F7\n"
                  "Role=Command\n");
    // A message is built as a file's reader would give it: without a name, and with the channel
    // already written into its bytes.
    const auto message = [](std::vector<std::uint8_t> bytes) {
        PatchEntry e{"", EntryKind::SysEx};
        e.sysex = std::make_shared<const SysExTemplate>(SysExTemplate::Message(bytes));
        return e;
    };
    Rig rig;
    // The first two messages were made for channel 3, as their byte 13 shows, and the destination
    // is channel 4. They have to be recognised as Store's and Level's in spite of that other
    // channel.
    rig.session.SendOpened({rig.port, 4, map.list()},
                           {{message({0xF0, 0x7D, 0x13, 0x02, 0x01, 0xF7}),
                             message({0xF0, 0x7D, 0x13, 0x01, 0x10, 77, 0xF7}),
                             message({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}});
    // Level's message is written anew for channel 4, so 13 becomes 14, with 77 as 4D. The last one
    // fits no parameter and keeps its bytes, so nothing in it is taken for a channel.
    EXPECT_EQ(messagesOf(rig.service),
              (std::vector<std::string>{"F0 7D 14 01 10 4D F7", "F0 7E 7F 09 01 F7"}));
    // The value is recorded for Level and not merely as bytes sent, which lets a later Mutate
    // start from it.
    EXPECT_EQ(rig.session.currentValues().ValueOf(4, *map.list()[0].second), 77);
}

TEST(WideParameters, DrawsReachBothEndsAndStayInside)
{
    // Narrow has 16383 - 16000 + 1 = 384 values at the top of the range, Full has all 16384, and
    // the list's values are far apart and not in rising order.
    const Map map("[Narrow]\nNRPN=1\nRangeMin=16000\nRangeMax=16383\n"
                  "[Full]\nController=1\nControllerLSB=33\n"
                  "[List]\nType=List\nNRPN=2\nValue0=5000\nValue1=200\nValue2=16383\n");
    std::set<int> narrow, full, list;
    for (std::uint32_t seed = 0; seed < 20000; ++seed) {
        // The product wraps around at 32 bits. The factor is odd, so different seeds stay
        // different, and neighbouring ones end up far apart.
        const Patch p = RandomPatch(map.list(), seed * 2654435761u);
        // The fourth entry is the RPN null that closes the two NRPNs.
        ASSERT_EQ(p.entries.size(), 4u);
        narrow.insert(p.entries[0].value);
        full.insert(p.entries[1].value);
        list.insert(p.entries[2].value);
    }
    EXPECT_EQ(*narrow.begin(), 16000);
    EXPECT_EQ(*narrow.rbegin(), 16383);
    EXPECT_EQ(narrow.size(), 384u) << "every value comes up";
    EXPECT_LE(*full.rbegin(), 16383);
    // The ends are tested as bands of 16 values, because 20000 draws from 16384 values leave many
    // single values out; about 20 draws should fall into each band.
    EXPECT_LT(*full.begin(), 16) << "the low end comes up";
    EXPECT_GT(*full.rbegin(), 16367) << "the high end comes up";
    // An even draw would give about 11500 different values, so the limit leaves ample room and
    // still fails for a draw in coarse steps.
    EXPECT_GT(full.size(), 7000u) << "spread over the whole range";
    EXPECT_EQ(list, (std::set<int>{200, 5000, 16383}));
}

TEST(WideParameters, MutateCountsPositionsFromWhatTheSynthesizerHolds)
{
    const Map map("[Pair]\nController=16\nControllerLSB=48\n"
                  "[Nrpn]\nNRPN=700\nRangeMin=1000\nRangeMax=2000\n"
                  "[Coarse]\nNRPN=701\nDataEntry=MSB\n");
    const TParameterObject &pair = *map.list()[0].second, &nrpn = *map.list()[1].second,
                           &coarse = *map.list()[2].second;
    CurrentValues current;
    // What a patch file may hold: the pair's high half, the two NRPNs, then an RPN null and
    // a data entry that must change nothing.
    const std::vector<std::pair<int, int>> sent = {{16, 64},   {99, 5},    {98, 60}, {6, 11},
                                                   {38, 64},   {98, 61},   {6, 99},  {38, 5},
                                                   {101, 127}, {100, 127}, {6, 0}};
    // The number 5 * 128 + 60 is 700 and 5 * 128 + 61 is 701, so the lone 98 moves the selection
    // on with the old high half. The 38 after it does not count for Coarse, which is read from
    // data entry 6 alone. After 101 and 100 with 127 nothing is selected, so the last data entry
    // has no target.
    for (const auto &[controller, value] : sent)
        current.ControlChange(1, std::uint8_t(controller), std::uint8_t(value));
    EXPECT_EQ(current.ValueOf(1, pair), 8192) << "the low half counts as 0 until sent";
    // This is 1472, the value from which the mutations below count their steps.
    EXPECT_EQ(current.ValueOf(1, nrpn), 11 * 128 + 64);
    EXPECT_EQ(current.ValueOf(1, coarse), 99);
    EXPECT_EQ(current.ValueOf(0, nrpn), std::nullopt) << "another channel holds nothing";
    // The low half arrives alone and is joined to the high half already held: 64 * 128 + 5 = 8197.
    current.ControlChange(1, 48, 5);
    EXPECT_EQ(current.ValueOf(1, pair), 8197);

    // The farthest moves are collected to show that the steps are also large enough. Limits from
    // above alone would be met by a Mutate that hardly moves.
    std::array<int, 2> farthest{}; // of the pair and the NRPN, over every seed
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        const Patch p = MutatedPatch(map.list(), current, 1, 1, seed);
        ASSERT_EQ(p.entries.size(), 4u);
        // 1 % of 16383, 1000 and 127 positions of span
        EXPECT_LE(std::abs(p.entries[0].value - 8197), 163);
        EXPECT_LE(std::abs(p.entries[1].value - 1472), 10);
        EXPECT_LE(std::abs(p.entries[2].value - 99), 1);
        EXPECT_EQ(p.entries[3].kind, EntryKind::RPNNull);
        // Half of 16383 positions is 8191 and half of 1000 is 500. From 1472 the way down ends
        // after 472, at the lower limit of 1000, so the full 500 is possible only upward.
        const Patch wide = MutatedPatch(map.list(), current, 1, 50, seed);
        farthest[0] = std::max(farthest[0], std::abs(wide.entries[0].value - 8197));
        farthest[1] = std::max(farthest[1], std::abs(wide.entries[1].value - 1472));
        EXPECT_LE(farthest[0], 8191);
        EXPECT_LE(farthest[1], 500);
    }
    // A wide value's step is counted in its own positions, not on the 7-bit scale.
    EXPECT_GT(farthest[0], 6000);
    // Steps counted on a 7-bit scale would stay below 128 and miss this by far.
    EXPECT_GT(farthest[1], 400);
}

// Randomize a map of the three kinds, save it, open it again: the same bytes go out, as
// they do on Back, and Mutate starts from the values the file set.
TEST(WideParameters, APatchFileKeepsEveryMessage)
{
    TempDir dir;
    Rig rig;
    const Map map("[Cutoff]\nController=74\n[Pitch]\nController=16\nControllerLSB=48\n"
                  "[Detune]\nNRPN=1234\n[Wave]\nNRPN=9\nDataEntry=MSB\n");
    rig.session.Randomize({rig.port, 4, map.list()});
    const std::vector<std::uint32_t> randomized = rig.sent();
    // Cutoff takes 1 message, the Pitch pair 2, Detune 4, Wave 3 as it has no low data byte, and
    // the RPN null 2: together 12.
    ASSERT_EQ(randomized.size(), 1u + 2 + 4 + 3 + 2);
    const std::string path = dir.file("patch.mid");
    // What is saved is the current patch of the history, so this has to come before the next
    // Randomize.
    rig.session.SavePatchFile(path, 4, "map.ini");
    rig.session.Randomize({rig.port, 4, map.list()});
    rig.clear();
    rig.session.Back({rig.port, 4, map.list()});
    EXPECT_EQ(rig.sent(), randomized) << "Back";

    Rig again;
    // The second rig has sent nothing, so its bytes and values can come from the file alone.
    again.session.OpenPatchFile({again.port, 4, map.list()}, path);
    EXPECT_EQ(again.sent(), randomized);
    for (const auto &[name, parameter] : map.list())
        EXPECT_EQ(again.session.currentValues().ValueOf(4, *parameter),
                  rig.session.currentValues().ValueOf(4, *parameter))
            << name;
    // Two empty values are equal as well, so this makes sure that the comparison above had real
    // values to compare.
    EXPECT_NE(rig.session.currentValues().ValueOf(4, *map.list()[2].second), std::nullopt);
}

TEST(PacedPatches, GoOutWholeAfterTheCommandReturnedAndOnlyThenEnterTheHistory)
{
    const Map map("[Cutoff]\nController=74\n[Detune]\nNRPN=1234\n[Pitch]\nController=16\n"
                  "ControllerLSB=48\n");
    // A rig without spacing gives the reference. Both rigs begin with seed 1, so they draw the
    // same patch.
    Rig direct;
    direct.session.Randomize({direct.port, 2, map.list()});

    PacedRig rig(std::chrono::milliseconds(2));
    rig.session.Randomize({rig.port, 2, map.list()});
    // The history stays empty until Poll takes the outcome from the port. This holds even if the
    // other thread has already begun to send, as the session is not told by that thread directly.
    EXPECT_TRUE(rig.session.history().empty()) << "handed over, not sent yet";
    rig.settle();
    // Comparing the whole record shows that spreading the messages over time neither reorders nor
    // drops them.
    EXPECT_EQ(rig.sent(), direct.sent()) << "the same bytes as sent at once";
    ASSERT_EQ(rig.session.history().size(), 1u);
    for (const auto &[name, parameter] : map.list())
        EXPECT_EQ(rig.session.currentValues().ValueOf(2, *parameter),
                  direct.session.currentValues().ValueOf(2, *parameter))
            << name;
}

TEST(PacedPatches, ANewerPatchReplacesWhatWaitsAndPanicDropsIt)
{
    const ParameterList &list = defaultMap().list();
    // The default map's patch is 34 messages, so at 20 ms apart it takes well over half a second,
    // and the second Randomize arrives while the first is still waiting.
    PacedRig rig(std::chrono::milliseconds(20));
    rig.session.Randomize({rig.port, 0, list});
    rig.session.Randomize({rig.port, 0, list});
    rig.settle();
    ASSERT_EQ(rig.session.history().size(), 1u) << "the first patch never went out whole";
    // The first call used seed 1 and the second seed 2, so this tells which of the two entered the
    // history.
    EXPECT_EQ(rig.session.history().Current(), RandomPatch(list, 2));
    const std::vector<std::uint32_t> sent = rig.sent();
    // The second patch has to be there whole. Some of the first may have gone out before it, but
    // two full patches would make 68 messages.
    ASSERT_GE(sent.size(), 34u);
    EXPECT_LT(sent.size(), 68u);
    // What came of the first patch lies in front, so the last 34 words are the second patch.
    const std::vector<std::uint32_t> second(sent.end() - 34, sent.end());
    std::vector<std::uint32_t> expected;
    // The port sends a patch in groups and waits between them. Laid end to end, the groups give
    // the order on the wire.
    for (const auto &group : WireGroups(RandomPatch(list, 2), 0))
        for (const WireMessage &m : group)
            expected.push_back(m.word);
    EXPECT_EQ(second, expected);

    // Panic: what waits is dropped, the silencing goes at once.
    rig.session.Randomize({rig.port, 0, list});
    rig.session.Panic(rig.port);
    EXPECT_FALSE(rig.session.IsSending()) << "the dropped patch is forgotten";
    std::vector<std::uint32_t> now = rig.sent();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The panic ends with All Notes Off on channel 15, so that word at the end means it is
    // through. The record already has words in it here, so back() has something to return.
    while (now.back() != word(0xBF, kAllNotesOff) && std::chrono::steady_clock::now() < end)
        now = rig.sent();
    // Words from before the panic are skipped by count. No note is sounding, so the panic itself
    // is 16 * 2 = 32 messages.
    const std::vector<std::uint32_t> after(now.begin() + std::ptrdiff_t(sent.size()), now.end());
    ASSERT_GE(after.size(), 32u);
    EXPECT_LE(after.size(), 34u) << "at most the group going out came before the panic";
    EXPECT_EQ(after.back(), word(0xBF, kAllNotesOff));
    EXPECT_EQ(rig.session.history().size(), 1u);
    // Nothing of the patch follows, for as long as it would have taken to go out.
    end = std::chrono::steady_clock::now() + 34 * std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < end && rig.sent().size() == now.size())
        std::this_thread::yield();
    EXPECT_EQ(rig.sent().size(), now.size()) << "what waited went out after the panic";
}

TEST(PacedPatches, AFailureIsToldWithHowFarTheFileGot)
{
    PacedRig rig(std::chrono::milliseconds(1));
    // Here it is the third message that fails, after two have gone out, and it fails on the
    // sending thread.
    rig.service.failSend = [](const FakeMidiService::Call &call) {
        return (call.value & 0xFF00) == 0x0300 ? MMResult(11) : MMResult(kMidiOk);
    };
    rig.service.texts[11] = "The JACK server has stopped";
    const Map map(listFile({{"A", 1, {5}}, {"B", 2, {6}}, {"C", 3, {7}}}));
    // The call returns without an error, as nothing has failed yet; the failure has to be carried
    // over and told later.
    rig.session.SendOpened({rig.port, 0, map.list()},
                           Patch{{{"", EntryKind::ControlChange, 1, 9},
                                  {"", EntryKind::ControlChange, 2, 9},
                                  {"", EntryKind::ControlChange, 3, 9}}});
    std::string told;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Poll is called again and again until it throws, and the deadline keeps the test from hanging
    // if it does not.
    while (told.empty() && std::chrono::steady_clock::now() < end) {
        try {
            rig.session.Poll(rig.port);
        } catch (const Error &e) {
            told = e.message();
        }
    }
    EXPECT_EQ(told, "(MIDI Output:) The JACK server has stopped; 2 of 3 messages of the file "
                    "went out");
    EXPECT_TRUE(rig.session.history().empty());
    EXPECT_FALSE(rig.session.IsSending());
    // The message before the failure did reach the instrument, so its value is recorded although
    // the patch is not in the history.
    EXPECT_EQ(rig.session.currentValues().Controller(0, 2), 9);
}

TEST(PacedPatches, ClosingSilencesAtOnceAndDropsWhatWaits)
{
    // The parts are set up by hand instead of with PacedRig, because the port has to be destroyed
    // while the service is still there to be asked what it received.
    FakeMidiService service;
    service.devices = {{"Synth"}};
    SerializedMidiService serialized(service);
    {
        TMIDIOut port(serialized, 0);
        // With 100 ms between groups, the port closes long before the second group is due.
        port.SetSpacing(std::chrono::milliseconds(100));
        port.NoteOn(0, 60, 100);
        port.QueueBurst({{word(0xB0, 1, 1)}, {word(0xB0, 2, 2)}, {word(0xB0, 3, 3)}});
    }
    // The port is gone by now and nothing else sends, so the record can be read directly and not
    // through the serialized service.
    const std::vector<std::uint32_t> sent = service.words();
    // There are two or three messages: the Note On, perhaps the first group if its thread was
    // quick enough, and the All Notes Off that closes the channel.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), word(0x90, 60, 100));
    EXPECT_EQ(sent.back(), word(0xB0, kAllNotesOff));
    EXPECT_LE(sent.size(), 3u) << "at most the first group went before the port closed";
    EXPECT_EQ(service.count("close"), 1);
}

TEST(Locks, KeptPerFileAndCountedForTheList)
{
    MemoryLockStore store;
    // Gone stands for a parameter that an earlier form of the map had. Its lock stays in the store
    // but must not be counted for a list without it.
    store.kept["/maps/b.ini"] = {"Gone", "Attack"};
    Locks locks(store);
    locks.UseFile("/maps/a.ini");
    locks.SetLocked("Cutoff", true);
    locks.UseFile("/maps/b.ini");
    // Changing the file replaces the whole set of locks; nothing is carried over from a.ini.
    EXPECT_FALSE(locks.IsLocked("Cutoff"));
    EXPECT_TRUE(locks.IsLocked("Attack"));
    const Map map(listFile({{"Attack", 73, {1}}, {"Cutoff", 74, {1}}}));
    EXPECT_EQ(locks.LockedCount(map.list()), 1) << "a name no longer in the file is not counted";
    locks.UseFile("/maps/a.ini");
    EXPECT_TRUE(locks.IsLocked("Cutoff"));

    store.fail = true;
    // The lock is set in memory before the store is asked to keep it, so the error tells of the
    // lost saving while the lock itself still holds.
    EXPECT_THROW(locks.SetLocked("Attack", true), Error);
    EXPECT_TRUE(locks.IsLocked("Attack")) << "still locked for this run";
}

TEST(Locks, AFileOpenedForTheFirstTimeStartsWithItsSetupLocked)
{
    MemoryLockStore store;
    Locks locks(store);
    const std::set<std::string> setup = {"Bank", "Local"};
    locks.UseFile("/maps/synth.csv", setup);
    EXPECT_TRUE(locks.IsLocked("Local"));
    // The locks are saved at once on opening, before the user has changed anything, and from then
    // on the store knows the file.
    EXPECT_EQ(store.kept["/maps/synth.csv"], setup);
    locks.SetLocked("Local", false);
    locks.SetLocked("Bank", false);
    locks.UseFile("/maps/other.ini");
    // Both locks were removed, so the store holds an empty set for this file. That is not the same
    // as an unknown file, which is why Knows is asked and not merely whether some lock is kept.
    locks.UseFile("/maps/synth.csv", setup);
    EXPECT_FALSE(locks.IsLocked("Local")) << "unlocked by the user, who is not overruled";

    // A store that cannot keep them: locked for this run, and again next time.
    store.fail = true;
    // Opening a file does not throw when its locks cannot be kept, unlike SetLocked.
    locks.UseFile("/maps/new.csv", setup);
    EXPECT_TRUE(locks.IsLocked("Bank"));
    // MemoryLockStore makes an entry when Load asks for an unknown file, so this holds only if
    // UseFile asks Knows first and leaves Load alone for such a file. With no entry left behind,
    // the next opening locks the Setup rows again.
    EXPECT_FALSE(store.Knows("/maps/new.csv"));
}

} // namespace
