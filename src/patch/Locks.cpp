#include "Locks.h"

#include <algorithm>

namespace tessivar {

void Locks::UseFile(const std::string &file)
{
    if (file == file_)
        return;
    names_ = store_.Load(file);
    file_ = file;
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
    return static_cast<int>(std::count_if(
        list.begin(), list.end(), [this](const auto &item) { return IsLocked(item.first); }));
}

} // namespace tessivar
