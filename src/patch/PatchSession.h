#pragma once

#include "History.h"
#include "HistoryFile.h"
#include "Locks.h"
#include "Morph.h"
#include "Patch.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tessivar {

// Where a patch command sends: the output, the channel, and the map its patches are read
// against.
struct PatchDestination
{
    IMIDIOut &out;
    std::uint8_t channel;
    const ParameterList &list;
};

// What the program sends to keep and refine a sound: randomize and mutate passes, patches
// opened from files, going back and forward through what was sent, and panic. A patch
// enters the history once it was sent whole; every message that went out updates the
// current values (by channel and controller, as the synthesizer holds them), so a failure
// part-way still leaves them as the synthesizer has them.
//
// To a paced port a patch is handed over whole and the command returns at once; Poll then
// takes what went out, and the history changes when the patch has gone out whole. A newer
// patch replaces what still waits of an older one, which then never enters the history.
class PatchSession
{
public:
    using SeedSource = std::function<std::uint32_t()>;

    explicit PatchSession(LockStore &store, SeedSource seeds = FreshSeed)
        : locks_(store), seeds_(std::move(seeds))
    {}

    // Sends a randomize pass; how many values it sends, or 0 when every parameter is locked
    // (or the list is empty): then nothing is sent and the history stays as it is. With a
    // section, the parameters of other sections are left alone as locked ones are.
    std::size_t Randomize(const PatchDestination &to,
                          const std::optional<std::string> &section = std::nullopt);
    // The same for a mutate pass; strength in percent, 1..100.
    std::size_t Mutate(const PatchDestination &to, int strength,
                       const std::optional<std::string> &section = std::nullopt);
    // Sends an opened patch file, without what would set a Command parameter of list; its
    // entries are named after the parameters of list. A failure says how many of the file's
    // messages went out.
    void SendOpened(const PatchDestination &to, Patch patch);
    // Send the patch before or after the current one again, whole, with the controllers it
    // recorded, save what would set a Command parameter of list; it becomes current once
    // sent. A patch recorded with another map keeps the map's Setup and locked parameters
    // too (see LeaveOutForeign); true when it was one.
    bool Back(const PatchDestination &to);
    bool Forward(const PatchDestination &to);

    // Reads the patch file at path whole, then sends it as SendOpened does; a broken file
    // raises and sends nothing.
    void OpenPatchFile(const PatchDestination &to, const std::string &path);
    // Saves the current patch to path on channel, the track named after the parameter file
    // in use. Raises when nothing was sent yet, or the file cannot be written.
    void SavePatchFile(const std::string &path, std::uint8_t channel,
                       const std::string &parameterFile) const;
    // The parameter file in use changed: its locks apply from now on; lockedAtFirst, when it
    // is opened for the first time.
    void ParameterFileChanged(const std::string &file,
                              const std::set<std::string> &lockedAtFirst = {})
    {
        locks_.UseFile(file, lockedAtFirst);
        map_ = std::filesystem::path(file).stem().string();
    }

    // Sends the patch between a and b at position percent of the way (see MorphPatch), the
    // values the synthesizer holds already left out; how many values went out or were handed
    // over. The position does not enter the history.
    std::size_t SendMorph(const PatchDestination &to, const ParameterValues &a,
                          const ParameterValues &b, int position);
    // Sends a child of a and b (see CrossedPatch), then, with a strength, mutated from there
    // by that much; it enters the history. How many values it sends, 0 when all are locked.
    std::size_t Cross(const PatchDestination &to, const ParameterValues &a,
                      const ParameterValues &b, std::optional<int> mutateStrength = std::nullopt);
    // Sends patch, or hands it to a paced port, without entering it in the history: a draw
    // that is auditioned first.
    void SendUnrecorded(IMIDIOut &out, std::uint8_t channel, Patch patch)
    {
        hand(out, channel, std::move(patch), Then::Nothing);
    }
    // The draws of Randomize and Mutate, sent by neither; Mutate from the values given.
    Patch DrawRandom(const ParameterList &list,
                     const std::optional<std::string> &section = std::nullopt)
    {
        return RandomPatch(list, seeds_(), isLocked(section));
    }
    Patch DrawMutation(const ParameterList &list, const CurrentValues &from, std::uint8_t channel,
                       int strength, const std::optional<std::string> &section = std::nullopt)
    {
        return MutatedPatch(list, from, channel, strength, seeds_(), isLocked(section));
    }
    // Gives the current patch what it sounded like; the history file keeps it when the
    // patch is its newest.
    void SetCurrentSound(const SoundSummary &sound);
    // Sends a patch drawn elsewhere (what a search found), or hands it to a paced port; it
    // enters the history once it went out whole.
    void Send(IMIDIOut &out, std::uint8_t channel, Patch patch)
    {
        hand(out, channel, std::move(patch), Then::Add);
    }
    // Enters a patch the synthesizer holds already (a morph's position) in the history.
    void EnterInHistory(Patch patch) { wentOut(std::move(patch), Then::Add); }
    // The instrument holds patch on channel (read from it): its values become what the
    // session holds, so Mutate, Morph and a search start from them, and it enters the history.
    void Adopt(std::uint8_t channel, Patch patch);
    // A message the instrument sent on its own (a knob turned on its panel): a Control Change
    // on channel, or a System Exclusive message that a SysEx parameter of list makes, moves
    // what the session holds. Whether it was one.
    bool Heard(std::uint8_t channel, std::span<const std::uint8_t> message,
               const ParameterList &list);

    // Silences everything as Panic does; patches handed to a paced port that were still
    // going out are dropped and forgotten.
    void Panic(IMIDIOut &out);
    // Drops what a paced port still holds, and forgets it.
    void DropWaiting(IMIDIOut &out);
    // Another port is in use: what was handed to the one before will not be heard from.
    void PortChanged() { sending_.clear(); }

    // Keeps the history in the file at path from now on, first reading what it holds into
    // the history, which is empty: Back then steps into an earlier run's patches. A problem
    // to tell the user, or nothing; the history works in memory whatever the file does.
    std::optional<std::string> KeepHistoryIn(std::string path);
    // What went wrong writing the history file, once.
    std::optional<std::string> TakeHistoryProblem() { return std::exchange(historyProblem_, {}); }

    // Takes what a paced port sent since the last call. Raises the first failure, after
    // taking the rest; true when the history changed.
    bool Poll(IMIDIOut &out);
    // Whether a patch handed to a paced port has not gone out whole yet.
    bool IsSending() const { return !sending_.empty(); }
    // How far the newest patch handed to a paced port went out, in values, while it does.
    struct Progress
    {
        std::size_t sent = 0;
        std::size_t total = 0;
    };
    std::optional<Progress> Sending() const;

    // Counts the changes of which patch is current: each patch that enters the history, and
    // each step back or forward.
    std::uint64_t currentChanges() const { return currentChanges_; }

    Locks &locks() { return locks_; }
    const Locks &locks() const { return locks_; }
    const PatchHistory &history() const { return history_; }
    const CurrentValues &currentValues() const { return current_; }

private:
    // What a patch does to the history once it went out whole.
    enum class Then { Add, StepBack, StepForward, Nothing };
    struct Handed
    {
        std::uint64_t burst = 0;
        Patch patch;
        std::uint8_t channel = 0;
        Then then = Then::Add;
        std::size_t sent = 0; // entries gone out
    };

    // Sends patch and records each message that went out as a current value; done, when
    // given, counts them.
    void send(IMIDIOut &out, std::uint8_t channel, const Patch &patch, std::size_t *done = nullptr);
    // Sends patch, or hands it to a paced port, then does then to the history once it went
    // out whole.
    void hand(IMIDIOut &out, std::uint8_t channel, Patch patch, Then then);
    // Sends a patch just made (drawn, mutated or crossed) and adds it to the history, unless
    // it is empty; how many values it holds.
    std::size_t sendNewPatch(IMIDIOut &out, std::uint8_t channel, Patch patch);
    void wentOut(Patch patch, Then then);
    // The failure text of a patch that went out in part.
    static std::string failure(const std::string &message, const Patch &patch, std::size_t done);
    // Locked, or outside section when one is given.
    LockedTest isLocked(const std::optional<std::string> &section = std::nullopt) const;

    Locks locks_;
    std::string map_; // the name of the map in use, given to each patch that enters the history
    SeedSource seeds_;
    PatchHistory history_;
    CurrentValues current_;
    std::vector<Handed> sending_; // handed to a paced port, oldest first
    std::optional<HistoryFile> historyFile_;
    std::optional<std::string> historyProblem_;
    std::uint64_t currentChanges_ = 0;
};

} // namespace tessivar
