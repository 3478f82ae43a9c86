#pragma once

#include "params/Parameters.h"

#include <set>
#include <string>

namespace tessivar {

// Where the locked section names of each parameter file are kept between runs.
class LockStore
{
public:
    virtual ~LockStore() = default;
    // The names locked for the file; none for a file never seen.
    virtual std::set<std::string> Load(const std::string &file) = 0;
    // Whether names were ever kept for the file, even none.
    virtual bool Knows(const std::string &file) = 0;
    // Replaces the names kept for the file. Raises Error when they cannot be kept.
    virtual void Save(const std::string &file, const std::set<std::string> &names) = 0;
    // The sections chosen as in use among the file's alternatives (see AlternativeSections);
    // none for a file where none was chosen.
    virtual std::set<std::string> LoadSectionsInUse(const std::string &file) = 0;
    // Replaces them. Raises Error when they cannot be kept.
    virtual void SaveSectionsInUse(const std::string &file,
                                   const std::set<std::string> &sections) = 0;
};

// The locked parameters of the parameter file in use, by section name. A locked parameter
// is neither changed nor sent by a randomize or mutate pass. The parameter file itself is
// never written: the names live in the store.
class Locks
{
public:
    explicit Locks(LockStore &store) : store_(store) {}

    // Reads the names kept for file, which becomes the file in use. A file the store never
    // kept names for starts with lockedAtFirst locked, kept in the store from now on (when
    // the store cannot keep them they still hold for this run, and apply again next time).
    void UseFile(const std::string &file, const std::set<std::string> &lockedAtFirst = {});

    bool IsLocked(const std::string &name) const { return names_.count(name) != 0; }
    // Locks or unlocks name and keeps the change. Raises when the store cannot keep it;
    // the change still holds for this run.
    void SetLocked(const std::string &name, bool locked);
    // How many parameters of list are locked, Command parameters (never sent) included.
    int LockedCount(const ParameterList &list) const;

    // Makes section the one in use among its alternatives in list (sections sending on the
    // same controllers or NRPNs): its parameters that share one are unlocked, the others'
    // that share one locked, and the choice kept beside the locks, in place of any other
    // section of the group. Raises when the store cannot keep it; it holds for this run.
    void UseSection(const ParameterList &list, const std::string &section);
    // The sections in use of the file in use.
    const std::set<std::string> &SectionsInUse() const { return sectionsInUse_; }

private:
    LockStore &store_;
    std::string file_;
    std::set<std::string> names_;
    std::set<std::string> sectionsInUse_;
};

} // namespace tessivar
