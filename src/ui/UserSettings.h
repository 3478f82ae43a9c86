#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace tessivar {

// The user's settings file (locks and output spacings), opened so that a file the program
// cannot use is never written over. A file that cannot be read, or holds nothing that reads
// as settings (random bytes), is left as it is: what is set in this run is kept in a
// scratch copy that goes away with the program, and problem() says so. A file damaged only
// in part is used as far as it reads and written whole again on the next change.
class UserSettings
{
public:
    explicit UserSettings(const QString &path);
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;

    QSettings &settings() { return *settings_; }
    // What is wrong with the file, to tell the user once at start; empty when nothing is.
    const std::string &problem() const { return problem_; }

private:
    // Made only for a file that cannot be used; it outlives the settings kept in it.
    std::unique_ptr<QTemporaryDir> scratch_;
    std::unique_ptr<QSettings> settings_;
    std::string problem_;
};

} // namespace tessivar
