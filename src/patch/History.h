#pragma once

#include "Patch.h"

#include <cstddef>
#include <deque>

namespace tessivar {

// The patches sent, oldest first, and the one the synthesizer holds now. Like a browser's
// history: adding after going back drops the patches ahead; the oldest go beyond capacity.
class PatchHistory
{
public:
    static constexpr std::size_t kCapacity = 1000;

    // Drops the patches after the current one, appends patch and makes it current.
    void Add(Patch patch) { AddAfter(KeptBeforeNext(), std::move(patch)); }
    // How many patches the next Add keeps before the one it appends.
    std::size_t KeptBeforeNext() const { return patches_.empty() ? 0 : current_ + 1; }
    // Keeps the first kept patches, appends patch and makes it current; the oldest goes
    // when there are more than kCapacity.
    void AddAfter(std::size_t kept, Patch patch);

    bool CanGoBack() const { return current_ > 0; }
    bool CanGoForward() const { return current_ + 1 < patches_.size(); }
    // The patch before or after the current one; only when CanGoBack or CanGoForward.
    const Patch &Previous() const { return patches_[current_ - 1]; }
    const Patch &Next() const { return patches_[current_ + 1]; }
    // Makes that patch current, once it was sent again.
    void StepBack();
    void StepForward();

    bool empty() const { return patches_.empty(); }
    std::size_t size() const { return patches_.size(); }
    // The current patch; only when not empty.
    const Patch &Current() const { return patches_[current_]; }
    // Gives the current patch what it sounded like; only when not empty.
    void SetCurrentSound(const SoundSummary &sound) { patches_[current_].sound = sound; }
    // The patch at position (0 the oldest), for position < size().
    const Patch &At(std::size_t position) const { return patches_[position]; }

private:
    std::deque<Patch> patches_;
    std::size_t current_ = 0;
};

} // namespace tessivar
