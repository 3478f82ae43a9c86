/*
 * Patches are turned into Standard MIDI Files and back here, and what the reader and writer do is
 * compared byte for byte and message for message. Small helpers build chunks and expected entries
 * by hand, so the reader can be given in memory files that the writer would not produce. Patches
 * that go to disk pass through SavePatchFile and LoadPatchFile in a temporary folder, and several
 * of the written files are also printed by the MIDICSV command, so that reader and writer cannot
 * merely agree with each other. The later tests look at what a save does to the folder: replaced
 * files, modes, links, refusals and leftovers.
 */
#include "patch/PatchFile.h"

#include "core/Error.h"
#include "params/Parameters.h"
#include "support/Raises.h"
#include "support/TempDir.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using tessivar::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value and grows as the result, so a chain such as header(...) +
// track(...) + track(...) leaves its named operands as they were.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The chunk is 14 bytes long: the id, a length that is 6 in every case, then three big-endian
// 16-bit numbers. The format's high byte is a constant 0, so a format above 255 would be cut. A
// division of 96 becomes 00 60, and 0xE728 becomes E7 28, whose set high bit marks SMPTE time.
Bytes header(unsigned format, unsigned tracks, unsigned division = 96)
{
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            std::uint8_t(format),
            std::uint8_t(tracks >> 8),
            std::uint8_t(tracks),
            std::uint8_t(division >> 8),
            std::uint8_t(division)};
}

// The length counts the end-of-track event (delta 0, FF 2F 00) that is added when end is true. The
// four event bytes 00 B0 01 02 thus give a length of 8 and a chunk of 16 bytes. Pass false for a
// track that has to lack the event or that brings its own.
Bytes track(const Bytes &events, bool end = true)
{
    const Bytes body = end ? events + Bytes{0x00, 0xFF, 0x2F, 0x00} : events;
    const auto n = static_cast<std::uint32_t>(body.size());
    return Bytes{'M',
                 'T',
                 'r',
                 'k',
                 std::uint8_t(n >> 24),
                 std::uint8_t(n >> 16),
                 std::uint8_t(n >> 8),
                 std::uint8_t(n)} +
           body;
}

// The name stays empty because a Control Change in a file carries a number and no name; names come
// back only through a map, as NameEntries does it.
PatchEntry cc(std::uint8_t controller, std::uint8_t value)
{
    return {"", EntryKind::ControlChange, controller, value};
}

// The program number is held as the entry's value, and the controller is 0.
PatchEntry pc(std::uint8_t program)
{
    return {"", EntryKind::ProgramChange, 0, program};
}

// A System Exclusive message as a file's reader gives it: the bytes as they stand.
PatchEntry sx(const Bytes &message)
{
    // The message is held through a pointer, yet entries made here are compared with entries that
    // the reader made. Those tests pass only while equality of entries looks at the message and
    // not at the pointer.
    PatchEntry e{"", EntryKind::SysEx};
    e.sysex = std::make_shared<const SysExTemplate>(SysExTemplate::Message(message));
    return e;
}

// The command goes through the shell, which is why callers put the path in quotes. A line longer
// than 511 characters arrives from fgets in pieces and is joined again. The exit status is dropped
// and a failed start gives an empty string, so either shows up as a wrong text in the caller's
// comparison.
std::string run(const std::string &command)
{
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer;
        while (std::fgets(buffer.data(), buffer.size(), p) != nullptr)
            out += buffer.data();
        ::pclose(p);
    }
    return out;
}

TEST(PatchFile, WritesFormatZeroThatAnotherReaderReads)
{
    // The entries are neither in controller order nor grouped by kind, so the comparison fails if
    // the writer sorts them.
    const Patch patch{{{"Cutoff", EntryKind::ControlChange, 74, 64},
                       {"Attack", EntryKind::ControlChange, 73, 0},
                       pc(7),
                       cc(1, 127)}};
    const Bytes bytes = PatchFileBytes(patch, 2, "tessivar.ini");
    // The first event is the track name, FF 03 with length 12. Then each message has delta time 0
    // and its own status byte, B2 or C2 for channel 2; the writer does not shorten repeated
    // statuses to running status.
    const Bytes expected =
        header(0, 1) + track({0x00, 0xFF, 0x03, 12,   't', 'e',  's',  's', 'i', 'v',  'a',
                              'r',  '.',  'i',  'n',  'i', 0x00, 0xB2, 74,  64,  0x00, 0xB2,
                              73,   0,    0x00, 0xC2, 7,   0x00, 0xB2, 1,   127});
    EXPECT_EQ(bytes, expected);

    TempDir dir;
    const std::string path = dir.file("patch.mid");
    SavePatchFile(path, patch, 2, "tessivar.ini");
    EXPECT_EQ(run(std::string(MIDICSV) + " '" + path + "'"), "0, 0, Header, 0, 1, 96\n"
                                                             "1, 0, Start_track\n"
                                                             "1, 0, Title_t, \"tessivar.ini\"\n"
                                                             "1, 0, Control_c, 2, 74, 64\n"
                                                             "1, 0, Control_c, 2, 73, 0\n"
                                                             "1, 0, Program_c, 2, 7\n"
                                                             "1, 0, Control_c, 2, 1, 127\n"
                                                             "1, 0, End_track\n"
                                                             "0, 0, End_of_file\n");
    // The names Cutoff and Attack are gone after the round trip, and the channel is not part of an
    // entry.
    EXPECT_EQ(LoadPatchFile(path).entries,
              (std::vector<PatchEntry>{cc(74, 64), cc(73, 0), pc(7), cc(1, 127)}));
}

// A SysEx parameter's message goes as a System Exclusive event, filled in for the channel the
// patch is saved on; read back with the map, it is that parameter again with its value.
TEST(PatchFile, ASysExParameterIsASystemExclusiveEventAndReadsBackAsItsParameter)
{
    ParameterSet map;
    map.LoadParameters(IniReader::FromText("sysex.ini",
                                           "[Level]\nSysEx=F0 41 dd 3D 12 [03 00 1n vv] "
                                           "cs F7\nDeviceId=16\n"
                                           "[Pitch]\nSysEx=F0 7D 03 n3 n2 n1 n0 F7\n"
                                           "RangeMax=65535\n[Cutoff]\nController=74\n"));
    // The list belongs to the map and its parameters are reached through pointers, so the map has
    // to live as long as both are used.
    const ParameterList &list = map.parameterList();
    // In Level, the channel nibble turns 1n into 12 and the device id gives 10 hex. The checksum
    // covers the bracketed bytes: 3 + 0 + 18 + 100 = 121, and 128 - 121 = 7. Pitch spreads 0xBEEF
    // over four nibbles, highest first: 11, 14, 14, 15.
    const Patch patch{{EntryFor("Level", *list[0].second, 100),
                       EntryFor("Pitch", *list[1].second, 0xBEEF), cc(74, 64)}};
    TempDir dir;
    const std::string path = dir.file("sysex.mid");
    SavePatchFile(path, patch, 2, "sysex.ini");
    EXPECT_EQ(run(std::string(MIDICSV) + " '" + path + "'"),
              "0, 0, Header, 0, 1, 96\n"
              "1, 0, Start_track\n"
              "1, 0, Title_t, \"sysex.ini\"\n"
              "1, 0, System_exclusive, 10, 65, 16, 61, 18, 3, 0, 18, 100, 7, 247\n"
              "1, 0, System_exclusive, 7, 125, 3, 11, 14, 14, 15, 247\n"
              "1, 0, Control_c, 2, 74, 64\n"
              "1, 0, End_track\n"
              "0, 0, End_of_file\n");
    Patch read = LoadPatchFile(path);
    // This looks at the entry as the reader leaves it, a plain message with no name. It has to
    // come before NameEntries, which changes the patch in place.
    EXPECT_EQ(read.entries[0], sx({0xF0, 0x41, 0x10, 0x3D, 0x12, 0x03, 0x00, 0x12, 100, 7, 0xF7}));
    NameEntries(read, list);
    EXPECT_EQ(read.entries,
              (std::vector<PatchEntry>{patch.entries[0],
                                       patch.entries[1],
                                       {"Cutoff", EntryKind::ControlChange, 74, 64}}));
}

// What a patch sounded like goes with it as a text event, which other readers show as text
// and which reads back to the same figures; a text of the same start that does not read as
// figures is only text.
TEST(PatchFile, APatchsFiguresGoWithItAsText)
{
    Patch patch{{cc(74, 64)}};
    // Minus infinity equals itself, unlike a NaN, so the summary can still be compared with ==
    // after the round trip.
    const float silent = -std::numeric_limits<float>::infinity();
    // The figures 633.7, 0.003 and 0.2 have no exact binary form. The short decimal text must
    // therefore have enough digits to read back to the very same float.
    patch.sound = SoundSummary{-12.25f, -11.5f, silent, 633.7f, 0.003f, 0.2f};
    TempDir dir;
    const std::string path = dir.file("heard.mid");
    SavePatchFile(path, patch, 0, "Warm Pad");
    EXPECT_EQ(LoadPatchFile(path).sound, patch.sound);
    EXPECT_EQ(run(std::string(MIDICSV) + " '" + path + "'"),
              "0, 0, Header, 0, 1, 96\n"
              "1, 0, Start_track\n"
              "1, 0, Title_t, \"Warm Pad\"\n"
              "1, 0, Text_t, \"Tessivar sound 1: -12.25 -11.5 -inf 633.7 0.003 0.2\"\n"
              "1, 0, Control_c, 0, 74, 64\n"
              "1, 0, End_track\n"
              "0, 0, End_of_file\n");

    // The first text has three figures where six belong; the second has five and then a word.
    for (const std::string text : {"Tessivar sound 1: 1 2 3", "Tessivar sound 1: 1 2 3 4 5 x"}) {
        // One length byte is enough only below 128; these texts have 23 and 29 characters.
        Bytes event = {0x00, 0xFF, 0x01, static_cast<std::uint8_t>(text.size())};
        event.insert(event.end(), text.begin(), text.end());
        // A Control Change has to follow, because the reader refuses a file without a message it
        // can use and would throw before the sound could be looked at.
        event.insert(event.end(), {0x00, 0xB0, 1, 2});
        EXPECT_FALSE(ReadPatchFile(header(0, 1) + track(event)).sound) << text;
    }
}

TEST(PatchFile, ReadsTheControlAndProgramChangesInPlayingOrder)
{
    // In the merged format 1 case the first track has events at times 0 and 96. The second has
    // them at 0, 48 and 48 + 128 = 176, as the delta 81 00 is 1 * 128 + 0. Sorted by time, with
    // the first track ahead at time 0, that gives the expected order.
    const struct
    {
        const char *what;
        // In the running status case the pairs 3 4, 5 6 and 7 8 come without a status byte, so the
        // reader has to remember B0 through the text and System Exclusive events between them. The
        // longest delta, 8F FF FF 7F, is 33554431 and fills the four bytes a number may take.
        Bytes file;
        std::vector<PatchEntry> entries;
    } cases[] = {
        {"format 0, notes and pitch skipped",
         header(0, 1) + track({0x00, 0x90, 60, 100, 0x10, 0xB3, 7, 99, 0x00, 0xE0, 0, 64, 0x00,
                               0xD0, 5, 0x00, 0xC3, 4}),
         {cc(7, 99), pc(4)}},
        {"running status, also across meta and system-exclusive events",
         header(0, 1) + track({0x00, 0xB0, 1, 2,    0x00, 3,    4,    0x00, 0xFF, 0x01, 0x01, 'x',
                               0x00, 5,    6, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 7,    8}),
         {cc(1, 2), cc(3, 4), cc(5, 6), sx({0xF0, 0x7E, 0xF7}), cc(7, 8)}},
        {"a System Exclusive message in parts is skipped",
         header(0, 1) +
             track({0x00, 0xF0, 0x02, 0x41, 0x10, 0x00, 0xF7, 0x02, 0x20, 0xF7, 0x00, 0xB0, 1, 2}),
         {cc(1, 2)}},
        {"format 1 merged by time, track order within a time",
         header(1, 2) + track({0x00, 0xB0, 1, 1, 0x60, 0xB0, 1, 3}) +
             track({0x00, 0xB1, 2, 2, 0x30, 0xC1, 9, 0x81, 0x00, 0xB1, 2, 4}),
         {cc(1, 1), cc(2, 2), pc(9), cc(1, 3), cc(2, 4)}},
        {"SMPTE division, an unknown chunk, a long delta time",
         header(1, 1, 0xE728) + Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2} +
             track({0x8F, 0xFF, 0xFF, 0x7F, 0xB0, 10, 20}),
         {cc(10, 20)}},
        {"a long text event (a two-byte length) before the Control Changes",
         header(0, 1) + track(Bytes{0x00, 0xFF, 0x01, 0x81, 0x48} + Bytes(200, 'x') +
                              Bytes{0x00, 0xB0, 1, 2, 0x00, 0xFF, 0x02, 0x00, 0x00, 0xB0, 3, 4}),
         {cc(1, 2), cc(3, 4)}},
        {"a track without end-of-track, bytes after one",
         header(1, 2) + track({0x00, 0xB0, 1, 1}, false) +
             track({0x00, 0xB0, 2, 2, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xB0, 3, 3}, false),
         {cc(1, 1), cc(2, 2)}},
    };
    // An error is caught inside the loop so that one failing row does not hide the results of the
    // rows after it.
    for (const auto &c : cases) {
        try {
            const Patch patch = ReadPatchFile(c.file);
            EXPECT_EQ(patch.entries, c.entries) << c.what;
            EXPECT_EQ(patch.origin, PatchOrigin::PatchFile);
        } catch (const Error &e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

// Many messages of several tracks at one time, as a DAW's export of a patch has them: they
// keep the order of their tracks, and each track's own order.
TEST(PatchFile, TracksAtTheSameTimeKeepTheirOrder)
{
    // The 4 * 12 = 48 events share time 0, so a sort by time alone has nothing to order them by
    // and must be stable. A handful of equal events might stay in order by luck.
    constexpr int kTracks = 4, kEach = 12;
    Bytes file = header(1, kTracks);
    std::vector<PatchEntry> expected;
    for (int t = 0; t < kTracks; ++t) {
        Bytes events;
        for (int i = 0; i < kEach; ++i) {
            // Each event gets its own controller, 0 to 47, within the 7 bits of a data byte. The
            // fourth event of track 2 is 2 * 12 + 3 = 27, so a swapped pair is visible in the
            // comparison.
            const auto controller = std::uint8_t(t * kEach + i);
            events = events + Bytes{0x00, 0xB0, controller, std::uint8_t(t)};
            expected.push_back(cc(controller, std::uint8_t(t)));
        }
        file = file + track(events);
    }
    EXPECT_EQ(ReadPatchFile(file).entries, expected);
}

// A file written with a track name of 128 bytes or more (a two-byte length) reads back,
// here and in another reader.
TEST(PatchFile, ALongTrackNameIsWrittenAsAVariableLengthNumber)
{
    const std::string name(200, 'n');
    const Patch patch{{cc(74, 64)}};
    const Bytes bytes = PatchFileBytes(patch, 0, name);
    // The events begin at byte 22, after 14 bytes of header chunk and 8 of track head. The length
    // 200 is 1 * 128 + 72, written as 81 48.
    EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 27), (Bytes{0x00, 0xFF, 0x03, 0x81, 0x48}));
    TempDir dir;
    const std::string path = dir.file("long.mid");
    SavePatchFile(path, patch, 0, name);
    EXPECT_EQ(LoadPatchFile(path).entries, patch.entries);
    EXPECT_NE(run(std::string(MIDICSV) + " '" + path + "'").find("Title_t, \"" + name + "\"\n"),
              std::string::npos);
}

TEST(PatchFile, SaysWhatIsWrongWithABrokenFile)
{
    // The good file has 30 bytes: the header at 0 to 13, the track's id at 14, its length at 18
    // and its 8 bytes of events from 22. The broken files below are made by changing or cutting at
    // these places.
    const Bytes good = header(0, 1) + track({0x00, 0xB0, 1, 2});
    Bytes longHeader = header(0, 1);
    // This is the high byte of the header's length, which becomes 0x7F000006. A reader that adds
    // it to a position has to check it against the bytes left.
    longHeader[4] = 0x7F;
    // Eleven bytes leave 3 of the 6 that the header's length promises.
    const Bytes shortHeader(good.begin(), good.begin() + 11);
    Bytes longTrack = good;
    // The track's length becomes 0x40000008, while 8 bytes follow.
    longTrack[18] = 0x40;
    // Each row has to fail for its own reason, so the rest of its file is kept well formed up to
    // that point. In the row that is cut by two bytes, for instance, the track still promises 8
    // bytes and has 6. The last row is a well-formed file, refused because its notes are nothing a
    // patch can hold.
    const struct
    {
        Bytes file;
        const char *says;
    } cases[] = {
        {{}, "does not start with MThd"},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0} + good, "does not start with MThd"},
        {shortHeader, "header runs past the end"},
        {longHeader + track({}), "header runs past the end"},
        {header(2, 1) + track({0x00, 0xB0, 1, 2}), "format 2 file"},
        {header(1, 0), "holds no tracks"},
        {header(0, 2) + track({}) + track({}), "format 0 file with 2 tracks"},
        {header(1, 0xFFFF) + track({0x00, 0xB0, 1, 2}), "ends before track 2 of 65535"},
        {Bytes(good.begin(), good.end() - 2), "length of track 1 runs past the end"},
        {longTrack, "length of track 1 runs past the end"},
        {header(0, 1) + track({0x00, 0xB0, 1}, false), "track 1 ends inside an event"},
        {header(0, 1) + track({0x00, 0x01, 0x02}), "data byte with no status"},
        {header(0, 1) + track({0x00, 0xB0, 0x01, 0x90}), "byte 0x90 where a data byte belongs"},
        {header(0, 1) + track({0x00, 0xF8}), "status 0xF8"},
        {header(0, 1) + track({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), "longer than 4 bytes"},
        {header(0, 1) + track({0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'a'}, false),
         "event running past the end of the track"},
        {header(0, 1) + track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}),
         "no Control Change, Program Change or System Exclusive message"},
    };
    for (const auto &c : cases) {
        try {
            ReadPatchFile(c.file);
            ADD_FAILURE() << "read: " << c.says;
        } catch (const Error &e) {
            // The expected words may stand anywhere in the message, so a row does not depend on
            // what is said around them.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << e.what() << " / " << c.says;
        }
    }
}

TEST(PatchFile, FileErrorsNameTheFileAndSavingNeverLeavesHalfAFile)
{
    TempDir dir;
    // The file ends after the four letters, without the length that completes a chunk head, and is
    // reported in the same words as a file with another start.
    const std::string broken = dir.write("broken.mid", "MThd");
    EXPECT_EQ(MessageOf([&] { LoadPatchFile(broken); }),
              "Cannot read patch file " + broken +
                  ": it is not a Standard MIDI File: it does not "
                  "start with MThd")
        << "read a broken file";
    EXPECT_THROW(LoadPatchFile(dir.file("missing.mid")), Error);
    EXPECT_THROW(LoadPatchFile(dir.path().string()), Error) << "a folder";

    const Patch patch{{cc(74, 1)}};
    const std::string kept = dir.file("kept.mid");
    SavePatchFile(kept, patch, 0, "a.ini");
    SavePatchFile(kept, Patch{{cc(74, 2)}}, 0, "a.ini");
    EXPECT_EQ(LoadPatchFile(kept).entries, std::vector<PatchEntry>{cc(74, 2)}) << "replaced";

    // A folder that is not there, and a target that cannot be replaced (a folder with a
    // file in it): an error naming the file, and nothing left behind.
    const std::string folder = dir.file("folder.mid");
    std::filesystem::create_directory(folder);
    dir.write("folder.mid/inside", "x");
    for (const std::string &path : {dir.file("no/such/x.mid"), folder}) {
        try {
            SavePatchFile(path, patch, 0, "a.ini");
            ADD_FAILURE() << "saved to " << path;
        } catch (const Error &e) {
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix. The reason after it comes from the failure and is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot save patch file " + path + ": ", 0), 0u)
                << e.what();
        }
    }
    // The three are broken.mid, kept.mid and folder.mid. The iterator does not go down into
    // folders, so the file inside folder.mid is not counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
        << "no temporary file left";
}

TEST(PatchFile, ALargerFileThanAPatchCanBeIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("huge.mid");
    dir.write("huge.mid", "");
    // Resizing gives a file of 4194305 bytes, one over the limit, without writing them. Its
    // content is zeros, so a message about the size and not about MThd shows that the size is
    // checked before the bytes are parsed.
    std::filesystem::resize_file(path, (4u << 20) + 1);
    EXPECT_EQ(MessageOf([&] { LoadPatchFile(path); }),
              "Cannot open patch file " + path + ": it is larger than 4 MiB")
        << "read a file over 4 MiB";
}

// The status is that of a link's target, not of the link itself.
std::filesystem::perms permsOf(const std::string &path)
{
    return std::filesystem::status(path).permissions();
}

// Saving over a file keeps what the user set on it: its mode, a link to it, a name as long as
// the folder takes.
TEST(PatchFile, SavingKeepsTheFilesModeItsLinksAndLongNames)
{
    using std::filesystem::perms;
    TempDir dir;
    const Patch first{{cc(74, 1)}}, second{{cc(74, 2)}};

    const std::string shared = dir.file("shared.mid");
    SavePatchFile(shared, first, 0, "a.ini");
    // The mode becomes 0640. If a save puts a new file in the old one's place, it has to carry
    // this mode over, or the new file would get the default one.
    std::filesystem::permissions(shared,
                                 perms::owner_read | perms::owner_write | perms::group_read);
    SavePatchFile(shared, second, 0, "a.ini");
    EXPECT_EQ(permsOf(shared), perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(LoadPatchFile(shared).entries, second.entries);

    const std::string link = dir.file("link.mid");
    // The target is a relative name, which counts from the link's folder and not from the working
    // directory; the save has to resolve it that way.
    std::filesystem::create_symlink("shared.mid", link);
    SavePatchFile(link, first, 0, "a.ini");
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
    EXPECT_EQ(LoadPatchFile(shared).entries, first.entries) << "its target holds the patch";

    const std::string dangling = dir.file("dangling.mid");
    // The target does not exist yet, so the save has to create new.mid beside the link rather than
    // fail or put a file in the link's place.
    std::filesystem::create_symlink("new.mid", dangling);
    SavePatchFile(dangling, second, 0, "a.ini");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(LoadPatchFile(dir.file("new.mid")).entries, second.entries);

    // At 255 bytes the name is as long as common file systems allow, so a temporary name made by
    // adding to it would be refused.
    const std::string longest = dir.file(std::string(251, 'p') + ".mid"); // 255 bytes
    SavePatchFile(longest, first, 0, "a.ini");
    EXPECT_EQ(LoadPatchFile(longest).entries, first.entries);
}

// A file the user made read-only is refused, named in the error, and left as it was. Root
// may write any file, so the save runs as an ordinary user where the test has root.
TEST(PatchFile, AReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    const std::string path = dir.file("sound.mid");
    SavePatchFile(path, Patch{{cc(74, 1)}}, 0, "a.ini");
    ::chmod(path.c_str(), 0444);
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root) {
        // The ordinary user becomes owner of folder and file, so the refusal comes from the mode
        // 0444 and not from a closed folder. An owner of the folder could rename a new file over a
        // read-only one, so the save has to look at the file's own permission.
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    const std::string expected = "Cannot save patch file " + path + ": Permission denied";
    // The outcome is returned as text so that the same comparison works here and in the child
    // process, which can report back only an exit code.
    const auto save = [&]() -> std::string {
        try {
            SavePatchFile(path, Patch{{cc(74, 2)}}, 0, "a.ini");
            return "saved";
        } catch (const Error &e) {
            return e.what();
        }
    };
    if (root) {
        // The rights are given up in a child, because a process that has dropped root this way
        // cannot take it back for the rest of the tests.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, since after setuid the process may no longer change it. The
            // child leaves with 3 if it could not drop its rights, 0 for the expected message and
            // 1 for another outcome. It uses _exit so that destructors and exit handlers belonging
            // to the parent do not run twice.
            const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
            ::_exit(!dropped ? 3 : save() == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code means something only if the child ended normally, so that is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the save as an ordinary user did not give: " << expected;
    } else {
        EXPECT_EQ(save(), expected);
    }
    EXPECT_EQ(LoadPatchFile(path).entries, std::vector<PatchEntry>{cc(74, 1)});
    EXPECT_EQ(permsOf(path), std::filesystem::perms(0444));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file left";
}

} // namespace
