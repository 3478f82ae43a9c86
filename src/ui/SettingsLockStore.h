#pragma once

#include "patch/Locks.h"

class QSettings;
class QString;

namespace tessivar {

// Keeps locked section names in the user's settings, one entry a parameter file, under
// "Locks", and the sections in use among a map's alternatives under "SectionsInUse". Paths and
// names are stored percent-encoded, so any bytes come back as they were. A file whose last lock was
// taken off keeps an empty entry, so it is known to have been seen.
class SettingsLockStore final : public LockStore
{
public:
    explicit SettingsLockStore(QSettings &settings);

    std::set<std::string> Load(const std::string &file) override;
    bool Knows(const std::string &file) override;
    // Raises only when the change could not be written; a settings file that was damaged
    // when read is written whole again, with what could be read of it.
    void Save(const std::string &file, const std::set<std::string> &names) override;
    // Under "SectionsInUse", as the locks are kept.
    std::set<std::string> LoadSectionsInUse(const std::string &file) override;
    void SaveSectionsInUse(const std::string &file, const std::set<std::string> &sections) override;

private:
    std::set<std::string> loadNames(const QString &key);
    void saveNames(const QString &key, const std::set<std::string> &names);

    QSettings &settings_;
};

} // namespace tessivar
