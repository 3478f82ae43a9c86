/*
 * Builds a test fixture that runs the real main window on fake MIDI, canned dialogs and temporary
 * files, and gives tests direct pointers to its controls. World's constructor writes and loads a
 * parameter file, wires the session and devices to the window, then looks up the controls through
 * part, which aborts on a missing name. A test acts on those controls and reads the outcome from
 * the same World, for example the collected errors. Actions that block in a modal window go
 * through whileShown, which needs a running QApplication since its work happens in a timer.
 */
#pragma once

#include "TestDialogs.h"
#include "midi/Midi.h"
#include "params/DefaultIni.h"
#include "params/Parameters.h"
#include "patch/PatchSession.h"
#include "support/FakeMidiService.h"
#include "support/TempDir.h"
#include "ui/DeviceComboBox.h"
#include "ui/Keyboard.h"
#include "ui/MainFrm.h"
#include "ui/SettingsLockStore.h"
#include "ui/UndoEdit.h"
#include "ui/UpDown.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessivar::testing {

// The child of parent with the object name; the test program stops when there is none.
template <class T> T *part(const QObject &parent, const char *name)
{
    // findChild searches the whole subtree, so a control nested in panels is found too. Both type
    // and name must match: a QLabel called btnBack would not satisfy part<QPushButton>.
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (found == nullptr)
        qFatal("No %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// Runs action, which is to open a modal window of type Window; runs check on that window
// and closes it. When no such window shows within a few seconds, closes whatever modal
// window is open instead and returns false, so a fault fails the test instead of hanging.
template <class Window, class Check>
bool whileShown(const std::function<void()> &action, Check check)
{
    // The timer callback captures these locals by reference. That holds because a modal action
    // returns only after its window closes, so they outlive every tick.
    bool seen = false;
    const QDeadlineTimer deadline(5000);
    QTimer poll;
    poll.setInterval(5);
    // Ticks arrive from the event loop that the modal window runs inside action. An action that
    // returns without running an event loop gets no tick, and the result is false.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *window = qobject_cast<Window *>(modal);
        if (window != nullptr && window->isVisible()) {
            // Stopped before check runs, because a check that processes events would otherwise let
            // the next tick enter this callback again for the same window.
            poll.stop();
            seen = true;
            check(*window);
            // Window must offer accept(), as QDialog does. Closing it ends the nested loop and
            // lets action return.
            window->accept();
        } else if (deadline.hasExpired()) {
            // A window of another type is left alone until the 5 seconds are over, then closed
            // once. With no modal window open, modal is null and nothing is closed.
            poll.stop();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else if (modal != nullptr)
                modal->close();
        }
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// The main window's controls, found by name.
struct MainControls
{
    // Leaves every pointer null, so World can hold a MainControls before its window exists.
    MainControls() = default;
    explicit MainControls(const QWidget &f)
        : btnRandomize(part<QPushButton>(f, "btnRandomize")),
          btnOpenFile(part<QPushButton>(f, "btnOpenFile")),
          Button1(part<QPushButton>(f, "Button1")), btnAbout(part<QPushButton>(f, "btnAbout")),
          lblCurrentFile(part<QLabel>(f, "lblCurrentFile")),
          stFileName(part<QLineEdit>(f, "stFileName")), Bevel1(part<QFrame>(f, "Bevel1")),
          Label1(part<QLabel>(f, "Label1")),
          cbMIDIOutputDevice(part<TDeviceComboBox>(f, "cbMIDIOutputDevice")),
          lblChannel(part<QLabel>(f, "lblChannel")), edChannel(part<TUndoEdit>(f, "edChannel")),
          udChannel(part<TUpDown>(f, "udChannel")), lblVelocity(part<QLabel>(f, "lblVelocity")),
          edVelocity(part<TUndoEdit>(f, "edVelocity")), udVelocity(part<TUpDown>(f, "udVelocity")),
          pnlKeyboard(part<QWidget>(f, "pnlKeyboard")),
          imgWhiteKeyPressed(part<TKeyImage>(f, "imgWhiteKeyPressed")),
          imgBlackKeyPressed(part<TKeyImage>(f, "imgBlackKeyPressed")),
          TempImage(part<TKeyImage>(f, "TempImage")), btnMutate(part<QPushButton>(f, "btnMutate")),
          edStrength(part<QSpinBox>(f, "edStrength")), btnBack(part<QPushButton>(f, "btnBack")),
          btnForward(part<QPushButton>(f, "btnForward")),
          btnPanic(part<QPushButton>(f, "btnPanic")), btnPatch(part<QPushButton>(f, "btnPatch")),
          actSavePatch(part<QAction>(f, "actSavePatch")),
          actOpenPatch(part<QAction>(f, "actOpenPatch")),
          actSpacing(part<QAction>(f, "actSpacing")), actLearnMap(part<QAction>(f, "actLearnMap")),
          lblLocked(part<QLabel>(f, "lblLocked")), lblStatus(part<QLabel>(f, "lblStatus"))
    {}

    // Pointers borrowed from the window passed to the constructor; they dangle once that window is
    // destroyed.
    QPushButton *btnRandomize = nullptr;
    QPushButton *btnOpenFile = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnAbout = nullptr;
    QLabel *lblCurrentFile = nullptr;
    QLineEdit *stFileName = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *Label1 = nullptr;
    TDeviceComboBox *cbMIDIOutputDevice = nullptr;
    QLabel *lblChannel = nullptr;
    TUndoEdit *edChannel = nullptr;
    TUpDown *udChannel = nullptr;
    QLabel *lblVelocity = nullptr;
    TUndoEdit *edVelocity = nullptr;
    TUpDown *udVelocity = nullptr;
    QWidget *pnlKeyboard = nullptr;
    TKeyImage *imgWhiteKeyPressed = nullptr;
    TKeyImage *imgBlackKeyPressed = nullptr;
    TKeyImage *TempImage = nullptr;
    QPushButton *btnMutate = nullptr;
    QSpinBox *edStrength = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnForward = nullptr;
    QPushButton *btnPanic = nullptr;
    QPushButton *btnPatch = nullptr;
    QAction *actSavePatch = nullptr;
    QAction *actOpenPatch = nullptr;
    QAction *actSpacing = nullptr;
    QAction *actLearnMap = nullptr;
    QLabel *lblLocked = nullptr;
    QLabel *lblStatus = nullptr;
};

// One main window over a recording MIDI service, with errors collected instead of shown.
struct World
{
    // Without an argument the fake service offers a single device, "Synth".
    explicit World(std::vector<FakeMidiService::Device> deviceList = {{"Synth"}})
    {
        WriteDefaultIniFile(iniFile);
        parameters.LoadParameterFile(iniFile);
        // Filled before the device list and the window are built over the service, so both start
        // with the test's devices in place.
        service.devices = std::move(deviceList);
        devices = std::make_unique<MidiOutputDevices>(service);
        window = std::make_unique<TMainFrm>(parameters, *devices, session, &dialogs);
        ui = MainControls(*window);
        window->show();
        window->activateWindow();
        // The wait can time out; the result is only recorded, so a test that depends on keyboard
        // focus can look at active first.
        active = QTest::qWaitForWindowActive(window.get());
    }

    // Members are initialized in declaration order and destroyed in reverse. dir comes first
    // because iniFile and settings take their paths from it, and it outlasts settings, which
    // writes pending changes when destroyed.
    TempDir dir;
    TestDialogs dialogs;
    std::string iniFile = dir.file("tessivar.ini");
    ParameterSet parameters;
    FakeMidiService service;
    std::unique_ptr<MidiOutputDevices> devices;
    // Locks go to a settings file of the test's own; seeds count up from 1.
    QSettings settings{QString::fromStdString(dir.file("settings.conf")), QSettings::IniFormat};
    SettingsLockStore lockStore{settings};
    std::uint32_t nextSeed = 1;
    // The first call yields 1, the next 2, so random patches repeat from run to run. Capturing
    // this is sound because the QSettings member keeps World from being copied or moved.
    PatchSession session{lockStore, [this] { return nextSeed++; }};
    // An alias for the vector inside dialogs, not a copy, so new errors appear here at once.
    std::vector<std::string> &errors = dialogs.errors;
    std::unique_ptr<TMainFrm> window;
    MainControls ui;
    bool active = false;
};

} // namespace tessivar::testing
