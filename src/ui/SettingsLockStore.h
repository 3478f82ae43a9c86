#pragma once

#include "patch/Locks.h"

class QSettings;

namespace tessivar {

// Keeps locked section names in the user's settings, one entry a parameter file, under
// "Locks". Paths and names are stored percent-encoded, so any bytes come back as they were.
class SettingsLockStore final : public LockStore
{
public:
    explicit SettingsLockStore(QSettings &settings) : settings_(settings) {}

    std::set<std::string> Load(const std::string &file) override;
    void Save(const std::string &file, const std::set<std::string> &names) override;

private:
    QSettings &settings_;
};

} // namespace tessivar
