/*
 * Sends patches to a synthesizer and keeps the session's picture of the values it holds and the
 * history of what was sent. The sending commands end in hand, which either sends at once or queues
 * the patch on a paced port and remembers it in sending_. For a queued patch, Poll later matches
 * the port's events to it by burst number, records each entry that went out, and finishes it. Both
 * ways meet in wentOut, which adds to the history or steps through it only after the whole patch
 * has gone, so a failed send leaves the history where it was.
 */
#include "PatchSession.h"

#include "PatchFile.h"
#include "core/Error.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

namespace tessivar {

LockedTest PatchSession::isLocked(const std::optional<std::string> &section) const
{
    // Lowered once, not for each parameter of the pass.
    std::optional<std::string> wanted;
    if (section)
        wanted = LowerIniText(*section);
    // The test refers to this session and looks the locks up at each call, so it must not outlive
    // the session. With a section given, a parameter of another section counts as locked.
    return [this, wanted = std::move(wanted)](const std::string &name) {
        return locks_.IsLocked(name) || (wanted && LowerIniText(SectionOf(name)) != *wanted);
    };
}

void PatchSession::send(IMIDIOut &out, std::uint8_t channel, const Patch &patch, std::size_t *done)
{
    // The callback runs for each entry sent. done is a pointer so that the count is still there
    // for the caller when SendPatch raises part-way.
    SendPatch(out, channel, patch, [&](const PatchEntry &entry) {
        RecordSent(current_, channel, entry);
        if (done != nullptr)
            ++*done;
    });
}

void PatchSession::hand(IMIDIOut &out, std::uint8_t channel, Patch patch, Then then)
{
    if (out.IsPaced()) {
        // The wire groups are made before patch is moved into sending_. Each group stands for the
        // entry at the same index, which Poll relies on.
        const std::uint64_t burst = out.QueueBurst(WireGroups(patch, channel));
        sending_.push_back({burst, std::move(patch), channel, then});
        return;
    }
    std::size_t done = 0;
    try {
        send(out, channel, patch, &done);
    } catch (const Error &e) {
        // Raising here skips wentOut: what was sent stays in the current values, but the patch
        // does not enter the history.
        throw Error(failure(e.message(), patch, done));
    }
    wentOut(std::move(patch), then);
}

std::size_t PatchSession::sendNewPatch(IMIDIOut &out, std::uint8_t channel, Patch patch)
{
    // Counted before the patch is moved away.
    const std::size_t values = patch.entries.size();
    if (values != 0)
        hand(out, channel, std::move(patch), Then::Add);
    return values;
}

std::optional<std::string> PatchSession::KeepHistoryIn(std::string path)
{
    // The file stays set even when loading reports a problem, so later patches are still recorded
    // to it.
    historyFile_.emplace(std::move(path));
    return historyFile_->Load(history_);
}

void PatchSession::wentOut(Patch patch, Then then)
{
    if (then != Then::Nothing)
        ++currentChanges_;
    switch (then) {
    case Then::Add: {
        // Taken before the patch is added, because adding changes it. The same number then tells
        // the history file which entry to write.
        const std::size_t kept = history_.KeptBeforeNext();
        // A patch that already names its map keeps it; others get the map in use now.
        if (patch.map.empty())
            patch.map = map_;
        history_.AddAfter(kept, std::move(patch));
        if (historyFile_)
            if (auto problem = historyFile_->Record(history_, kept))
                historyProblem_ = std::move(problem);
        break;
    }
    case Then::StepBack:
        // Tested again although Back did so: on a paced port this runs in a later Poll, and the
        // history may have changed in between. The same goes for the step forward.
        if (history_.CanGoBack())
            history_.StepBack();
        break;
    case Then::StepForward:
        if (history_.CanGoForward())
            history_.StepForward();
        break;
    case Then::Nothing:
        break;
    }
}

std::string PatchSession::failure(const std::string &message, const Patch &patch, std::size_t done)
{
    // A file may hold thousands of messages: say how far it got.
    if (patch.origin != PatchOrigin::PatchFile)
        return message;
    return message + "; " + std::to_string(done) + " of " + std::to_string(patch.entries.size()) +
           " messages of the file went out";
}

bool PatchSession::Poll(IMIDIOut &out)
{
    bool changed = false;
    std::string problem;
    for (const PacedEvent &event : out.TakePacedEvents()) {
        const auto it = std::find_if(sending_.begin(), sending_.end(),
                                     [&](const Handed &s) { return s.burst == event.burst; });
        // No patch with this burst is being followed: it was replaced or forgotten, or the event
        // belongs to a single message. Its progress is ignored, but a failure is still reported.
        if (it == sending_.end()) {
            if (event.kind == PacedEvent::Kind::Failed && problem.empty())
                problem = event.message; // a single message, or one of a replaced patch
            continue;
        }
        switch (event.kind) {
        case PacedEvent::Kind::GroupSent:
            // The group's index is the entry's index in the patch, so the values held grow one
            // entry at a time, as they go out.
            RecordSent(current_, it->channel, it->patch.entries.at(event.group));
            ++it->sent;
            break;
        case PacedEvent::Kind::BurstDone:
            wentOut(std::move(it->patch), it->then);
            changed = true;
            break;
        case PacedEvent::Kind::Failed:
            if (problem.empty())
                problem = failure(event.message, it->patch, it->sent);
            break;
        }
        // Once a patch is heard from, those handed over before it have nothing more to say.
        const bool ended = event.kind != PacedEvent::Kind::GroupSent;
        // sending_ is oldest first. With bursts 4, 5 and 6 waiting, a group sent from 5 removes 4,
        // while the end or failure of 5 removes 4 and 5. The erase invalidates it, which is looked
        // up anew for the next event.
        sending_.erase(sending_.begin(), ended ? it + 1 : it);
    }
    // Raised only after the loop, so the events behind a failure have been applied. Of several
    // failures the first is reported.
    if (!problem.empty())
        throw Error(problem);
    return changed;
}

std::size_t PatchSession::Randomize(const PatchDestination &to,
                                    const std::optional<std::string> &section)
{
    return sendNewPatch(to.out, to.channel, DrawRandom(to.list, section));
}

std::size_t PatchSession::Mutate(const PatchDestination &to, int strength,
                                 const std::optional<std::string> &section)
{
    // Starts from the values last known to be held on this channel, not from the current patch of
    // the history.
    return sendNewPatch(to.out, to.channel,
                        DrawMutation(to.list, current_, to.channel, strength, section));
}

std::size_t PatchSession::SendMorph(const PatchDestination &to, const ParameterValues &a,
                                    const ParameterValues &b, int position)
{
    // What a paced port may still send, or may have sent unseen, counts as unknown.
    ParameterValues held = HeldValues(current_, to.channel, to.list);
    // These views point into the entries of sending_, so they are used up before hand adds to it.
    std::set<std::string_view> waiting;
    for (const Handed &handed : sending_)
        for (const PatchEntry &entry : handed.patch.entries)
            waiting.insert(entry.name);
    // held has one place for each parameter in list order, so i moves on for every parameter,
    // waiting or not. An emptied place makes the value unknown, and the morph does not leave it
    // out as already held.
    std::size_t i = 0;
    for (const auto &[name, parameter] : to.list) {
        if (waiting.contains(name))
            held[i].reset();
        ++i;
    }
    Patch patch = MorphPatch(to.list, a, b, position, isLocked(), &held);
    const std::size_t values = patch.entries.size();
    if (values != 0)
        hand(to.out, to.channel, std::move(patch), Then::Nothing);
    return values;
}

std::size_t PatchSession::Cross(const PatchDestination &to, const ParameterValues &a,
                                const ParameterValues &b, std::optional<int> mutateStrength)
{
    Patch child = CrossedPatch(to.list, a, b, seeds_(), isLocked());
    if (mutateStrength) {
        // A scratch set of values, filled as if the child had been sent, lets the mutation start
        // from the child while current_ stays as the synthesizer has it.
        CurrentValues crossed;
        RecordSent(crossed, to.channel, child);
        child = DrawMutation(to.list, crossed, to.channel, *mutateStrength);
        // The mutation made a new patch, so its origin is set back to that of a cross.
        child.origin = PatchOrigin::Cross;
    }
    return sendNewPatch(to.out, to.channel, std::move(child));
}

void PatchSession::Adopt(std::uint8_t channel, Patch patch)
{
    // Nothing is sent, as the instrument holds these values already. They are recorded before
    // patch is moved into the history.
    RecordSent(current_, channel, patch);
    EnterInHistory(std::move(patch));
}

bool PatchSession::Heard(std::uint8_t channel, std::span<const std::uint8_t> message,
                         const ParameterList &list)
{
    // The status must carry this channel in its low four bits: for channel 2 it is 0xB2. Control
    // Changes on other channels are not taken.
    if (message.size() == 3 && message[0] == (kControlChange | (channel & 0x0F))) {
        current_.ControlChange(channel, message[1], message[2]);
        return true;
    }
    if (message.empty() || message[0] != 0xF0)
        return false;
    // The first parameter in list order whose template finds a value in the message gets it; the
    // rest are not tried.
    for (const auto &[name, parameter] : list)
        if (parameter->Target.kind == ParameterKind::SysEx)
            if (const std::optional<int> value =
                    parameter->Target.sysex->ValueIn(message, channel)) {
                current_.SysEx(channel, parameter->Target.sysex, *value);
                return true;
            }
    return false;
}

void PatchSession::SetCurrentSound(const SoundSummary &sound)
{
    if (history_.empty())
        return;
    history_.SetCurrentSound(sound);
    // The newest patch is recorded again, with its figures; an older one keeps them in memory.
    if (historyFile_ && history_.KeptBeforeNext() == history_.size())
        if (auto problem = historyFile_->Record(history_, history_.size() - 1))
            historyProblem_ = std::move(problem);
}

void PatchSession::Panic(IMIDIOut &out)
{
    // Forgotten before the port is silenced, so late events of these bursts match nothing in Poll
    // and cannot change the history.
    sending_.clear();
    // The qualifier is needed, as the member of the same name hides the free function.
    tessivar::Panic(out);
}

void PatchSession::DropWaiting(IMIDIOut &out)
{
    sending_.clear();
    out.DropWaiting();
}

std::optional<PatchSession::Progress> PatchSession::Sending() const
{
    if (sending_.empty())
        return std::nullopt;
    // The last element is the newest patch; older ones still in the list are not counted.
    return Progress{sending_.back().sent, sending_.back().patch.entries.size()};
}

void PatchSession::SendOpened(const PatchDestination &to, Patch patch)
{
    LeaveOutCommands(patch, to.list);
    NameEntries(patch, to.list);
    // failure adds how many messages went out only for this origin, so it is set whatever the
    // caller's patch had.
    patch.origin = PatchOrigin::PatchFile;
    hand(to.out, to.channel, std::move(patch), Then::Add);
}

bool PatchSession::Back(const PatchDestination &to)
{
    if (!history_.CanGoBack())
        return false;
    // A copy, so what is left out for the present map and locks stays in the history's own entry.
    // The history steps back once this copy has gone out whole. False also comes back when there
    // is nothing to go back to.
    Patch patch = history_.Previous();
    const bool foreign = LeaveOutForeign(patch, to.list, isLocked());
    hand(to.out, to.channel, std::move(patch), Then::StepBack);
    return foreign;
}

bool PatchSession::Forward(const PatchDestination &to)
{
    if (!history_.CanGoForward())
        return false;
    Patch patch = history_.Next();
    const bool foreign = LeaveOutForeign(patch, to.list, isLocked());
    hand(to.out, to.channel, std::move(patch), Then::StepForward);
    return foreign;
}

void PatchSession::OpenPatchFile(const PatchDestination &to, const std::string &path)
{
    // The file is read and checked in full before SendOpened starts, so an error in it comes
    // before the first message.
    SendOpened(to, LoadPatchFile(path));
}

void PatchSession::SavePatchFile(const std::string &path, std::uint8_t channel,
                                 const std::string &parameterFile) const
{
    if (history_.empty())
        throw Error("Nothing has been sent yet, so there is no patch to save");
    // Only the last part of the path names the track, extension included: maps/lead.ini gives
    // lead.ini.
    tessivar::SavePatchFile(path, history_.Current(), channel,
                            std::filesystem::path(parameterFile).filename().string());
}

} // namespace tessivar
