#include "History.h"

namespace tessivar {

void PatchHistory::Add(Patch patch)
{
    if (!patches_.empty())
        patches_.erase(patches_.begin() + static_cast<std::ptrdiff_t>(current_) + 1,
                       patches_.end());
    patches_.push_back(std::move(patch));
    if (patches_.size() > kCapacity)
        patches_.pop_front();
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
