// Renders the program's windows to PNG files on the offscreen platform, for the README.
// Usage: tessivar_screenshot FOLDER
#include "midi/SystemMidi.h"
#include "params/DefaultIni.h"
#include "ui/Application.h"
#include "ui/MainFrm.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

using namespace tessivar;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    ApplyApplicationFont();
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // The default parameter file, as a first start writes it beside the program.
    const std::string ini = (std::filesystem::temp_directory_path() / "tessivar.ini").string();
    std::filesystem::remove(ini);
    WriteDefaultIniFile(ini);
    ParameterSet parameters;
    parameters.LoadParameterFile(ini);

    const auto midi = CreateSystemMidiService();
    MidiOutputDevices devices(*midi);
    RandomGenerator generator;
    TMainFrm mainFrm(parameters, devices, generator);
    mainFrm.show();
    QApplication::processEvents();
    const bool saved = mainFrm.grab().save(out.filePath(QStringLiteral("main-window.png")));
    std::filesystem::remove(ini);
    return saved ? 0 : 1;
}
