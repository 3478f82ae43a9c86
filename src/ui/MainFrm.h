#pragma once

#include "RunCommand.h"
#include "midi/Midi.h"
#include "params/Parameters.h"
#include "params/Random.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessivar {

class TDeviceComboBox;
class TKeyImage;
class TUndoEdit;
class TUpDown;

// The main window: the device, channel and velocity, "Randomize", the parameter file and
// the on-screen keyboard. Every command runs through RunCommand, so its errors end in the
// error box and the window stays usable.
class TMainFrm : public QWidget
{
    Q_OBJECT
public:
    TMainFrm(ParameterSet &parameters, MidiOutputDevices &devices, RandomGenerator &generator,
             ErrorReporter reportError = {}, QWidget *parent = nullptr);
    ~TMainFrm() override;

    // Shows the file dialog; true when the user chose a file. Tests put their own here.
    std::function<bool(QFileDialog &)> runOpenDialog;

    // The channel, 1..16.
    int CurrentChannel() const;
    // The velocity, 0..127.
    int Velocity() const;
    const std::shared_ptr<IMIDIOut> &output() const { return FOutput; }

    void SelectOutputDevice();
    // Lists the devices again, keeping the entry of the port in use selected by its name.
    void RefreshDeviceList();
    void ShowCurrentFileName();
    void RevertEdit(TUndoEdit *edit);

    void btnRandomizeClick();
    void btnOpenFileClick();
    void Button1Click();
    void btnAboutClick();

    // The on-screen keyboard: a press shows the key pressed, then plays its note; a release
    // silences every sounding note, then shows the key as it was.
    void PressKey(TKeyImage *key);
    void ReleaseKey();
    void SpeedButton1MouseDown(TKeyImage *sender);
    void SpeedButton1MouseUp(TKeyImage *sender);
    // The C key plays note 60 as a click on imgKey(20) would; the key still goes on to the
    // control that has the focus. True when the key was the C key.
    bool FormKeyDown(int key);
    bool FormKeyUp(int key);

    // imgKey(1) .. imgKey(36).
    TKeyImage *imgKey(int number) const { return imgKeys_.at(std::size_t(number - 1)); }
    TKeyImage *pressedKey() const { return FPressedKey; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The controls; tests find them by these names as object names.
    QPushButton *btnRandomize;           // "Randomize"
    QPushButton *btnOpenFile;            // "Open File..."
    QPushButton *Button1;                // "Show File...": the parameter viewer
    QPushButton *btnAbout;               // "About..."
    QLabel *lblCurrentFile;              // "Current INI File:"
    QLineEdit *stFileName;               // the loaded parameter file's name, read-only
    QFrame *Bevel1;                      // the line under the file name
    QLabel *Label1;                      // "MIDI output device:"
    TDeviceComboBox *cbMIDIOutputDevice; // the output devices, read again when opened
    QLabel *lblChannel;                  // "Channel:"
    TUndoEdit *edChannel;                // the channel, 1..16
    TUpDown *udChannel;                  // its arrows
    QLabel *lblVelocity;                 // "Note velocity:"
    TUndoEdit *edVelocity;               // the note velocity, 0..127
    TUpDown *udVelocity;                 // its arrows
    QWidget *pnlKeyboard;                // the 36 keys
    TKeyImage *imgWhiteKeyPressed;       // hidden: a white key's pressed look
    TKeyImage *imgBlackKeyPressed;       // hidden: a black key's pressed look
    TKeyImage *TempImage;                // hidden: the normal look of the key shown pressed

    void FormCreate();
    // Fills the drop-down from the device list and selects the entry named selected.
    void showDevices(const QString &selected);
    void edChannelChange();
    void edVelocityChange();
    // Copies the saved normal look back onto the key shown pressed.
    void restorePressedKey();
    // Runs a command under the error guard.
    void command(const std::function<void()> &run);

    ParameterSet &parameters_;
    MidiOutputDevices &devices_;
    RandomGenerator &generator_;
    ErrorReporter reportError_;
    std::shared_ptr<IMIDIOut> FOutput;
    TKeyImage *FPressedKey = nullptr;
    std::array<TKeyImage *, 36> imgKeys_{};
    bool centred_ = false;
    bool reverting_ = false;
};

} // namespace tessivar
