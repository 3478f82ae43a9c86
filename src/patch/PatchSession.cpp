#include "PatchSession.h"

#include "PatchFile.h"
#include "core/Error.h"

#include <filesystem>

namespace tessivar {

LockedTest PatchSession::isLocked() const
{
    return [this](const std::string &name) { return locks_.IsLocked(name); };
}

void PatchSession::send(IMIDIOut &out, std::uint8_t channel, const Patch &patch, std::size_t *done)
{
    SendPatch(out, channel, patch, [&](const PatchEntry &entry) {
        RecordSent(current_, channel, entry);
        if (done != nullptr)
            ++*done;
    });
}

void PatchSession::Randomize(IMIDIOut &out, std::uint8_t channel, const ParameterList &list)
{
    Patch patch = RandomPatch(list, seeds_(), isLocked());
    send(out, channel, patch);
    history_.Add(std::move(patch));
}

void PatchSession::Mutate(IMIDIOut &out, std::uint8_t channel, const ParameterList &list,
                          int strength)
{
    Patch patch = MutatedPatch(list, current_, channel, strength, seeds_(), isLocked());
    send(out, channel, patch);
    history_.Add(std::move(patch));
}

void PatchSession::SendOpened(IMIDIOut &out, std::uint8_t channel, const ParameterList &list,
                              Patch patch)
{
    NameEntries(patch, list);
    patch.origin = PatchOrigin::PatchFile;
    std::size_t done = 0;
    try {
        send(out, channel, patch, &done);
    } catch (const Error &e) {
        // A file may hold thousands of messages: say how far it got.
        throw Error(e.message() + "; " + std::to_string(done) + " of " +
                    std::to_string(patch.entries.size()) + " messages of the file went out");
    }
    history_.Add(std::move(patch));
}

void PatchSession::Back(IMIDIOut &out, std::uint8_t channel)
{
    if (!history_.CanGoBack())
        return;
    send(out, channel, history_.Previous());
    history_.StepBack();
}

void PatchSession::Forward(IMIDIOut &out, std::uint8_t channel)
{
    if (!history_.CanGoForward())
        return;
    send(out, channel, history_.Next());
    history_.StepForward();
}

void PatchSession::OpenPatchFile(IMIDIOut &out, std::uint8_t channel, const ParameterList &list,
                                 const std::string &path)
{
    SendOpened(out, channel, list, LoadPatchFile(path));
}

void PatchSession::SavePatchFile(const std::string &path, std::uint8_t channel,
                                 const std::string &parameterFile) const
{
    if (history_.empty())
        throw Error("Nothing has been sent yet, so there is no patch to save");
    tessivar::SavePatchFile(path, history_.Current(), channel,
                            std::filesystem::path(parameterFile).filename().string());
}

} // namespace tessivar
