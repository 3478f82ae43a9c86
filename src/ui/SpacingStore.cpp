/*
 * Keeps each output device's spacing in QSettings, where a missing key and a spacing of 0 mean the
 * same.
 */
#include "SpacingStore.h"

#include "core/Error.h"

#include <QSettings>
#include <algorithm>

namespace tessivar {

namespace {

QString keyFor(const std::string &device)
{
    // Percent-encoding turns a slash in a device name into %2F, so it cannot open a subgroup under
    // Spacing.
    return QStringLiteral("Spacing/") +
           QString::fromLatin1(QByteArray::fromStdString(device).toPercentEncoding());
}

} // namespace

int SettingsSpacingStore::Load(const std::string &device)
{
    // A stored 250 loads as 100, and text that is no number as 0.
    return std::clamp(settings_.value(keyFor(device), 0).toInt(), 0, 100);
}

void SettingsSpacingStore::Save(const std::string &device, int milliseconds)
{
    if (milliseconds == 0)
        settings_.remove(keyFor(device));
    else
        settings_.setValue(keyFor(device), milliseconds);
    // Writes now, so that status() can tell whether this save reached the file.
    settings_.sync();
    if (settings_.status() == QSettings::AccessError)
        throw Error("Cannot keep the spacing in " +
                    settings_.fileName().toLocal8Bit().toStdString());
}

} // namespace tessivar
