// Renders the program's windows to PNG files on the offscreen platform, for the README.
// Usage: tessivar_screenshot FOLDER
#include "midi/SystemMidi.h"
#include "params/DefaultIni.h"
#include "ui/About.h"
#include "ui/ApplicationFont.h"
#include "ui/KeptPatchesWindow.h"
#include "ui/Keyboard.h"
#include "ui/LearnMap.h"
#include "ui/ListenWindow.h"
#include "ui/MainFrm.h"
#include "ui/MorphWindow.h"
#include "ui/SettingsLockStore.h"
#include "ui/ShowFile.h"
#include "ui/UserDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTreeWidget>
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
    // Three parameters locked in a settings file of its own, and two patches sent, the
    // second one left with Back, so that Back and Forward both show enabled.
    const std::string settingsFile =
        (std::filesystem::temp_directory_path() / "tessivar-screenshot.conf").string();
    std::filesystem::remove(settingsFile);
    QSettings settings(QString::fromLocal8Bit(settingsFile.c_str()), QSettings::IniFormat);
    SettingsLockStore lockStore(settings);
    PatchSession session(lockStore);
    TMainFrm mainFrm(parameters, devices, session);
    session.locks().UseFile(ini);
    for (const char *name : {"Amp Level", "Oscillator 2 Tune", "Filter Type"})
        session.locks().SetLocked(name, true);
    // Clicked as a user would, so the window shows the state that follows.
    const auto click = [&](const char *name) {
        mainFrm.findChild<QPushButton *>(QLatin1String(name))->click();
    };
    click("btnRandomize");
    click("btnRandomize");
    click("btnBack");
    mainFrm.show();
    QApplication::processEvents();
    bool saved = mainFrm.grab().save(out.filePath(QStringLiteral("main-window.png")));

    // Middle C held down, as a click or the C key shows it.
    mainFrm.PressKey(mainFrm.imgKey(20));
    QApplication::processEvents();
    saved = mainFrm.grab().save(out.filePath(QStringLiteral("main-window-key.png"))) && saved;
    mainFrm.ReleaseKey();

    TShowINIFileFrm viewer(&mainFrm);
    viewer.ShowParameters(parameters.parameterList(),
                          [&](const std::string &name) { return session.locks().IsLocked(name); });
    viewer.show();
    QApplication::processEvents();
    saved = viewer.grab().save(out.filePath(QStringLiteral("viewer.png"))) && saved;
    viewer.hide();

    // A CC/NRPN chart opened with "Open File...", and its parameters in the viewer.
    // Copied beside the default file, so the picture shows no path of the source tree.
    const std::string chart =
        (std::filesystem::temp_directory_path() / "example-chart.csv").string();
    std::filesystem::copy_file(std::filesystem::path(TESSIVAR_SOURCE_DIR) / "docs" /
                                   "example-chart.csv",
                               chart, std::filesystem::copy_options::overwrite_existing);
    // The file dialog chooses the chart; every other question is the desktop's.
    struct ChooseChart final : IUserDialogs
    {
        QString chart;
        DesktopDialogs desktop;
        bool RunFileDialog(QFileDialog &dialog) override
        {
            dialog.selectFile(chart);
            return true;
        }
        std::optional<int> AskSpacing(QWidget *parent, const QString &device, int current) override
        {
            return desktop.AskSpacing(parent, device, current);
        }
        std::optional<QString> AskName(QWidget *parent, const QString &proposed) override
        {
            return desktop.AskName(parent, proposed);
        }
        bool Confirm(QWidget *parent, const QString &question) override
        {
            return desktop.Confirm(parent, question);
        }
        void OpenFolder(const QString &folder) override { desktop.OpenFolder(folder); }
        void ShowError(QWidget *parent, const std::string &message) override
        {
            desktop.ShowError(parent, message);
        }
    } chooseChart;
    chooseChart.chart = QString::fromLocal8Bit(chart.c_str());
    mainFrm.setDialogs(chooseChart);
    click("btnOpenFile");
    QApplication::processEvents();
    saved = mainFrm.grab().save(out.filePath(QStringLiteral("chart.png"))) && saved;
    TShowINIFileFrm chartViewer(&mainFrm);
    chartViewer.ShowParameters(parameters.parameterList(), [&](const std::string &name) {
        return session.locks().IsLocked(name);
    });
    chartViewer.show();
    QApplication::processEvents();
    // The chart's last rows: a Setup, a Command and a second row on Cutoff's controller.
    if (auto *scroll = chartViewer.findChild<QScrollArea *>(QStringLiteral("ScrollBox")))
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    saved = chartViewer.grab().save(out.filePath(QStringLiteral("chart-viewer.png"))) && saved;
    chartViewer.hide();

    // A right click on Randomize: each section of the chart alone.
    QMenu *sections = mainFrm.SectionMenu(false);
    sections->popup(mainFrm.mapToGlobal(QPoint(40, 12)));
    QApplication::processEvents();
    saved = sections->grab().save(out.filePath(QStringLiteral("section-menu.png"))) && saved;
    sections->close();

    // "Learn Map" on channel 1 while the JACK client "knobs" plays its recording (the script
    // starts it once the program listens), with rows named and the switch locked.
    LearnSession learning(*midi);
    TLearnMapFrm learn(learning, chooseChart, &mainFrm);
    auto *sources = learn.findChild<QComboBox *>(QLatin1String("cbSource"));
    sources->setCurrentIndex(sources->findText(QStringLiteral("knobs:out")));
    learn.findChild<QComboBox *>(QLatin1String("cbChannel"))->setCurrentIndex(1);
    learn.findChild<QPushButton *>(QLatin1String("btnStart"))->click();
    const QDeadlineTimer deadline(10000);
    const auto heardAll = [&] {
        return learning.Rows().size() == 5 && learning.Rows()[4].control.values.size() == 9;
    };
    while (!heardAll() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    learn.findChild<QPushButton *>(QLatin1String("btnStop"))->click();
    if (heardAll()) {
        for (std::size_t row = 0; const char *name : {"Cutoff", "Resonance", "Wave", "Pitch"})
            learning.Rename(row++, name);
        learning.SetLocked(2, true);
        learn.ShowRows();
    } else {
        std::fprintf(stderr, "the knobs were not heard: is the knobs client playing?\n");
        saved = false;
    }
    learn.show();
    QApplication::processEvents();
    saved = learn.grab().save(out.filePath(QStringLiteral("learn-map.png"))) && saved;
    learn.hide();

    TAboutFrm about(&mainFrm);
    about.show();
    QApplication::processEvents();
    saved = about.grab().save(out.filePath(QStringLiteral("about.png"))) && saved;
    about.hide();

    // Two patches kept for the chart, the window of kept patches, and a morph between the
    // newest two patches of the history.
    const std::filesystem::path keptFolder =
        std::filesystem::temp_directory_path() / "tessivar-screenshot-kept";
    std::filesystem::remove_all(keptFolder);
    KeptPatches kept(keptFolder.string());
    mainFrm.setKeptPatches(kept);
    click("btnRandomize");
    kept.Keep(mainFrm.MapName(), "Glass Bells", session.history().Current(), 0);
    click("btnRandomize");
    kept.Keep(mainFrm.MapName(), mainFrm.MapName() + " 1", session.history().Current(), 0);
    mainFrm.KeptPatchesClick();
    QApplication::processEvents();
    saved =
        mainFrm.keptPatchesWindow()->grab().save(out.filePath(QStringLiteral("kept.png"))) && saved;
    mainFrm.keptPatchesWindow()->close();
    mainFrm.MorphClick();
    mainFrm.morphWindow()->MoveTo(35);
    QApplication::processEvents();
    saved = mainFrm.morphWindow()->grab().save(out.filePath(QStringLiteral("morph.png"))) && saved;
    mainFrm.morphWindow()->close();

    // The Listen window hearing the test instrument ("synth", which the script starts): the
    // default map again, three patches sent to it and each auditioned.
    mainFrm.OpenMap(ini);
    auto *device = mainFrm.findChild<QComboBox *>(QLatin1String("cbMIDIOutputDevice"));
    device->setCurrentIndex(device->findText(QStringLiteral("synth:in")));
    mainFrm.SelectOutputDevice();
    mainFrm.ListenClick();
    TListenFrm *listen = mainFrm.listenWindow();
    auto *left = listen->findChild<QComboBox *>(QLatin1String("cbLeft"));
    left->setCurrentIndex(left->findText(QStringLiteral("synth:out")));
    listen->findChild<QPushButton *>(QLatin1String("btnConnect"))->click();
    listen->findChild<QCheckBox *>(QLatin1String("chkEvery"))->setChecked(true);
    auto *figures = listen->findChild<QTreeWidget *>(QLatin1String("twFigures"));
    for (int patch = 1; patch <= 3; ++patch) {
        click("btnRandomize");
        const QDeadlineTimer heard(10000);
        while (figures->topLevelItemCount() < patch && !heard.hasExpired())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (figures->topLevelItemCount() < 3) {
        std::fprintf(stderr, "the synth was not heard: is the synth client running?\n");
        saved = false;
    }
    QApplication::processEvents();
    saved = listen->grab().save(out.filePath(QStringLiteral("listen.png"))) && saved;
    listen->close();

    std::filesystem::remove_all(keptFolder);
    std::filesystem::remove(ini);
    std::filesystem::remove(chart);
    std::filesystem::remove(settingsFile);
    return saved ? 0 : 1;
}
