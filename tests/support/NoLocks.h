#pragma once

#include "patch/Locks.h"

namespace tessivar::testing {

// Nothing locked, nothing kept: sessions over it send every parameter.
struct NoLocks final : LockStore
{
    std::set<std::string> Load(const std::string &) override { return {}; }
    bool Knows(const std::string &) override { return false; }
    void Save(const std::string &, const std::set<std::string> &) override {}
    std::set<std::string> LoadSectionsInUse(const std::string &) override { return {}; }
    void SaveSectionsInUse(const std::string &, const std::set<std::string> &) override {}
};

} // namespace tessivar::testing
