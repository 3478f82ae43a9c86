#include "Startup.h"
#include "IconPixels.h"
#include "midi/SystemMidi.h"
#include "params/DefaultIni.h"
#include "params/Parameters.h"
#include "ui/ApplicationFont.h"
#include "ui/ErrorBox.h"
#include "ui/MainFrm.h"
#include "ui/SettingsLockStore.h"
#include "ui/UiText.h"
#include "ui/UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tessivar {

namespace {

// The program's own file, links resolved, so the parameter file is found beside the real
// program also when it is started through a link.
std::string programPath()
{
    std::error_code ec;
    const auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec)
        return path.string();
    return QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
}

// The icon's pixels are built in (IconPixels.h): decoding a PNG at every start would bring
// in the PNG library's code and the decoder's buffers.
QImage windowIcon()
{
    return QImage(kIconPixels, kIconWidth, kIconHeight, QImage::Format_ARGB32_Premultiplied);
}

} // namespace

int RunTessivar(int &argc, char **argv, const std::function<void(QWidget &)> &onShown)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessivar.Tessivar"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(windowIcon())));
    ApplyApplicationFont();

    ParameterSet parameters;
    try {
        const std::string iniFile = DefaultIniFileName(programPath());
        WriteDefaultIniFile(iniFile);
        parameters.LoadParameterFile(iniFile);
    } catch (const std::exception &e) {
        ShowErrorBox(nullptr, e.what());
        return 1;
    }

    const std::unique_ptr<IMidiService> system = CreateSystemMidiService();
    auto devices = std::make_unique<MidiOutputDevices>(*system);
    // Locked parameters and output spacings are kept in the user's configuration
    // (~/.config/Tessivar/).
    UserSettings settings(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                    QString::fromLatin1(kApplicationTitle),
                                    QString::fromLatin1(kApplicationTitle))
                              .fileName());
    SettingsLockStore locks(settings.settings());
    SettingsSpacingStore spacings(settings.settings());
    PatchSession session(locks);
    // Every patch that enters the history is kept in the user's data folder
    // (~/.local/share/Tessivar/), so Back reaches the last run's patches.
    std::vector<std::string> problems;
    if (!settings.problem().empty())
        problems.push_back(settings.problem());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    std::error_code notMade;
    if (data.isEmpty())
        notMade = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        std::filesystem::create_directories(QFile::encodeName(data).toStdString(), notMade);
    if (notMade)
        problems.push_back("Cannot create the data folder " + data.toStdString() + " (" +
                           notMade.message() + "); this run keeps its patches in memory only.");
    else if (auto problem = session.KeepHistoryIn(
                 QDir(data).filePath(QStringLiteral("history")).toLocal8Bit().toStdString()))
        problems.push_back(std::move(*problem));
    // Kept patches, a folder per map, beside the history.
    KeptPatches kept(QDir(data).filePath(QStringLiteral("kept")).toLocal8Bit().toStdString());
    int status = 0;
    // The map, channel, device, sources and places of the last run, in the same file.
    SettingsSessionStore remembered(settings.settings());
    {
        TMainFrm mainFrm(parameters, *devices, session);
        mainFrm.setSpacingStore(spacings);
        mainFrm.setKeptPatches(kept);
        mainFrm.setSessionStore(remembered);
        mainFrm.show();
        // Told once each, after the window shows.
        if (!problems.empty())
            QTimer::singleShot(0, &mainFrm, [&] {
                for (const std::string &problem : problems)
                    ShowErrorBox(&mainFrm, problem);
            });
        if (onShown)
            onShown(mainFrm);
        status = QApplication::exec();
    } // the window lets go of its port here, which silences and closes the device

    parameters.ReleaseFile();
    parameters.ClearParameters();
    devices.reset();
    return status;
}

} // namespace tessivar
