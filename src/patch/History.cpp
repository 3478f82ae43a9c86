/*
 * Keeps the current index on a stored patch through appends, trims and steps.
 */
#include "History.h"

namespace tessivar {

void PatchHistory::AddAfter(std::size_t kept, Patch patch)
{
    if (kept < patches_.size())
        patches_.erase(patches_.begin() + static_cast<std::ptrdiff_t>(kept), patches_.end());
    patches_.push_back(std::move(patch));
    if (patches_.size() > kCapacity)
        patches_.pop_front();
    // Counted after the trim: a 1001st patch ends at index 999, not 1000.
    current_ = patches_.size() - 1;
}

void PatchHistory::StepBack()
{
    if (CanGoBack())
        --current_;
}

void PatchHistory::StepForward()
{
    if (CanGoForward())
        ++current_;
}

} // namespace tessivar
