#include "Locks.h"

#include "core/Error.h"

#include <algorithm>

namespace tessivar {

void Locks::UseFile(const std::string &file, const std::set<std::string> &lockedAtFirst)
{
    if (file == file_)
        return;
    file_ = file;
    if (lockedAtFirst.empty() || store_.Knows(file)) {
        names_ = store_.Load(file);
        return;
    }
    names_ = lockedAtFirst;
    try {
        store_.Save(file_, names_);
    } catch (const Error &) {
        // Locked for this run all the same; the store, not knowing the file, locks them
        // again next time, which is the safe side.
    }
}

void Locks::SetLocked(const std::string &name, bool locked)
{
    if (locked == IsLocked(name))
        return;
    if (locked)
        names_.insert(name);
    else
        names_.erase(name);
    store_.Save(file_, names_);
}

int Locks::LockedCount(const ParameterList &list) const
{
    return static_cast<int>(std::count_if(list.begin(), list.end(), [this](const auto &item) {
        return IsLocked(item.first) || item.second->Role == ParameterRole::Command;
    }));
}

} // namespace tessivar
