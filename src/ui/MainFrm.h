#pragma once

#include "Listening.h"
#include "SessionStore.h"
#include "SpacingStore.h"
#include "UserDialogs.h"
#include "learn/LearnSession.h"
#include "maps/MapFile.h"
#include "midi/Midi.h"
#include "params/Parameters.h"
#include "patch/InstrumentSource.h"
#include "patch/KeptPatches.h"
#include "patch/PatchSession.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tessivar {

class TDeviceComboBox;
class TInstrumentFrm;
class TKeptPatchesFrm;
class TKeyImage;
class TFindSoundFrm;
class TListenFrm;
class TMorphFrm;
class TStatusLine;
class TUndoEdit;
class TUpDown;

// What the status line says while the built-in map is in use.
inline const QString kExampleMapText =
    QStringLiteral("An example map: open your instrument's map or chart with \"Open File...\" "
                   "(Ctrl+Shift+O), or learn one with \"Learn Map...\" in the Patch menu");

// The main window: the device, channel and velocity, "Randomize", the parameter file, the
// on-screen keyboard, and the commands that keep and refine a sound (mutate, back and
// forward through what was sent, panic, patch files). Every command runs through runOver,
// so its errors end in the error box and the window stays usable.
class TMainFrm : public QWidget
{
    Q_OBJECT
public:
    TMainFrm(ParameterSet &parameters, MidiOutputDevices &devices, PatchSession &session,
             IUserDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~TMainFrm() override;

    // The questions the window and its children ask, the file manager they open and the
    // errors they tell: the desktop's, or those given to the constructor.
    void setDialogs(IUserDialogs &dialogs) { dialogs_ = &dialogs; }
    // The audio the program hears: the MIDI service's until tests give their own (nullptr
    // for none).
    void setAudioInput(IAudioInput *input) { givenAudio_ = input; }
    IAudioInput *audioInput() const;

    // Where patches are kept; "Keep", "Kept Patches..." and kept patches in "Morph..." need
    // it.
    void setKeptPatches(KeptPatches &kept) { kept_ = &kept; }

    // Where each device's spacing is kept; the window keeps them for this run until given
    // one. The device in use takes its spacing from there at once.
    void setSpacingStore(SpacingStore &store);

    // Where the session is kept for the next run. Brings back what the last run left (the
    // map, channel, velocity, device, audio sources, listening settings and the window's
    // place) and says in the status line what it could not; from then on keeps them there
    // as they change.
    void setSessionStore(SessionStore &store);
    // The menu of the maps opened last, which a right click on "Open File..." opens.
    QMenu *RecentMapsMenu();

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

    // With a section, the parameters of the others are left alone as locked ones are.
    void btnRandomizeClick(const std::optional<std::string> &section = std::nullopt);
    // Opens a parameter file or a CC/NRPN chart; for a chart, says what was read.
    void btnOpenFileClick();
    void Button1Click(); // "Show File...": shows the parameter viewer
    // The viewer's "Save As...": writes the loaded parameters as a parameter file.
    void SaveParametersAs(QWidget *viewer);
    // The viewer's "Learn Map...": learns a map from one of the MIDI sources. Whatever still
    // waits to go out is dropped first, so nothing is sent while learning. The rows learned
    // stay when the window closes, until they are saved, for the next time it opens.
    void LearnMapClick(QWidget *viewer);
    // The learning window's "Save...": writes the rows as a parameter file and opens it as
    // "Open File..." would, the locked rows locked. False when the user cancelled; the rows
    // stay as they are when anything fails.
    bool SaveLearnedMap(const LearnSession &learning, QWidget *window);
    // Opens the map at path (nothing when empty), then shows the file in use and its locks.
    void OpenMap(const std::string &path);
    void btnAboutClick();
    void btnMutateClick(const std::optional<std::string> &section = std::nullopt);
    // The menu a right click on Randomize or Mutate opens: one entry a section of the map.
    QMenu *SectionMenu(bool mutate);
    void btnBackClick();
    void btnForwardClick();
    // Silences the synthesizer and gives the key drawn pressed its normal look back.
    void btnPanicClick();
    void SavePatchClick();
    void OpenPatchClick();
    // "Keep": keeps the current patch under a name the user gives.
    void KeepClick();
    // Keeps patch under a name the user gives, asked over parent until it can be kept or the
    // user cancels; true when kept.
    bool KeepPatch(const Patch &patch, QWidget *parent);
    // "Kept Patches...": the window of kept patches, which sends, renames and deletes them.
    void KeptPatchesClick();
    // "Morph...": the window that morphs and crosses two patches.
    void MorphClick();
    // "Listen...": the window of the audio inputs, auditions and their figures.
    void ListenClick();
    // Auditions the current patch (Ctrl+L); raises when nothing can be heard.
    void AuditionClick();
    // Whether a pass that skips silent patches, or an audition, is under way.
    bool IsListening() const { return listening_->session().IsListening(); }
    // Everything the program hears, one job at a time.
    TListening &listening() { return *listening_; }
    TListenFrm *listenWindow() const;
    // "Find a Sound...": the window that searches the parameters for a sound like a target.
    void FindSoundClick();
    TFindSoundFrm *findSoundWindow() const;
    // The windows of kept patches and of morphing, while open.
    TKeptPatchesFrm *keptPatchesWindow() const;
    TMorphFrm *morphWindow() const;
    // The name patches are kept under for the map in use: its file's name less the extension.
    std::string MapName() const;
    // "Output Spacing...": the least time between two messages to the device in use.
    void SpacingClick();
    // "Read from Instrument": asks the instrument for the sound it holds with the map's dump
    // request; its answer, read from the instrument input, becomes the current patch. Opens
    // "Instrument Input..." first when no input is chosen; raises when the map has no dump
    // request or no output is open.
    void ReadFromInstrumentClick();
    // "Instrument Input...": the window that chooses the input the instrument's output
    // reaches, and whether its panel is followed.
    void InstrumentInputClick();
    TInstrumentFrm *instrumentWindow() const;
    // What the instrument's output brought: an answer read, knobs followed.
    void pollInstrument();
    // Listens to the source named name as the instrument input from now on ("" for none);
    // raises when it is not listed or cannot be opened, and then none is open.
    void useInstrumentInput(const std::string &name);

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
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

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
    QPushButton *btnMutate;              // "Mutate": a random step around the current sound
    QSpinBox *edStrength;                // Mutate's strength, 1..100 %
    QPushButton *btnBack;                // "Back": sends the patch before again
    QPushButton *btnForward;             // "Forward": sends the patch after again
    QPushButton *btnPanic;               // "Panic": silences every channel
    QPushButton *btnPatch;               // "Patch": the menu of the patch actions below
    QAction *actSavePatch;               // "Save Patch...": the current patch to a MIDI file
    QAction *actOpenPatch;               // "Open Patch...": sends a MIDI file's patch
    QAction *actSpacing;                 // "Output Spacing...": pacing for the device in use
    QAction *actLearnMap;                // "Learn Map...": a map from the instrument's knobs
    QAction *actKeep;                    // "Keep": the current patch under a name
    QAction *actKeptPatches;             // "Kept Patches...": the kept patches' window
    QAction *actMorph;                   // "Morph...": morphs and crosses two patches
    QAction *actListen;                  // "Listen...": audio in, auditions, skipping silence
    QAction *actFindSound;               // "Find a Sound...": searches for a sound like a target
    QAction *actAudition;                // Ctrl+L: auditions the current patch
    QAction *actReadInstrument;          // "Read from Instrument": the sound the instrument holds
    QAction *actInstrumentInput;         // "Instrument Input...": the input it answers on
    QLabel *lblLocked;                   // how many parameters are locked
    TStatusLine *lblStatus;              // what the last command did, how far a patch went out

    void FormCreate(); // fills the device list, opens the first device, shows the file
    // Fills the drop-down from the device list and selects the entry named selected.
    void showDevices(const QString &selected);
    void edChannelChange();
    void edVelocityChange();
    // Copies the saved normal look back onto the key shown pressed.
    void restorePressedKey();
    // The parameter file in use changed: its locks are read and counted. loaded, after "Open
    // File...", says what was read.
    void parametersLoaded(const std::optional<LoadedMap> &loaded = {});
    // Shows text in the line under the buttons, cut short to fit, whole in its tool tip.
    void showStatus(const QString &text);
    // The same in the main window and, while it is open, in "Instrument Input...".
    void showInstrumentStatus(const QString &text);
    // Says in the status line how far the paced patch goes out, and when it went out whole.
    void showProgress();
    // The paced patch whose progress is shown will not be heard from again: says why instead.
    void progressEnded(const QString &why);
    // Says why a randomize or mutate pass sent nothing.
    void nothingSent();
    // Enables what can be done now and shows the locked count.
    void updatePatchControls();
    // The port in use takes the spacing kept for its device.
    void useStoredSpacing();
    // The port to send to; raises when no device is open.
    IMIDIOut &port() const;
    // Runs a file dialog over parent (this window when none); the chosen file's path, or
    // empty when the user cancelled. filters' first entry is selected.
    std::string chooseFile(const QString &title, bool save, const QStringList &filters,
                           const QString &suffix = {}, const QString &selected = {},
                           QWidget *parent = nullptr);
    std::uint8_t channel() const { return static_cast<std::uint8_t>(CurrentChannel() - 1); }
    // Where a patch command sends: the device in use (raises without one), the channel, the
    // map.
    PatchDestination destination() const;
    // The constructor's parts.
    void placeControls();
    void placeKeyboard();
    void placePatchControls();
    void addShortcutsAndTips();
    void connectCommands();
    void startTimers();
    // Brings back the session the store kept (see setSessionStore).
    void bringBack();
    // Keeps the map, the recent maps, the channel, the velocity and the device.
    void rememberSession();
    // Keeps the listening settings and the audio sources.
    void rememberListening();
    // Keeps the instrument input chosen and whether its panel is followed.
    void rememberInstrument();
    // Tells a failure to write the history file, once.
    void tellHistoryProblem();
    // The kept patches; raises when there is no folder for them.
    KeptPatches &kept() const;
    // The open windows show the history and the kept patches as they are now.
    void reloadPatchWindows();
    // Runs a command under the error guard.
    void command(const std::function<void()> &run);
    // Tells message over the window given.
    void tellError(QWidget *over, const std::string &message);
    // Runs a command over the window given, telling its failure there.
    void runOver(QWidget *over, const std::function<void()> &run);
    // The same for a command that sends a patch or changes a lock, then shows the state
    // that follows, in this window and the windows of patches; a failure is told over over
    // when given.
    void patchCommand(const std::function<void()> &run, QWidget *over = nullptr);
    // Shows the state that follows a patch sent or a lock changed, here and in the windows
    // of patches.
    void patchChanged();

    ParameterSet &parameters_;
    MidiOutputDevices &devices_;
    PatchSession &session_;
    DesktopDialogs desktopDialogs_;
    IUserDialogs *dialogs_;
    std::optional<IAudioInput *> givenAudio_;
    std::shared_ptr<IMIDIOut> FOutput; // the port everything is sent to; none without a device
    TKeyImage *FPressedKey = nullptr;  // the key shown pressed, whose normal look TempImage holds
    std::array<TKeyImage *, 36> imgKeys_{};
    bool centred_ = false;
    bool reverting_ = false;
    MemorySessionStore ownSession_;
    SessionStore *store_ = &ownSession_;
    bool bringingBack_ = false; // setSessionStore is bringing the last session back
    std::string builtInMap_;    // the map the program starts with, an example
    MemorySpacingStore ownSpacings_;
    SpacingStore *spacings_ = &ownSpacings_;
    QTimer *pacedTimer_; // takes what a paced port sent, while one is in use
    bool polling_ = false;
    std::size_t progressTotal_ = 0; // values of the paced patch whose progress is shown
    QString progressNote_;          // said after it went out whole
    // Tells, after a step Back or Forward, that the patch was made with another map.
    void stepped(bool fromAnotherMap);
    // What an audition or a pass that skips silent patches came to, and what failed.
    void heard(const ListeningSession::Heard &heard);
    void listeningFailed(ListeningSession::Heard::Job job, const std::string &message);
    // Starts a Randomize or Mutate pass that skips silent patches, when listening asks for
    // one; false when the pass goes the usual way.
    bool startSoundingPass(SoundingPass::Draw draw);
    // Ends a pass, an audition or a search under way.
    void stopListening();
    void showFigures(const SoundFigures &figures, const QString &name);
    class Instrument;
    std::unique_ptr<LearnSession> learning_;  // rows learned and not saved yet
    std::unique_ptr<IInstrument> instrument_; // an Instrument
    std::unique_ptr<TListening> listening_;   // let go of first, while the port is still there
    QPointer<TListenFrm> listenWindow_;
    QPointer<TInstrumentFrm> instrumentWindow_;
    std::unique_ptr<InstrumentSource> instrumentSource_; // made when first wanted
    bool followPanel_ = false;
    QTimer *instrumentTimer_ = nullptr; // polls the instrument input while one is open
    bool pollingInstrument_ = false;
    QPointer<TFindSoundFrm> findWindow_;
    KeptPatches *kept_ = nullptr;
    QPointer<TKeptPatchesFrm> keptWindow_;
    QPointer<TMorphFrm> morphWindow_;
    bool cHeld_ = false; // the computer's C key is down, its repeats aside
    QTimer *cReleased_;  // acts on C's release once no repeated press followed it
};

} // namespace tessivar
