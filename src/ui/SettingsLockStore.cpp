#include "SettingsLockStore.h"

#include "core/Error.h"

#include <QSettings>
#include <QStringList>

namespace tessivar {

namespace {

QString encoded(const std::string &bytes)
{
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding());
}

QString keyFor(const std::string &file)
{
    return QStringLiteral("Locks/") + encoded(file);
}

} // namespace

std::set<std::string> SettingsLockStore::Load(const std::string &file)
{
    std::set<std::string> names;
    for (const QString &name : settings_.value(keyFor(file)).toStringList())
        names.insert(QByteArray::fromPercentEncoding(name.toLatin1()).toStdString());
    return names;
}

void SettingsLockStore::Save(const std::string &file, const std::set<std::string> &names)
{
    if (names.empty()) {
        settings_.remove(keyFor(file));
    } else {
        QStringList list;
        for (const std::string &name : names)
            list << encoded(name);
        settings_.setValue(keyFor(file), list);
    }
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
        throw Error("Cannot keep the locked parameters in " +
                    settings_.fileName().toLocal8Bit().toStdString());
}

} // namespace tessivar
