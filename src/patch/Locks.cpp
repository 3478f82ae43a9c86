/*
 * Holds the locked names and the chosen sections of one parameter file in memory and writes
 * changes through to the store. UseFile comes first, since it sets the file that later saves go
 * under. SetLocked and UseSection change memory before they save, so a store that raises leaves
 * the change in force for the run.
 */
#include "Locks.h"

#include "core/Error.h"

#include <algorithm>
#include <map>

namespace tessivar {

void Locks::UseFile(const std::string &file, const std::set<std::string> &lockedAtFirst)
{
    if (file == file_)
        return;
    file_ = file;
    sectionsInUse_ = store_.LoadSectionsInUse(file);
    // Knows tells a file whose kept set is empty from one never seen; without it, unlocking
    // everything would be undone by lockedAtFirst at the next start.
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

void Locks::UseSection(const ParameterList &list, const std::string &section)
{
    const std::string wanted = LowerIniText(section);
    for (const std::vector<std::string> &group : AlternativeSections(list)) {
        const bool ours = std::any_of(group.begin(), group.end(), [&](const std::string &s) {
            return LowerIniText(s) == wanted;
        });
        if (!ours)
            continue;
        for (const std::string &other : group)
            std::erase_if(sectionsInUse_, [&](const std::string &s) {
                return LowerIniText(s) == LowerIniText(other);
            });
        sectionsInUse_.insert(section);
        // Who sends on each address, by section.
        std::map<int, std::set<std::string>> sectionsAt;
        // Each address holds a set of sections, so several parameters of one section count once
        // and a size above 1 means that sections share the address.
        for (const auto &[name, p] : list)
            for (const int address : AddressesOf(*p))
                sectionsAt[address].insert(LowerIniText(SectionOf(name)));
        for (const auto &[name, p] : list) {
            if (p->Role == ParameterRole::Command)
                continue;
            bool shared = false;
            for (const int address : AddressesOf(*p))
                shared = shared || sectionsAt[address].size() > 1;
            if (!shared)
                continue;
            const std::string own = LowerIniText(SectionOf(name));
            const bool inGroup = std::any_of(group.begin(), group.end(), [&](const std::string &s) {
                return LowerIniText(s) == own;
            });
            if (!inGroup)
                continue;
            // If sections A and B both send on address 7, choosing A unlocks its parameter there
            // and locks B's. Parameters that share no address keep the lock state they had.
            if (own == wanted)
                names_.erase(name);
            else
                names_.insert(name);
        }
        break;
    }
    // Kept locks first: a choice whose locks were lost would come back wrong.
    store_.Save(file_, names_);
    store_.SaveSectionsInUse(file_, sectionsInUse_);
}

int Locks::LockedCount(const ParameterList &list) const
{
    // A locked Command parameter counts once, and locked names that list does not hold are not
    // counted.
    return static_cast<int>(std::count_if(list.begin(), list.end(), [this](const auto &item) {
        return IsLocked(item.first) || item.second->Role == ParameterRole::Command;
    }));
}

} // namespace tessivar
