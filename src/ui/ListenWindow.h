#pragma once

#include "listen/ListeningSession.h"

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace tessivar {

class TDeviceComboBox;
class TSpectrumPicture;

// "Listen": which audio outputs of other programs the program hears (the instrument's, through
// an interface or from a software synthesizer), how an audition plays and listens, whether
// every patch is auditioned and silent ones skipped, and the figures and picture of each
// patch heard.
class TListenFrm : public QDialog
{
    Q_OBJECT
public:
    TListenFrm(IAudioInput *input, ListenSettings &settings, QWidget *parent = nullptr);

    // Lists the audio outputs there are now, keeping the chosen ones, and says what is heard;
    // those of the program the MIDI device belongs to come first, and are chosen until the
    // user chooses.
    void RefreshSources();
    // The MIDI device in use, by its name.
    void SetDevice(const std::string &device);
    // Connects the inputs to the outputs chosen; raises when they cannot be.
    void ConnectClick();
    // Adds the figures of a patch heard, named name, at the top, and shows its picture; a row
    // chosen shows its own.
    void ShowFigures(const QString &name, const SoundFigures &figures);
    // Says what the last pass or audition came to.
    void ShowStatus(const QString &text);

signals:
    // "Audition": the current patch, now.
    void auditionAsked();
    // A command of the window failed, saying why.
    void failed(const std::string &message);

private:
    // Runs one command, telling its failure.
    void run(const std::function<void()> &command);
    void showConnected();
    void readSettings();

    IAudioInput *input_;
    ListenSettings &settings_;
    std::string device_;
    bool chosenByUser_ = false;      // the outputs were chosen in the lists
    TDeviceComboBox *cbLeft;         // the output in_left hears
    TDeviceComboBox *cbRight;        // in_right's, or "(mono)"
    QPushButton *btnConnect;         // "Connect"
    QLabel *lblConnected;            // what is connected now
    QSpinBox *edNote;                // the audition's note, 0..127
    QSpinBox *edVelocity;            // its velocity, 1..127
    QDoubleSpinBox *edLength;        // how long it is held, in seconds
    QDoubleSpinBox *edListen;        // how long the audition listens, in seconds
    QCheckBox *chkEvery;             // "Audition every patch"
    QPushButton *btnAudition;        // "Audition": the current patch, now
    QCheckBox *chkSkip;              // "Skip silent patches"
    QDoubleSpinBox *edThreshold;     // below this loudness a patch is silent, in LUFS
    QSpinBox *edTries;               // draws a pass tries at most
    QTreeWidget *twFigures;          // the figures of each patch heard, the newest first
    TSpectrumPicture *imgSpectrum;   // the newest one's spectrum over time
    QLabel *lblStatus;               // what the last pass or audition came to
    std::deque<SoundFigures> heard_; // what each row of twFigures shows, in its order
    static constexpr int kHeardAtMost = 200;
};

} // namespace tessivar
