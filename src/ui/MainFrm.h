#pragma once

#include "Application.h"
#include "midi/Midi.h"
#include "params/Parameters.h"
#include "params/Random.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessivar {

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
    void ShowCurrentFileName();
    void RevertEdit(TUndoEdit *edit);

    void btnRandomizeClick();
    void btnOpenFileClick();

    QPushButton *btnRandomize;
    QPushButton *btnOpenFile;
    QPushButton *Button1;
    QPushButton *btnAbout;
    QLabel *lblCurrentFile;
    QLineEdit *stFileName;
    QFrame *Bevel1;
    QLabel *Label1;
    QComboBox *cbMIDIOutputDevice;
    QLabel *lblChannel;
    TUndoEdit *edChannel;
    TUpDown *udChannel;
    QLabel *lblVelocity;
    TUndoEdit *edVelocity;
    TUpDown *udVelocity;
    QWidget *pnlKeyboard;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void edChannelChange();
    void edVelocityChange();
    // Runs a command under the error guard.
    void command(const std::function<void()> &run);

    ParameterSet &parameters_;
    MidiOutputDevices &devices_;
    RandomGenerator &generator_;
    ErrorReporter reportError_;
    std::shared_ptr<IMIDIOut> FOutput;
    bool centred_ = false;
    bool reverting_ = false;
};

} // namespace tessivar
