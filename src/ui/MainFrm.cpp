#include "MainFrm.h"

#include "About.h"
#include "DeviceComboBox.h"
#include "ErrorBox.h"
#include "FindSoundWindow.h"
#include "KeptPatchesWindow.h"
#include "Keyboard.h"
#include "LearnMap.h"
#include "ListenWindow.h"
#include "MorphWindow.h"
#include "Named.h"
#include "PlacedLabel.h"
#include "ShowFile.h"
#include "UiText.h"
#include "UndoEdit.h"
#include "UpDown.h"
#include "core/Error.h"
#include "maps/MapFile.h"
#include "maps/ParameterFileWriter.h"
#include "params/IniReader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

namespace tessivar {

namespace {

// A parse of integer text the way the edits take it, or nothing.
std::optional<std::int32_t> integerOf(const QString &text)
{
    return ParseIniInteger(text.toLatin1().toStdString());
}

template <class W> W *placed(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setGeometry(x, y, w, h);
    return named(widget, name);
}

} // namespace

// What listening plays through and hears with: the window's device, channel and map.
class TMainFrm::Instrument final : public IInstrument
{
public:
    explicit Instrument(TMainFrm &frm) : frm_(frm) {}
    IAudioInput *Input() override { return frm_.audioInput(); }
    IMIDIOut *Output() override { return frm_.FOutput.get(); }
    std::uint8_t Channel() override { return frm_.channel(); }
    const ParameterList &List() override { return frm_.parameters_.parameterList(); }
    std::string MapName() override { return frm_.MapName(); }

private:
    TMainFrm &frm_;
};

TMainFrm::TMainFrm(ParameterSet &parameters, MidiOutputDevices &devices, PatchSession &session,
                   IUserDialogs *dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      parameters_(parameters), devices_(devices), session_(session),
      dialogs_(dialogs != nullptr ? dialogs : &desktopDialogs_)
{
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setFixedSize(612, 192);
    instrument_ = std::make_unique<Instrument>(*this);
    listening_ = std::make_unique<TListening>(session_, *instrument_);

    placeControls();
    placeKeyboard();
    placePatchControls();
    addShortcutsAndTips();
    connectCommands();
    startTimers();

    // The window sees key presses before the control that has the focus.
    qApp->installEventFilter(this);

    FormCreate();
}

// The commands, the file in use, the device and what a key sends.
void TMainFrm::placeControls()
{
    btnRandomize =
        placed(new QPushButton(QStringLiteral("Randomize"), this), "btnRandomize", 0, 0, 81, 25);
    btnOpenFile =
        placed(new QPushButton(QStringLiteral("Open File..."), this), "btnOpenFile", 81, 0, 75, 25);
    Button1 =
        placed(new QPushButton(QStringLiteral("Show File..."), this), "Button1", 156, 0, 75, 25);
    btnAbout =
        placed(new QPushButton(QStringLiteral("About..."), this), "btnAbout", 231, 0, 75, 25);

    lblCurrentFile = named(PlacedLabel(this, "Current INI File:", 8, 44), "lblCurrentFile");
    stFileName = placed(new QLineEdit(this), "stFileName", 84, 42, 517, 17);
    stFileName->setReadOnly(true);
    stFileName->setFrame(false);
    stFileName->setTextMargins(3, 0, 0, 0);
    stFileName->setFocusPolicy(Qt::NoFocus);
    stFileName->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));

    Bevel1 = placed(new QFrame(this), "Bevel1", 0, 66, 612, 2);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    Label1 = named(PlacedLabel(this, "MIDI output device:", 12, 79), "Label1");
    cbMIDIOutputDevice = placed(new TDeviceComboBox(this), "cbMIDIOutputDevice", 116, 75, 169, 21);
    cbMIDIOutputDevice->setEditable(false);
    cbMIDIOutputDevice->setToolTip(
        QStringLiteral("The MIDI output: ALSA sequencer ports, then JACK MIDI inputs. With none, "
                       "connect a synthesizer or start JACK, then open this list again."));

    lblChannel = named(PlacedLabel(this, "Channel:", 308, 79), "lblChannel");
    edChannel = placed(new TUndoEdit(QStringLiteral("1"), this), "edChannel", 356, 75, 33, 21);
    udChannel = placed(new TUpDown(this), "udChannel", 390, 75, 13, 21);
    udChannel->setRange(1, 16);
    udChannel->setPosition(1);

    lblVelocity = named(PlacedLabel(this, "Note velocity:", 420, 79), "lblVelocity");
    edVelocity = placed(new TUndoEdit(QStringLiteral("127"), this), "edVelocity", 492, 75, 33, 21);
    udVelocity = placed(new TUpDown(this), "udVelocity", 526, 75, 13, 21);
    udVelocity->setRange(0, 127);
    udVelocity->setPosition(127);
}

// Three octaves of keys, and the pictures a pressed key takes its look from.
void TMainFrm::placeKeyboard()
{
    pnlKeyboard = placed(new QWidget(this), "pnlKeyboard", 0, 105, 612, 87);
    for (const TKeyboard::Key &k : TKeyboard::Layout()) {
        auto *key = new TKeyImage(TKeyboard::Picture(k.kind, false), k.note, pnlKeyboard);
        key->setObjectName(QStringLiteral("imgKey%1").arg(k.number));
        key->move(k.place.topLeft());
        connect(key, &TKeyImage::mouseDown, this, [this](TKeyImage *sender) {
            command([=, this] { SpeedButton1MouseDown(sender); });
        });
        connect(key, &TKeyImage::mouseUp, this,
                [this](TKeyImage *sender) { command([=, this] { SpeedButton1MouseUp(sender); }); });
        imgKeys_[std::size_t(k.number - 1)] = key;
    }
    for (TKeyImage *key : imgKeys_) // black keys lie above the white ones
        if (key->width() == TKeyboard::kBlackSize.width())
            key->raise();
    imgWhiteKeyPressed =
        named(new TKeyImage(TKeyboard::Picture(TKeyboard::Kind::White, true), 0, this),
              "imgWhiteKeyPressed");
    imgBlackKeyPressed =
        named(new TKeyImage(TKeyboard::Picture(TKeyboard::Kind::Black, true), 0, this),
              "imgBlackKeyPressed");
    QImage scratch(TKeyboard::kWhiteSize, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    TempImage = named(new TKeyImage(scratch, 0, this), "TempImage");
    for (TKeyImage *hidden : {imgWhiteKeyPressed, imgBlackKeyPressed, TempImage})
        hidden->hide();
}

// Keeping and refining a sound, right of "About...", and what the map holds.
void TMainFrm::placePatchControls()
{
    btnMutate =
        placed(new QPushButton(QStringLiteral("Mutate"), this), "btnMutate", 306, 0, 50, 25);
    edStrength = placed(new QSpinBox(this), "edStrength", 356, 2, 50, 21);
    edStrength->setRange(1, 100);
    edStrength->setValue(20);
    edStrength->setSuffix(QStringLiteral("%"));
    btnBack = placed(new QPushButton(QStringLiteral("Back"), this), "btnBack", 406, 0, 40, 25);
    btnForward =
        placed(new QPushButton(QStringLiteral("Forward"), this), "btnForward", 446, 0, 54, 25);
    btnPanic = placed(new QPushButton(QStringLiteral("Panic"), this), "btnPanic", 500, 0, 46, 25);
    btnPatch = placed(new QPushButton(QStringLiteral("Patch"), this), "btnPatch", 546, 0, 62, 25);
    auto *patchMenu = new QMenu(btnPatch);
    actSavePatch = named(patchMenu->addAction(QStringLiteral("Save Patch...")), "actSavePatch");
    actOpenPatch = named(patchMenu->addAction(QStringLiteral("Open Patch...")), "actOpenPatch");
    patchMenu->addSeparator();
    actSpacing = named(patchMenu->addAction(QStringLiteral("Output Spacing...")), "actSpacing");
    actLearnMap = named(patchMenu->addAction(QStringLiteral("Learn Map...")), "actLearnMap");
    patchMenu->addSeparator();
    actKeep = named(patchMenu->addAction(QStringLiteral("Keep")), "actKeep");
    actKeptPatches =
        named(patchMenu->addAction(QStringLiteral("Kept Patches...")), "actKeptPatches");
    actMorph = named(patchMenu->addAction(QStringLiteral("Morph...")), "actMorph");
    actListen = named(patchMenu->addAction(QStringLiteral("Listen...")), "actListen");
    actFindSound = named(patchMenu->addAction(QStringLiteral("&Find a Sound...")), "actFindSound");
    actAudition = named(new QAction(QStringLiteral("Audition"), this), "actAudition");
    patchMenu->setToolTipsVisible(true);
    btnPatch->setMenu(patchMenu);
    addAction(actSavePatch); // their shortcuts work with the menu closed
    addAction(actOpenPatch);
    addAction(actKeep);
    addAction(actAudition);
    lblLocked = named(PlacedLabel(this, "0 locked", 548, 79), "lblLocked");
    // In the strip between the buttons and the file name; the whole text is its tool tip.
    lblStatus = placed(new QLabel(this), "lblStatus", 8, 26, 596, 15);
    lblStatus->setTextFormat(Qt::PlainText);
}

// Keys that click at once, and what each control does, in its tool tip.
void TMainFrm::addShortcutsAndTips()
{
    // A button's own shortcut clicks it only after showing it pressed for a moment; these
    // click at once.
    const auto shortcut = [this](QPushButton *button, const QKeySequence &keys) {
        auto *action = new QAction(button);
        action->setShortcut(keys);
        addAction(action);
        connect(action, &QAction::triggered, button, &QPushButton::click);
    };
    shortcut(btnRandomize, QKeySequence(Qt::CTRL | Qt::Key_R));
    shortcut(btnMutate, QKeySequence(Qt::CTRL | Qt::Key_M));
    shortcut(btnBack, QKeySequence(Qt::ALT | Qt::Key_Left));
    shortcut(btnForward, QKeySequence(Qt::ALT | Qt::Key_Right));
    shortcut(btnPanic, QKeySequence(Qt::Key_Escape));
    actSavePatch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actKeep->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    actAudition->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    actListen->setToolTip(QStringLiteral("Hears the instrument's audio: auditions each patch, "
                                         "measures it and skips silent ones"));
    actFindSound->setToolTip(QStringLiteral(
        "Searches the parameters for the patch that sounds most like a recording or a kept "
        "patch, by playing candidates and listening"));
    actKeep->setToolTip(QStringLiteral(
        "Keeps the current patch under a name, as a Standard MIDI File of its own (Ctrl+K)"));
    actKeptPatches->setToolTip(
        QStringLiteral("Lists the kept patches: sends, renames or deletes one"));
    actMorph->setToolTip(
        QStringLiteral("Moves between two patches with a slider, or crosses them"));
    actOpenPatch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    btnRandomize->setToolTip(
        QStringLiteral("Sends a random allowed value for each unlocked parameter (Ctrl+R); "
                       "right-click for one section of the map alone"));
    btnMutate->setToolTip(QStringLiteral(
        "Moves each unlocked parameter a random step from its current value; the box beside "
        "it sets how far (Ctrl+M); right-click for one section of the map alone"));
    edStrength->setToolTip(QStringLiteral(
        "How far Mutate may move a parameter, in percent of its range; 100% is Randomize"));
    btnBack->setToolTip(QStringLiteral("Sends the patch before this one again (Alt+Left)"));
    btnForward->setToolTip(QStringLiteral("Sends the patch after this one again (Alt+Right)"));
    btnPanic->setToolTip(
        QStringLiteral("All Sound Off and All Notes Off on all 16 channels, and a Note Off for "
                       "every sounding note (Esc)"));
    btnPatch->setToolTip(QStringLiteral(
        "Patch files, kept patches, morph, listening and Find a Sound: the patch menu"));
    actSavePatch->setToolTip(
        QStringLiteral("Saves the current patch as a Standard MIDI File (Ctrl+S)"));
    actOpenPatch->setToolTip(
        QStringLiteral("Sends the Control and Program Changes of a Standard MIDI File (Ctrl+O)"));
    actSpacing->setToolTip(QStringLiteral(
        "The least time between two messages to the MIDI output in use, for a synthesizer "
        "that drops messages sent too close together"));
    actLearnMap->setToolTip(
        QStringLiteral("Learns a map by listening to the instrument while its knobs are turned"));
    lblLocked->setToolTip(QStringLiteral(
        "Parameters locked in \"Show File...\": Randomize and Mutate leave them alone"));
}

// Each control to its command; a command that fails is told, never raised further.
void TMainFrm::connectCommands()
{
    connect(actSpacing, &QAction::triggered, this, [this] { command([this] { SpacingClick(); }); });
    connect(actLearnMap, &QAction::triggered, this,
            [this] { patchCommand([this] { LearnMapClick(this); }); });
    connect(btnRandomize, &QPushButton::clicked, this,
            [this] { patchCommand([this] { btnRandomizeClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { command([this] { Button1Click(); }); });
    connect(btnAbout, &QPushButton::clicked, this,
            [this] { command([this] { btnAboutClick(); }); });
    connect(btnOpenFile, &QPushButton::clicked, this,
            [this] { command([this] { btnOpenFileClick(); }); });
    connect(cbMIDIOutputDevice, &QComboBox::activated, this,
            [this] { command([this] { SelectOutputDevice(); }); });
    connect(cbMIDIOutputDevice, &TDeviceComboBox::aboutToShowPopup, this,
            [this] { command([this] { RefreshDeviceList(); }); });
    connect(btnMutate, &QPushButton::clicked, this,
            [this] { patchCommand([this] { btnMutateClick(); }); });
    // A right click offers one section of the map alone.
    for (QPushButton *button : {btnRandomize, btnMutate}) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button](const QPoint &at) {
                    SectionMenu(button == btnMutate)->popup(button->mapToGlobal(at));
                });
    }
    connect(btnBack, &QPushButton::clicked, this,
            [this] { patchCommand([this] { btnBackClick(); }); });
    connect(btnForward, &QPushButton::clicked, this,
            [this] { patchCommand([this] { btnForwardClick(); }); });
    connect(btnPanic, &QPushButton::clicked, this,
            [this] { command([this] { btnPanicClick(); }); });
    connect(actSavePatch, &QAction::triggered, this,
            [this] { command([this] { SavePatchClick(); }); });
    connect(actOpenPatch, &QAction::triggered, this,
            [this] { patchCommand([this] { OpenPatchClick(); }); });
    connect(actKeep, &QAction::triggered, this, [this] { command([this] { KeepClick(); }); });
    connect(actKeptPatches, &QAction::triggered, this,
            [this] { command([this] { KeptPatchesClick(); }); });
    connect(actMorph, &QAction::triggered, this, [this] { command([this] { MorphClick(); }); });
    connect(actListen, &QAction::triggered, this, [this] { command([this] { ListenClick(); }); });
    connect(actFindSound, &QAction::triggered, this,
            [this] { command([this] { FindSoundClick(); }); });
    connect(actAudition, &QAction::triggered, this,
            [this] { command([this] { AuditionClick(); }); });
    connect(udChannel, &TUpDown::stepped, this,
            [this](int position) { edChannel->setText(QString::number(position)); });
    connect(edChannel, &TUndoEdit::entered, edChannel, &QLineEdit::selectAll);
    connect(edChannel, &QLineEdit::textChanged, this, [this] { edChannelChange(); });
    connect(udVelocity, &TUpDown::stepped, this,
            [this](int position) { edVelocity->setText(QString::number(position)); });
    connect(edVelocity, &QLineEdit::textChanged, this, [this] { edVelocityChange(); });
}

// The held C key's release, and what a paced port sent.
void TMainFrm::startTimers()
{
    // X11 sends the keyboard's automatic repeat as a release and a press together, and Qt
    // can only mark them as a repeat when the press has already arrived; a press within a
    // moment of the release is the key still held.
    cReleased_ = new QTimer(this);
    cReleased_->setSingleShot(true);
    cReleased_->setInterval(30);
    connect(cReleased_, &QTimer::timeout, this, [this] {
        cHeld_ = false;
        FormKeyUp(Qt::Key_C);
    });
    // A paced port sends on; what went out, and what failed, is taken here.
    pacedTimer_ = new QTimer(this);
    pacedTimer_->setInterval(10);
    connect(pacedTimer_, &QTimer::timeout, this, [this] {
        // The error box of one failure runs its own event loop: no second box on top of it.
        if (!FOutput || !FOutput->IsPaced() || polling_)
            return;
        polling_ = true;
        const auto done = qScopeGuard([this] { polling_ = false; });
        command([this] {
            // A failure is told in its own box: the progress shown before it no longer holds.
            auto failed = qScopeGuard([this] { progressEnded({}); });
            if (session_.Poll(*FOutput))
                updatePatchControls();
            failed.dismiss();
            showProgress();
            tellHistoryProblem();
        });
    });
    pacedTimer_->start();
    // Auditions, passes that skip silent patches and searches move on there.
    connect(listening_.get(), &TListening::heard, this, &TMainFrm::heard);
    connect(listening_.get(), &TListening::failed, this, &TMainFrm::listeningFailed);
}

TMainFrm::~TMainFrm()
{
    listening_.reset(); // a note it still sounds is released on the port
}

IAudioInput *TMainFrm::audioInput() const
{
    return givenAudio_ ? *givenAudio_ : devices_.service().AudioInput();
}

void TMainFrm::tellError(QWidget *over, const std::string &message)
{
    dialogs_->ShowError(over, message);
}

void TMainFrm::runOver(QWidget *over, const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        tellError(over, e.what());
    } catch (...) {
        tellError(over, "Unexpected error");
    }
}

void TMainFrm::command(const std::function<void()> &run)
{
    runOver(this, run);
}

void TMainFrm::patchCommand(const std::function<void()> &run, QWidget *over)
{
    stopListening(); // a new command replaces a pass or an audition under way
    runOver(over != nullptr ? over : this, run);
    patchChanged();
}

void TMainFrm::patchChanged()
{
    updatePatchControls();
    showProgress();
    tellHistoryProblem();
    reloadPatchWindows();
}

void TMainFrm::reloadPatchWindows()
{
    if (keptWindow_)
        keptWindow_->Reload();
    if (morphWindow_)
        morphWindow_->Reload();
    if (findWindow_)
        findWindow_->Reload();
}

void TMainFrm::tellHistoryProblem()
{
    if (auto problem = session_.TakeHistoryProblem())
        command([&] { throw Error(*problem); });
}

void TMainFrm::FormCreate()
{
    FPressedKey = nullptr;
    const auto &names = devices_.MIDIOutputDeviceNames();
    showDevices(names.empty() ? QString() : ToUiText(names.front()));
    command([this] { SelectOutputDevice(); });
    ShowCurrentFileName();
    parametersLoaded();
}

void TMainFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

int TMainFrm::CurrentChannel() const
{
    return udChannel->position();
}

int TMainFrm::Velocity() const
{
    return udVelocity->position();
}

void TMainFrm::SelectOutputDevice()
{
    // The new port is open before the old one goes, so choosing the device in use keeps it.
    try {
        const std::shared_ptr<IMIDIOut> before = FOutput;
        FOutput = devices_.OpenMIDIOutput(cbMIDIOutputDevice->currentIndex());
        if (FOutput != before) {
            stopListening(); // its note is released on the port it played on
            session_.PortChanged();
            progressEnded({});
        }
        useStoredSpacing();
    } catch (...) {
        // Messages keep going to the device in use, so the list shows that one again.
        cbMIDIOutputDevice->setCurrentIndex(
            FOutput ? cbMIDIOutputDevice->findText(ToUiText(FOutput->GetProductName()),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive)
                    : -1);
        throw;
    }
}

void TMainFrm::RefreshDeviceList()
{
    const QString selected =
        FOutput ? ToUiText(FOutput->GetProductName()) : cbMIDIOutputDevice->currentText();
    devices_.Refresh();
    showDevices(selected);
}

void TMainFrm::showDevices(const QString &selected)
{
    cbMIDIOutputDevice->clear();
    for (const std::string &name : devices_.MIDIOutputDeviceNames())
        cbMIDIOutputDevice->addItem(ToUiText(name));
    // Shown while no entry is selected; with no device, it says what to do. Set first: an
    // empty placeholder would select the first entry.
    cbMIDIOutputDevice->setPlaceholderText(cbMIDIOutputDevice->count() == 0
                                               ? QStringLiteral("No output: connect, reopen")
                                               : QString());
    cbMIDIOutputDevice->setCurrentIndex(
        cbMIDIOutputDevice->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TMainFrm::ShowCurrentFileName()
{
    stFileName->setText(ToUiText(parameters_.CurrentIniFileName()));
    stFileName->setCursorPosition(0);
}

void TMainFrm::edChannelChange()
{
    const auto channel = integerOf(edChannel->text());
    if (channel && *channel >= 1 && *channel <= 16)
        udChannel->setPosition(*channel);
    else
        RevertEdit(edChannel);
}

void TMainFrm::edVelocityChange()
{
    // The whole typed number is clamped: 40000 plays as loud as 500, never wraps to silence.
    if (const auto velocity = integerOf(edVelocity->text()))
        udVelocity->setPosition(std::clamp(*velocity, 0, 127));
    else
        RevertEdit(edVelocity);
}

void TMainFrm::RevertEdit(TUndoEdit *edit)
{
    // Undoing changes the text again; that change is checked but never reverted in turn.
    if (reverting_ || !edit->isVisible() || !edit->isEnabled())
        return;
    reverting_ = true;
    const auto done = qScopeGuard([this] { reverting_ = false; });
    edit->setFocus();
    edit->undoLastChange();
    edit->selectAll();
}

void TMainFrm::btnRandomizeClick(const std::optional<std::string> &section)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    if (startSoundingPass(
            [this, section] { return session_.DrawRandom(parameters_.parameterList(), section); }))
        return;
    if (FOutput &&
        session_.Randomize(*FOutput, channel(), parameters_.parameterList(), section) == 0)
        nothingSent();
}

QMenu *TMainFrm::SectionMenu(bool mutate)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("sectionMenu"));
    const std::vector<std::string> sections = SectionsOf(parameters_.parameterList());
    if (sections.empty())
        menu->addAction(QStringLiteral("This map has no sections (names such as \"Filter: "
                                       "Cutoff\")"))
            ->setEnabled(false);
    for (const std::string &section : sections) {
        const QString text =
            (mutate ? QStringLiteral("Mutate Only %1") : QStringLiteral("Randomize Only %1"))
                .arg(ToUiText(section));
        connect(menu->addAction(text), &QAction::triggered, this, [this, mutate, section] {
            patchCommand([&] {
                if (mutate)
                    btnMutateClick(section);
                else
                    btnRandomizeClick(section);
            });
        });
    }
    return menu;
}

IMIDIOut &TMainFrm::port() const
{
    if (!FOutput)
        throw Error("No MIDI output device is open: choose one in the list first");
    return *FOutput;
}

void TMainFrm::btnMutateClick(const std::optional<std::string> &section)
{
    // Every try of a pass mutates from what the instrument held before it.
    if (startSoundingPass([this, section, from = session_.currentValues(), on = channel(),
                           strength = edStrength->value()] {
            return session_.DrawMutation(parameters_.parameterList(), from, on, strength, section);
        }))
        return;
    if (session_.Mutate(port(), channel(), parameters_.parameterList(), edStrength->value(),
                        section) == 0)
        nothingSent();
}

void TMainFrm::btnBackClick()
{
    stepped(session_.Back(port(), channel(), parameters_.parameterList()));
}

void TMainFrm::btnForwardClick()
{
    stepped(session_.Forward(port(), channel(), parameters_.parameterList()));
}

void TMainFrm::stepped(bool fromAnotherMap)
{
    progressNote_ = fromAnotherMap ? QStringLiteral(": a patch made with another map, without "
                                                    "what this map locks or keeps for setup")
                                   : QString();
    if (fromAnotherMap && !session_.IsSending())
        showStatus(QStringLiteral("Sent") + progressNote_);
}

void TMainFrm::btnPanicClick()
{
    if (FPressedKey != nullptr) {
        restorePressedKey();
        FPressedKey = nullptr;
    }
    stopListening();
    session_.Panic(port());
    progressEnded(QStringLiteral("Panic: the rest of the patch was not sent"));
}

std::string TMainFrm::chooseFile(const QString &title, bool save, const QStringList &filters,
                                 const QString &suffix, const QString &selected, QWidget *parent)
{
    QFileDialog dialog(parent != nullptr ? parent : this, title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.constFirst());
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!selected.isEmpty())
        dialog.selectFile(selected);
    if (!dialogs_->RunFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst().toLocal8Bit().toStdString();
}

namespace {

const QStringList kMidiFiles = {QStringLiteral("MIDI Files (*.mid *.midi)"),
                                QStringLiteral("All Files (*)")};

} // namespace

void TMainFrm::SavePatchClick()
{
    if (session_.history().empty())
        throw Error("Nothing has been sent yet, so there is no patch to save");
    const std::string path =
        chooseFile(QStringLiteral("Save Patch"), true, kMidiFiles, QStringLiteral("mid"));
    if (!path.empty())
        session_.SavePatchFile(path, channel(), parameters_.CurrentIniFileName());
}

std::string TMainFrm::MapName() const
{
    const std::string stem =
        std::filesystem::path(parameters_.CurrentIniFileName()).stem().string();
    return stem.empty() ? std::string(kApplicationTitle) : stem;
}

KeptPatches &TMainFrm::kept() const
{
    if (kept_ == nullptr)
        throw Error("This run has no folder to keep patches in");
    return *kept_;
}

void TMainFrm::KeepClick()
{
    if (session_.history().empty())
        throw Error("Nothing has been sent yet, so there is no patch to keep");
    KeepPatch(session_.history().Current(), this);
}

bool TMainFrm::KeepPatch(const Patch &patch, QWidget *parent)
{
    KeptPatches &store = kept();
    const std::string map = MapName();
    QString name = ToUiText(store.ProposedName(map));
    // A name that cannot be kept is told, and asked for again.
    bool kept = false;
    while (!kept) {
        const std::optional<QString> given = dialogs_->AskName(parent, name);
        if (!given)
            return false;
        name = *given;
        runOver(parent, [&] {
            const KeptPatch patchKept = store.Keep(map, KeptName(name), patch, channel());
            showStatus(QStringLiteral("Kept as \"%1\" in %2")
                           .arg(ToUiText(patchKept.name), ToUiText(store.FolderOf(map))));
            kept = true;
        });
    }
    reloadPatchWindows();
    return true;
}

bool TMainFrm::startSoundingPass(SoundingPass::Draw draw)
{
    bool nothing = false;
    if (!listening_->session().StartSoundingPass(std::move(draw), &nothing))
        return false;
    if (nothing)
        nothingSent(); // a draw of nothing is told as the usual pass tells it
    else
        showStatus(QStringLiteral("Listening for a patch that sounds..."));
    return true;
}

void TMainFrm::stopListening()
{
    listening_->session().Stop();
    if (findWindow_)
        findWindow_->ShowSearching();
}

void TMainFrm::AuditionClick()
{
    listening_->session().StartAudition();
    if (findWindow_)
        findWindow_->ShowSearching();
}

void TMainFrm::showFigures(const SoundFigures &figures, const QString &name)
{
    if (listenWindow_)
        listenWindow_->ShowFigures(name, figures);
    const QString loudness = std::isfinite(figures.integratedLufs)
                                 ? QStringLiteral("%1 LUFS").arg(figures.integratedLufs, 0, 'f', 1)
                                 : QStringLiteral("silent");
    showStatus(QStringLiteral("%1: %2, centroid %3 Hz")
                   .arg(name, loudness)
                   .arg(figures.centroidHz, 0, 'f', 0));
}

void TMainFrm::heard(const ListeningSession::Heard &heard)
{
    const QString name = QStringLiteral("History %1").arg(session_.history().KeptBeforeNext());
    if (heard.job == ListeningSession::Heard::Job::Audition) {
        tellHistoryProblem();
        showFigures(*heard.figures, name);
        return;
    }
    updatePatchControls();
    reloadPatchWindows();
    tellHistoryProblem();
    if (!heard.sounded) {
        const QString text =
            QStringLiteral("All %1 tries were silent; the sound before was sent again")
                .arg(heard.skipped);
        showStatus(text);
        if (listenWindow_)
            listenWindow_->ShowStatus(text);
        return;
    }
    showFigures(*heard.figures, name);
    if (heard.skipped > 0)
        showStatus(QStringLiteral("%1 silent patch%2 skipped; %3")
                       .arg(heard.skipped)
                       .arg(heard.skipped == 1 ? "" : "es", lblStatus->toolTip()));
    if (listenWindow_)
        listenWindow_->ShowStatus(lblStatus->toolTip());
}

void TMainFrm::listeningFailed(ListeningSession::Heard::Job job, const std::string &message)
{
    QWidget *over = job == ListeningSession::Heard::Job::Search && findWindow_
                        ? static_cast<QWidget *>(findWindow_)
                        : this;
    tellError(over, message);
}

TListenFrm *TMainFrm::listenWindow() const
{
    return listenWindow_;
}

void TMainFrm::ListenClick()
{
    if (!listenWindow_) {
        ListenSettings &settings = listening_->session().settings();
        settings.audition.velocity = static_cast<std::uint8_t>(std::clamp(Velocity(), 1, 127));
        listenWindow_ = new TListenFrm(audioInput(), settings, this);
        listenWindow_->setAttribute(Qt::WA_DeleteOnClose);
        listenWindow_->setWindowFlag(Qt::Window);
        TListenFrm *window = listenWindow_;
        connect(window, &TListenFrm::auditionAsked, this,
                [this, window] { runOver(window, [this] { AuditionClick(); }); });
        connect(window, &TListenFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
    }
    listenWindow_->show();
    listenWindow_->raise();
    listenWindow_->activateWindow();
}

TFindSoundFrm *TMainFrm::findSoundWindow() const
{
    return findWindow_;
}

void TMainFrm::FindSoundClick()
{
    if (!findWindow_) {
        findWindow_ = new TFindSoundFrm(session_, kept_, *listening_, *instrument_, this);
        findWindow_->setAttribute(Qt::WA_DeleteOnClose);
        findWindow_->setWindowFlag(Qt::Window);
        TFindSoundFrm *window = findWindow_;
        connect(window, &TFindSoundFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
        connect(window, &TFindSoundFrm::chooseFileAsked, this, [this, window] {
            const std::string path =
                chooseFile(QStringLiteral("Target Sound"), false,
                           {QStringLiteral("Sound Files (*.wav *.flac *.aif *.aiff *.ogg)"),
                            QStringLiteral("All Files (*)")},
                           {}, {}, window);
            if (!path.empty())
                window->SetTargetFile(path);
        });
        connect(window, &TFindSoundFrm::changed, this, [this] { patchChanged(); });
    }
    findWindow_->show();
    findWindow_->raise();
    findWindow_->activateWindow();
}

TKeptPatchesFrm *TMainFrm::keptPatchesWindow() const
{
    return keptWindow_;
}

TMorphFrm *TMainFrm::morphWindow() const
{
    return morphWindow_;
}

void TMainFrm::KeptPatchesClick()
{
    if (!keptWindow_) {
        keptWindow_ = new TKeptPatchesFrm(kept(), *dialogs_, this);
        keptWindow_->setAttribute(Qt::WA_DeleteOnClose);
        keptWindow_->setWindowFlag(Qt::Window);
        TKeptPatchesFrm *window = keptWindow_;
        connect(window, &TKeptPatchesFrm::sendAsked, this, [this, window](const KeptPatch &patch) {
            patchCommand(
                [&] {
                    session_.SendOpened(port(), channel(), parameters_.parameterList(),
                                        KeptPatches::Load(patch));
                },
                window);
        });
        connect(window, &TKeptPatchesFrm::changed, this, [this] { patchChanged(); });
        connect(window, &TKeptPatchesFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
    }
    keptWindow_->show();
    keptWindow_->raise();
    keptWindow_->activateWindow();
}

void TMainFrm::MorphClick()
{
    if (!morphWindow_) {
        morphWindow_ = new TMorphFrm(session_.history(), kept_, this);
        morphWindow_->setAttribute(Qt::WA_DeleteOnClose);
        morphWindow_->setWindowFlag(Qt::Window);
        TMorphFrm *window = morphWindow_;
        const auto values = [this](const Patch &patch) {
            return ValuesOf(patch, parameters_.parameterList());
        };
        const auto between = [this, values](const Patch &a, const Patch &b, int position) {
            return MorphPatch(
                parameters_.parameterList(), values(a), values(b), position,
                [this](const std::string &name) { return session_.locks().IsLocked(name); });
        };
        connect(window, &TMorphFrm::morphAsked, this,
                [this, values, window](const Patch &a, const Patch &b, int position) {
                    patchCommand(
                        [&] {
                            session_.SendMorph(port(), channel(), parameters_.parameterList(),
                                               values(a), values(b), position);
                        },
                        window);
                });
        connect(window, &TMorphFrm::crossAsked, this,
                [this, values, window](const Patch &a, const Patch &b, bool mutate) {
                    patchCommand(
                        [&] {
                            const std::optional<int> strength =
                                mutate ? std::optional<int>(edStrength->value()) : std::nullopt;
                            if (session_.Cross(port(), channel(), parameters_.parameterList(),
                                               values(a), values(b), strength) == 0)
                                nothingSent();
                        },
                        window);
                });
        connect(window, &TMorphFrm::keepAsked, this,
                [this, between, window](const Patch &a, const Patch &b, int position) {
                    patchCommand([&] { KeepPatch(between(a, b, position), window); }, window);
                });
        connect(window, &TMorphFrm::enterAsked, this,
                [this, between, window](const Patch &a, const Patch &b, int position) {
                    patchCommand(
                        [&] {
                            session_.EnterInHistory(between(a, b, position));
                            tellHistoryProblem();
                        },
                        window);
                });
        connect(window, &TMorphFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
    }
    morphWindow_->show();
    morphWindow_->raise();
    morphWindow_->activateWindow();
}

void TMainFrm::setSpacingStore(SpacingStore &store)
{
    spacings_ = &store;
    useStoredSpacing();
}

void TMainFrm::useStoredSpacing()
{
    if (FOutput)
        FOutput->SetSpacing(std::chrono::milliseconds(spacings_->Load(FOutput->GetProductName())));
}

void TMainFrm::SpacingClick()
{
    const std::string device = port().GetProductName();
    const std::optional<int> ms =
        dialogs_->AskSpacing(this, ToUiText(device), spacings_->Load(device));
    if (!ms)
        return;
    port().SetSpacing(std::chrono::milliseconds(std::clamp(*ms, 0, 100)));
    spacings_->Save(device, std::clamp(*ms, 0, 100));
}

void TMainFrm::OpenPatchClick()
{
    const std::string path = chooseFile(QStringLiteral("Open Patch"), false, kMidiFiles);
    if (!path.empty())
        session_.OpenPatchFile(port(), channel(), parameters_.parameterList(), path);
}

void TMainFrm::parametersLoaded(const std::optional<LoadedMap> &loaded)
{
    if (findWindow_)
        findWindow_->MapChanged();
    session_.ParameterFileChanged(parameters_.CurrentIniFileName(), parameters_.lockedAtFirst());
    parameters_.UseSections(session_.locks().SectionsInUse());
    updatePatchControls();
    QString summary;
    if (loaded)
        summary = ToUiText(
            MapSummary(parameters_.parameterList(), *loaded,
                       std::filesystem::path(parameters_.CurrentIniFileName()).filename().string(),
                       session_.locks().LockedCount(parameters_.parameterList())));
    showStatus(summary);
}

void TMainFrm::showStatus(const QString &text)
{
    lblStatus->setToolTip(text);
    lblStatus->setText(
        lblStatus->fontMetrics().elidedText(text, Qt::ElideRight, lblStatus->width()));
}

void TMainFrm::showProgress()
{
    if (const std::optional<PatchSession::Progress> progress = session_.Sending()) {
        progressTotal_ = progress->total;
        showStatus(QStringLiteral("Sending %1 of %2...").arg(progress->sent).arg(progress->total));
    } else if (progressTotal_ != 0) {
        showStatus(QStringLiteral("Sent %1 of %1").arg(std::exchange(progressTotal_, 0)) +
                   std::exchange(progressNote_, QString()));
    }
}

void TMainFrm::progressEnded(const QString &why)
{
    progressNote_.clear();
    if (std::exchange(progressTotal_, 0) != 0)
        showStatus(why);
}

void TMainFrm::nothingSent()
{
    showStatus(parameters_.parameterList().empty()
                   ? QStringLiteral("Nothing was sent: the map in use has no parameters")
                   : QStringLiteral("Nothing was sent: every parameter is locked (see \"Show "
                                    "File...\")"));
}

void TMainFrm::updatePatchControls()
{
    btnBack->setEnabled(session_.history().CanGoBack());
    btnForward->setEnabled(session_.history().CanGoForward());
    actSavePatch->setEnabled(!session_.history().empty());
    lblLocked->setText(
        QStringLiteral("%1 locked").arg(session_.locks().LockedCount(parameters_.parameterList())));
    lblLocked->adjustSize();
}

void TMainFrm::btnOpenFileClick()
{
    OpenMap(
        chooseFile(QStringLiteral("Select a file"), false,
                   {QStringLiteral("Parameter Files and CC/NRPN Charts (*.ini *.csv)"),
                    QStringLiteral("INI Files (*.ini)"), QStringLiteral("CC/NRPN Charts (*.csv)"),
                    QStringLiteral("All Files (*.*)")},
                   QStringLiteral("ini"), ToUiText(parameters_.CurrentIniFileName())));
}

void TMainFrm::OpenMap(const std::string &path)
{
    // Whatever happens, the window shows the file in use and its parameters' locks.
    std::optional<LoadedMap> loaded;
    const auto refresh = qScopeGuard([this, &loaded] {
        ShowCurrentFileName();
        parametersLoaded(loaded);
    });
    if (!path.empty())
        loaded = LoadMapFile(parameters_, path);
}

void TMainFrm::Button1Click()
{
    TShowINIFileFrm frm(this);
    const auto show = [this, &frm] {
        frm.ShowParameters(
            parameters_.parameterList(),
            [this](const std::string &name) { return session_.locks().IsLocked(name); },
            session_.locks().SectionsInUse());
    };
    show();
    connect(&frm, &TShowINIFileFrm::useSectionRequested, this,
            [this, &show](const std::string &section) {
                patchCommand([&] {
                    // Shown as it stands even when the store could not keep the choice.
                    auto showAgain = qScopeGuard([&] {
                        parameters_.UseSections(session_.locks().SectionsInUse());
                        show();
                        updatePatchControls();
                    });
                    session_.locks().UseSection(parameters_.parameterList(), section);
                });
            });
    connect(&frm, &TShowINIFileFrm::lockChanged, this,
            [this](const std::string &name, bool locked) {
                patchCommand([&] { session_.locks().SetLocked(name, locked); });
            });
    connect(&frm, &TShowINIFileFrm::saveAsRequested, this,
            [this, &frm] { command([&] { SaveParametersAs(&frm); }); });
    connect(&frm, &TShowINIFileFrm::learnMapRequested, this, [this, &frm, &show] {
        patchCommand([&] { LearnMapClick(&frm); });
        show();
    });
    frm.exec();
}

void TMainFrm::LearnMapClick(QWidget *viewer)
{
    if (FOutput)
        session_.DropWaiting(*FOutput);
    progressEnded({});
    LearnSession learning(devices_.service());
    TLearnMapFrm frm(learning, *dialogs_, viewer);
    connect(&frm, &TLearnMapFrm::saveRequested, this, [&] {
        runOver(&frm, [&] {
            if (SaveLearnedMap(learning, &frm))
                frm.accept();
        });
    });
    frm.exec();
}

bool TMainFrm::SaveLearnedMap(const LearnSession &learning, QWidget *window)
{
    const ParameterList list = learning.Parameters();
    const std::filesystem::path current(parameters_.CurrentIniFileName());
    const std::string path = chooseFile(
        QStringLiteral("Save Learned Map"), true,
        {QStringLiteral("INI Files (*.ini)"), QStringLiteral("All Files (*.*)")},
        QStringLiteral("ini"), ToUiText((current.parent_path() / "Learned.ini").string()), window);
    if (path.empty())
        return false;
    WriteParameterFile(path, list);
    OpenMap(path);
    for (const std::string &name : learning.LockedNames())
        session_.locks().SetLocked(name, true);
    updatePatchControls();
    return true;
}

void TMainFrm::SaveParametersAs(QWidget *viewer)
{
    const std::filesystem::path current(parameters_.CurrentIniFileName());
    const std::string path =
        chooseFile(QStringLiteral("Save As"), true,
                   {QStringLiteral("INI Files (*.ini)"), QStringLiteral("All Files (*.*)")},
                   QStringLiteral("ini"),
                   ToUiText(std::filesystem::path(current).replace_extension(".ini")), viewer);
    if (path.empty())
        return;
    WriteParameterFile(path, parameters_.parameterList());
    const QString saved = QStringLiteral("Saved as ") + ToUiText(path);
    if (auto *frm = qobject_cast<TShowINIFileFrm *>(viewer))
        frm->ShowSaved(saved);
    showStatus(saved);
}

void TMainFrm::btnAboutClick()
{
    TAboutFrm frm(this);
    frm.exec();
}

void TMainFrm::PressKey(TKeyImage *key)
{
    // Only one key is shown pressed: the one before gets its own look back first.
    if (FPressedKey != nullptr && FPressedKey != key)
        restorePressedKey();
    // A repeated press of the key shown pressed keeps the normal look already saved.
    if (FPressedKey != key)
        QPainter(&TempImage->picture()).drawImage(QPoint(0, 0), key->picture());
    FPressedKey = key;
    if (key->size() == imgWhiteKeyPressed->size())
        key->picture() = imgWhiteKeyPressed->picture().copy();
    else if (key->size() == imgBlackKeyPressed->size())
        key->picture() = imgBlackKeyPressed->picture().copy();
    key->update();

    if (FOutput)
        FOutput->NoteOn(static_cast<std::uint8_t>(CurrentChannel() - 1),
                        static_cast<std::uint8_t>(key->tag() & 0xFF),
                        static_cast<std::uint8_t>(Velocity() & 0xFF));
}

void TMainFrm::ReleaseKey()
{
    if (FOutput)
        FOutput->SwitchAllNotesOff();
    if (FPressedKey == nullptr)
        return;
    restorePressedKey();
    FPressedKey = nullptr;
}

void TMainFrm::restorePressedKey()
{
    QPainter(&FPressedKey->picture())
        .drawImage(QPoint(0, 0), TempImage->picture(), FPressedKey->rect());
    FPressedKey->update();
}

void TMainFrm::SpeedButton1MouseDown(TKeyImage *sender)
{
    if (sender != nullptr)
        PressKey(sender);
}

void TMainFrm::SpeedButton1MouseUp(TKeyImage *sender)
{
    if (sender != nullptr)
        ReleaseKey();
}

bool TMainFrm::FormKeyDown(int key)
{
    if (key != Qt::Key_C)
        return false;
    command([this] { SpeedButton1MouseDown(imgKey(20)); });
    return true;
}

bool TMainFrm::FormKeyUp(int key)
{
    if (key != Qt::Key_C)
        return false;
    command([this] { SpeedButton1MouseUp(imgKey(20)); });
    return true;
}

void TMainFrm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A key held while the window goes to the background would never see its release.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        cHeld_ = false;
        cReleased_->stop();
        if (FPressedKey != nullptr)
            command([this] { ReleaseKey(); });
    }
}

bool TMainFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event passes the filter once for each widget it is offered to; act on the first,
    // and only for keys meant for this window.
    QWidget *first = QApplication::focusWidget();
    if (first == nullptr)
        first = QApplication::activeWindow();
    if (watched != first || first == nullptr || first->window() != this)
        return false;
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    const bool press = event->type() == QEvent::KeyPress;
    if (keyEvent->key() != Qt::Key_C)
        return false; // every other key goes on to the focused control
    // A held C is one press until it is released: its repeats are ignored.
    if (keyEvent->isAutoRepeat())
        return false;
    if (press) {
        cReleased_->stop();
        if (!std::exchange(cHeld_, true))
            FormKeyDown(Qt::Key_C);
    } else if (cHeld_) {
        cReleased_->start();
    } else {
        FormKeyUp(Qt::Key_C);
    }
    return false;
}

} // namespace tessivar
