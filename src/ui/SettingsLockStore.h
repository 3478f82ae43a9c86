#pragma once

#include "patch/Locks.h"

class QSettings;

namespace tessivar {

// Keeps locked section names in the user's settings, one entry a parameter file, under
// "Locks". Paths and names are stored percent-encoded, so any bytes come back as they were.
// A file whose last lock was taken off keeps an empty entry, so it is known to have been
// seen.
class SettingsLockStore final : public LockStore
{
public:
    explicit SettingsLockStore(QSettings &settings);

    std::set<std::string> Load(const std::string &file) override;
    bool Knows(const std::string &file) override;
    // Raises only when the change could not be written; a settings file that was damaged
    // when read is written whole again, with what could be read of it.
    void Save(const std::string &file, const std::set<std::string> &names) override;

    // What went wrong reading the settings when this was created, to tell the user once;
    // empty when they were read whole (or did not exist yet).
    const std::string &readProblem() const { return readProblem_; }

private:
    QSettings &settings_;
    std::string readProblem_;
};

} // namespace tessivar
