#include "UserSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

namespace tessivar {

namespace {

// Whether bytes read as the text of a settings file: no NUL, and valid UTF-8.
bool isText(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decode(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decode(bytes);
    return !decode.hasError();
}

// Whether the settings hold anything this program keeps.
bool holdsOurs(const QSettings &settings)
{
    for (const QString &key : settings.allKeys())
        if (key.startsWith(QStringLiteral("Locks/")) || key.startsWith(QStringLiteral("Spacing/")))
            return true;
    return false;
}

} // namespace

UserSettings::UserSettings(const QString &path)
{
    const std::string name = path.toLocal8Bit().toStdString();
    const std::string kept = "; locks and output spacings set now hold until the program ends, "
                             "and the file is left as it is";
    QFile file(path);
    bool usable = true;
    if (QFileInfo::exists(path) && (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))) {
        problem_ = "Cannot read the settings in " + name + " (" +
                   (QFileInfo(path).isDir() ? std::string("it is a folder")
                                            : file.errorString().toLocal8Bit().toStdString()) +
                   ")" + kept;
        usable = false;
    }
    auto original = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The bytes are looked at only when the settings hold nothing this program keeps.
    if (usable && file.isOpen() && !holdsOurs(*original)) {
        const QByteArray bytes = file.readAll();
        if (!bytes.isEmpty() && !isText(bytes)) {
            problem_ = "The settings in " + name + " hold nothing that can be read" + kept;
            usable = false;
        }
    }
    if (usable) {
        if (original->status() == QSettings::FormatError)
            problem_ = "The settings in " + name +
                       " are damaged; locks that were kept in the damaged part are lost";
        settings_ = std::move(original);
        return;
    }
    // What could be read goes on in the scratch copy; the file itself is never touched.
    scratch_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(scratch_->filePath(QStringLiteral("settings.conf")),
                                            QSettings::IniFormat);
    for (const QString &key : original->allKeys())
        settings_->setValue(key, original->value(key));
}

} // namespace tessivar
