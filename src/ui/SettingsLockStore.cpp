/*
 * Stores sets of names in QSettings, one string list for each parameter file, with locks and
 * sections in use under separate groups. Both go through loadNames and saveNames, which decode and
 * encode the names the same way, so a change to one needs the matching change to the other.
 */
#include "SettingsLockStore.h"

#include "core/Error.h"

#include <QSettings>
#include <QStringList>

namespace tessivar {

namespace {

// Encoding also turns a path's slashes into %2F, which QSettings would otherwise take as group
// separators: "/a b" becomes "%2Fa%20b". The result is plain ASCII, so Latin-1 loses nothing.
QString encoded(const std::string &bytes)
{
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding());
}

QString keyFor(const std::string &file)
{
    return QStringLiteral("Locks/") + encoded(file);
}

std::string fileNameOf(const QSettings &settings)
{
    return settings.fileName().toLocal8Bit().toStdString();
}

} // namespace

SettingsLockStore::SettingsLockStore(QSettings &settings) : settings_(settings) {}

std::set<std::string> SettingsLockStore::Load(const std::string &file)
{
    return loadNames(keyFor(file));
}

bool SettingsLockStore::Knows(const std::string &file)
{
    // Load gives an empty set both for an empty entry and for a missing one; this tells them
    // apart.
    return settings_.contains(keyFor(file));
}

void SettingsLockStore::Save(const std::string &file, const std::set<std::string> &names)
{
    saveNames(keyFor(file), names);
}

std::set<std::string> SettingsLockStore::LoadSectionsInUse(const std::string &file)
{
    return loadNames(QStringLiteral("SectionsInUse/") + encoded(file));
}

void SettingsLockStore::SaveSectionsInUse(const std::string &file,
                                          const std::set<std::string> &sections)
{
    saveNames(QStringLiteral("SectionsInUse/") + encoded(file), sections);
}

std::set<std::string> SettingsLockStore::loadNames(const QString &key)
{
    std::set<std::string> names;
    for (const QString &name : settings_.value(key).toStringList())
        names.insert(QByteArray::fromPercentEncoding(name.toLatin1()).toStdString());
    return names;
}

void SettingsLockStore::saveNames(const QString &key, const std::set<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << encoded(name);
    settings_.setValue(key, list);
    // setValue alone may leave the change in memory; syncing writes it now, so the status read
    // next covers this save.
    settings_.sync();
    // A format error stays reported after a write that went well; a failed write is an
    // access error.
    if (settings_.status() == QSettings::AccessError)
        throw Error("Cannot keep the locked parameters in " + fileNameOf(settings_));
}

} // namespace tessivar
