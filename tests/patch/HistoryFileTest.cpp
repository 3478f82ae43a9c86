#include "patch/HistoryFile.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessivar;
using tessivar::testing::TempDir;

// AddressSanitizer keeps what was freed aside before using it again, 256 MiB of it at first:
// the patches a large history file drops would count as memory it holds. A small quarantine
// still catches a use after free.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=8";
}
#endif

namespace {

Patch patchOf(std::uint16_t first, PatchOrigin origin = PatchOrigin::Randomize)
{
    return {{{"Cutoff", EntryKind::ControlChange, 74, first},
             {"Fine", EntryKind::ControllerPair, 16, std::uint16_t(first * 100), 48},
             {"Wave", EntryKind::NRPN, 1234, 8191},
             {"Drive", EntryKind::NRPNMSB, 300, 5},
             {"", EntryKind::ProgramChange, 0, 3},
             {"", EntryKind::RPNNull}},
            origin};
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adds patch to history as the session does, and records it.
void add(PatchHistory &history, HistoryFile &file, Patch patch)
{
    const std::size_t kept = history.KeptBeforeNext();
    history.AddAfter(kept, std::move(patch));
    EXPECT_EQ(file.Record(history, kept), std::nullopt);
}

// A history file of the patches 1, 2 and 3.
void writeThree(const std::string &path)
{
    PatchHistory history;
    HistoryFile file(path);
    for (std::uint16_t v = 1; v <= 3; ++v)
        add(history, file, patchOf(v));
}

std::vector<Patch> patchesOf(const PatchHistory &history)
{
    std::vector<Patch> out;
    for (std::size_t i = 0; i < history.size(); ++i)
        out.push_back(history.At(i));
    return out;
}

std::vector<std::string> asideFiles(const TempDir &dir)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// What a run did, Back steps included, is what the next run reads, current at the newest.
TEST(HistoryFile, TheNextRunReadsTheHistoryAsItStood)
{
    TempDir dir;
    const std::string path = dir.file("history");
    PatchHistory history;
    HistoryFile file(path);
    ASSERT_EQ(file.Load(history), std::nullopt) << "no file yet is an empty history";
    add(history, file, patchOf(1));
    add(history, file, patchOf(2, PatchOrigin::Mutate));
    add(history, file, patchOf(3));
    history.StepBack();
    history.StepBack();
    add(history, file, patchOf(4, PatchOrigin::PatchFile)); // drops 2 and 3
    Patch heard = patchOf(5, PatchOrigin::Cross);
    heard.sound = SoundSummary{-18.5f, -17.f, -3.25f, 1200.f, 0.125f, 0.1f};
    add(history, file, heard);
    Patch silent = patchOf(6, PatchOrigin::Morph);
    const float none = -std::numeric_limits<float>::infinity();
    silent.sound = SoundSummary{none, none, none, 0.f, 0.f, 0.f};
    silent.map = "drum machine";
    add(history, file, silent);
    // SysEx entries: a parameter's template with its device ID, and a message of a patch
    // file that no parameter made.
    Patch sysex = patchOf(8);
    PatchEntry level{"Level", EntryKind::SysEx, 0, 100};
    level.sysex = std::make_shared<const SysExTemplate>(
        SysExTemplate::Parse("F0 41 dd 3D 12 [03 00 1n vv] cs F7", 0x10, "p"));
    PatchEntry message{"", EntryKind::SysEx};
    message.sysex = std::make_shared<const SysExTemplate>(
        SysExTemplate::Message(std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    sysex.entries.insert(sysex.entries.begin() + 1, {level, message});
    add(history, file, sysex);
    Patch named = patchOf(7);
    named.map = "pad";
    add(history, file, named);

    PatchHistory again;
    HistoryFile reread(path);
    EXPECT_EQ(reread.Load(again), std::nullopt);
    EXPECT_EQ(patchesOf(again), patchesOf(history));
    EXPECT_EQ(again.Current(), named);
    EXPECT_EQ(again.At(2).sound, heard.sound) << "what a patch sounded like stays with it";
    EXPECT_EQ(again.At(3).map, "drum machine") << "and the map it was made with";
    EXPECT_EQ(again.At(1).map, "") << "a record without a map reads as before";
    EXPECT_EQ(again.At(4).entries[1].sysex->Bytes(100, 2), level.sysex->Bytes(100, 2));
    EXPECT_EQ(reread.records(), 8u);
}

// A crash can cut the file anywhere: every length reads the whole records before the cut,
// says so when a record was cut, and sets the cut file aside before writing anew.
TEST(HistoryFile, AFileCutAnywhereKeepsTheWholeRecordsAndIsSetAside)
{
    TempDir source;
    const std::string whole = source.file("history");
    writeThree(whole);
    const std::string bytes = bytesOf(whole);
    const std::size_t recordSize = HistoryRecord(0, patchOf(1)).size();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string path = dir.file("history");
        write(path, bytes.substr(0, length));
        PatchHistory history;
        HistoryFile file(path);
        const auto problem = file.Load(history);
        const std::size_t complete =
            length < kHistoryHeader.size() ? 0 : (length - kHistoryHeader.size()) / recordSize;
        EXPECT_EQ(history.size(), complete);
        if (length == 0 || (length >= kHistoryHeader.size() &&
                            (length - kHistoryHeader.size()) % recordSize == 0)) {
            EXPECT_EQ(problem, std::nullopt) << "a cut between two records leaves no damage";
            continue;
        }
        ASSERT_NE(problem, std::nullopt);
        EXPECT_NE(problem->find("is damaged; it was set aside as " + path + ".damaged-"),
                  std::string::npos)
            << *problem;
        const auto aside = asideFiles(dir);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(bytesOf(aside[0]), bytes.substr(0, length)) << "set aside as it was";
        // What was kept reads back without a word, and goes on from there.
        PatchHistory again;
        HistoryFile reread(path);
        EXPECT_EQ(reread.Load(again), std::nullopt);
        EXPECT_EQ(again.size(), complete);
        add(again, reread, patchOf(9));
        EXPECT_EQ(again.size(), complete + 1);
    }
}

TEST(HistoryFile, AChangedByteEndsTheHistoryThereAndIsTold)
{
    TempDir dir;
    const std::string path = dir.file("history");
    writeThree(path);
    std::string bytes = bytesOf(path);
    const std::size_t second = kHistoryHeader.size() + HistoryRecord(0, patchOf(1)).size();
    bytes[second + 20] ^= 0x01;
    write(path, bytes);
    PatchHistory history;
    HistoryFile file(path);
    const auto problem = file.Load(history);
    ASSERT_NE(problem, std::nullopt);
    EXPECT_NE(problem->find("and the patch read before the damage was kept."), std::string::npos)
        << *problem;
    EXPECT_EQ(patchesOf(history), std::vector<Patch>{patchOf(1)});
    ASSERT_EQ(asideFiles(dir).size(), 1u);
    EXPECT_EQ(bytesOf(asideFiles(dir)[0]), bytes);
}

// The file holds what the history holds: 1,000 patches at most once read, and it is written
// anew before it grows past twice that.
TEST(HistoryFile, ThousandPatchesAtMost)
{
    TempDir dir;
    const std::string path = dir.file("history");
    PatchHistory history;
    HistoryFile file(path);
    for (int i = 0; i < 2 * int(PatchHistory::kCapacity) + 50; ++i) {
        const std::size_t kept = history.KeptBeforeNext();
        history.AddAfter(kept, {{{"", EntryKind::ControlChange, 1, std::uint16_t(i)}}});
        ASSERT_EQ(file.Record(history, kept), std::nullopt);
        ASSERT_LE(file.records(), 2 * PatchHistory::kCapacity);
    }
    PatchHistory again;
    HistoryFile reread(path);
    EXPECT_EQ(reread.Load(again), std::nullopt);
    EXPECT_EQ(again.size(), PatchHistory::kCapacity);
    EXPECT_EQ(patchesOf(again), patchesOf(history));
}

// Neither a file that cannot be read nor a folder that cannot be written stops anything:
// each is told once, and the history goes on in memory.
TEST(HistoryFile, WhatCannotBeReadOrWrittenIsToldOnce)
{
    TempDir dir;
    const std::string folder = dir.file("history"); // a folder where the file should be
    std::filesystem::create_directory(folder);
    PatchHistory history;
    HistoryFile file(folder);
    const auto problem = file.Load(history);
    ASSERT_NE(problem, std::nullopt);
    EXPECT_NE(problem->find("cannot be read (it is not a regular file); it was set aside"),
              std::string::npos)
        << *problem;
    EXPECT_TRUE(history.empty());

    write(dir.file("file"), "x");
    HistoryFile nowhere(dir.file("file/history")); // its folder is a file
    PatchHistory memory;
    ASSERT_EQ(nowhere.Load(memory), std::nullopt);
    memory.AddAfter(0, patchOf(1));
    const auto told = nowhere.Record(memory, 0);
    ASSERT_NE(told, std::nullopt);
    EXPECT_EQ(told->rfind("Cannot write the history file " + dir.file("file/history") + ": ", 0),
              0u)
        << *told;
    memory.AddAfter(1, patchOf(2));
    EXPECT_EQ(nowhere.Record(memory, 1), std::nullopt) << "told once";
    EXPECT_EQ(memory.size(), 2u);
}

// Two programs started on one history (the icon clicked twice): the first keeps writing it,
// the second reads it as it stood and keeps its own patches in memory, so neither's records
// land among the other's. The two take turns, each a process of its own.
TEST(HistoryFile, ASecondProgramOnTheSameFileKeepsItsPatchesInMemory)
{
    TempDir dir;
    const std::string path = dir.file("history");
    writeThree(path);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    PatchHistory first;
    HistoryFile firstFile(path);
    ASSERT_EQ(firstFile.Load(first), std::nullopt);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PatchHistory second;
        HistoryFile secondFile(path);
        const auto told = secondFile.Load(second);
        int code = told &&
                           told->find("is in use by another Tessivar window; this window keeps "
                                      "its patches in memory only") != std::string::npos &&
                           second.size() == 3
                       ? 0
                       : 1;
        char turn = 'r';
        if (::write(toParent[1], &turn, 1) != 1) // read: the first may go on
            ::_exit(2);
        for (std::uint16_t v = 0; v < 20; ++v) {
            if (::read(toChild[0], &turn, 1) != 1)
                ::_exit(2);
            const std::size_t kept = second.KeptBeforeNext();
            second.AddAfter(kept, patchOf(std::uint16_t(500 + v)));
            if (secondFile.Record(second, kept))
                code = 3;
            if (::write(toParent[1], &turn, 1) != 1)
                ::_exit(2);
        }
        ::_exit(code);
    }
    char turn = 't';
    ASSERT_EQ(::read(toParent[0], &turn, 1), 1);
    for (std::uint16_t v = 0; v < 20; ++v) {
        add(first, firstFile, patchOf(std::uint16_t(100 + v)));
        ASSERT_EQ(::write(toChild[1], &turn, 1), 1);
        ASSERT_EQ(::read(toParent[0], &turn, 1), 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the second program was not told, or read another history (" << status << ")";

    PatchHistory again;
    HistoryFile reread(path);
    EXPECT_EQ(reread.Load(again), std::nullopt);
    EXPECT_EQ(patchesOf(again), patchesOf(first)) << "only the first program's patches";
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

// A history file far larger than the history it holds is read a piece at a time: memory
// grows by what the newest thousand patches need, not by the file's size.
TEST(HistoryFile, ALargeFileIsReadWithinTheHistorysOwnMemory)
{
    TempDir dir;
    const std::string path = dir.file("history");
    const std::string name(120, 'n');
    Patch large;
    for (std::uint16_t c = 0; c < 10; ++c)
        large.entries.push_back({name, EntryKind::ControlChange, c, c});
    {
        std::ofstream out(path, std::ios::binary);
        out << kHistoryHeader;
        std::string records;
        for (int i = 0; i < 1000; ++i)
            records += HistoryRecord(std::size_t(i), large);
        for (int i = 0; i < 80; ++i) // 80,000 records of 1.3 kB: 110 MB
            out << records;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        PatchHistory history;
        HistoryFile file(path);
        const bool read = !file.Load(history) && history.size() == PatchHistory::kCapacity;
        ::getrusage(RUSAGE_SELF, &after);
        const long grownKiB = after.ru_maxrss - before.ru_maxrss;
        ::_exit(!read ? 1 : grownKiB > 48 * 1024 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the file did not read whole";
    EXPECT_NE(WEXITSTATUS(status), 2) << "reading it took more than 48 MiB";
}

// Records that end exactly where one piece of the file read ends (each piece is 1 MiB) read
// on whole into the next piece.
TEST(HistoryFile, ARecordEndingWhereAPieceOfTheFileEndsReadsOn)
{
    TempDir dir;
    const std::string path = dir.file("history");
    const auto recordOf = [](std::size_t size, std::size_t kept) {
        // One entry whose name makes the record size bytes long.
        Patch patch{{{"", EntryKind::ControlChange, 74, 1}}};
        const std::size_t bare = HistoryRecord(kept, patch).size();
        patch.entries[0].name.assign(size - bare, 'x');
        return HistoryRecord(kept, patch);
    };
    std::string bytes = kHistoryHeader;
    bytes += recordOf((1u << 20) - kHistoryHeader.size() - 1023 * 1024, 0);
    for (std::size_t i = 1; i < 1024; ++i)
        bytes += recordOf(1024, i);
    ASSERT_EQ(bytes.size(), std::size_t(1) << 20);
    for (std::size_t i = 1024; i < 1034; ++i)
        bytes += recordOf(1024, std::min<std::size_t>(i, PatchHistory::kCapacity));
    write(path, bytes);
    PatchHistory history;
    HistoryFile file(path);
    EXPECT_EQ(file.Load(history), std::nullopt);
    EXPECT_EQ(file.records(), 1034u);
    EXPECT_EQ(history.size(), PatchHistory::kCapacity);
    EXPECT_TRUE(asideFiles(dir).empty());
}

// A history file that is a symbolic link is read and written through it, as every save of
// the program is; a rewrite stopped before its rename leaves a temporary file that the next
// start clears once it is an hour old.
TEST(HistoryFile, ALinkIsFollowedAndLeftoversOfARewriteAreCleared)
{
    TempDir dir;
    const std::string target = dir.file("elsewhere"), link = dir.file("history");
    writeThree(target);
    std::filesystem::create_symlink(target, link);
    write(dir.file(".tessivar-oldoldol"), "half a history");
    write(dir.file(".tessivar-newnewne"), "a save under way");
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(61);
    std::filesystem::last_write_time(dir.file(".tessivar-oldoldol"), hourAgo);

    PatchHistory history;
    HistoryFile file(link);
    ASSERT_EQ(file.Load(history), std::nullopt);
    EXPECT_EQ(history.size(), 3u);
    add(history, file, patchOf(4));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    PatchHistory again;
    HistoryFile reread(target);
    EXPECT_EQ(reread.Load(again), std::nullopt);
    EXPECT_EQ(patchesOf(again), patchesOf(history));
    EXPECT_FALSE(std::filesystem::exists(dir.file(".tessivar-oldoldol")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".tessivar-newnewne")));
}

} // namespace

// An append the disk refuses part way (here the file size limit, as a full disk would) leaves
// the file as it was: the next run reads the records before it, and no damage.
TEST(HistoryFile, AFailedAppendLeavesNoHalfRecord)
{
    TempDir dir;
    const std::string path = dir.file("history");
    writeThree(path);
    const std::string before = bytesOf(path);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 10, before.size() + 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PatchHistory history;
        HistoryFile file(path);
        const bool read = !file.Load(history).has_value() && history.size() == 3;
        history.AddAfter(history.KeptBeforeNext(), patchOf(4));
        const auto told = file.Record(history, 3);
        ::_exit(read && told && told->find("Cannot write the history file") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not told";
    EXPECT_EQ(bytesOf(path), before) << "a half record stayed in the file";
    PatchHistory again;
    HistoryFile reread(path);
    EXPECT_EQ(reread.Load(again), std::nullopt);
    EXPECT_EQ(again.size(), 3u);
    EXPECT_TRUE(asideFiles(dir).empty());
}

// A damaged file is set aside beside those set aside before, never over one of them.
TEST(HistoryFile, ADamagedFileIsSetAsideBesideEarlierOnes)
{
    TempDir dir;
    const std::string path = dir.file("history");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        writeThree(path);
        std::string bytes = bytesOf(path);
        write(path, bytes.substr(0, bytes.size() - 3) + std::to_string(round)); // a cut record
        PatchHistory history;
        HistoryFile file(path);
        ASSERT_NE(file.Load(history), std::nullopt);
        const auto aside = asideFiles(dir);
        ASSERT_EQ(aside.size(), std::size_t(round)) << "an earlier file set aside was replaced";
        std::set<std::string> contents;
        for (const std::string &f : aside)
            contents.insert(bytesOf(f));
        EXPECT_EQ(contents.size(), std::size_t(round)) << "each as it was";
        std::filesystem::remove(path);
    }
}
