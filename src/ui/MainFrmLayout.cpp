// The main window's controls: where each sits, its tip and shortcut, and what it runs.
#include "MainFrm.h"

#include "DeviceComboBox.h"
#include "Keyboard.h"
#include "ListenWindow.h"
#include "Named.h"
#include "PlacedLabel.h"
#include "StatusLine.h"
#include "UndoEdit.h"
#include "UpDown.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>

namespace tessivar {

namespace {

template <class W> W *placed(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setGeometry(x, y, w, h);
    return named(widget, name);
}

} // namespace

// The commands, the file in use, the device and what a key sends.
void TMainFrm::placeControls()
{
    btnRandomize =
        placed(new QPushButton(QStringLiteral("&Randomize"), this), "btnRandomize", 0, 0, 81, 25);
    btnOpenFile = placed(new QPushButton(QStringLiteral("&Open File..."), this), "btnOpenFile", 81,
                         0, 75, 25);
    Button1 =
        placed(new QPushButton(QStringLiteral("&Show File..."), this), "Button1", 156, 0, 75, 25);
    btnAbout =
        placed(new QPushButton(QStringLiteral("A&bout..."), this), "btnAbout", 231, 0, 75, 25);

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
        placed(new QPushButton(QStringLiteral("&Mutate"), this), "btnMutate", 306, 0, 50, 25);
    edStrength = placed(new QSpinBox(this), "edStrength", 356, 2, 50, 21);
    edStrength->setRange(1, 100);
    edStrength->setValue(20);
    edStrength->setSuffix(QStringLiteral("%"));
    btnBack = placed(new QPushButton(QStringLiteral("B&ack"), this), "btnBack", 406, 0, 40, 25);
    btnForward =
        placed(new QPushButton(QStringLiteral("&Forward"), this), "btnForward", 446, 0, 54, 25);
    btnPanic = placed(new QPushButton(QStringLiteral("&Panic"), this), "btnPanic", 500, 0, 46, 25);
    btnPatch = placed(new QPushButton(QStringLiteral("Pa&tch"), this), "btnPatch", 546, 0, 62, 25);
    auto *patchMenu = new QMenu(btnPatch);
    actSavePatch = named(patchMenu->addAction(QStringLiteral("Save Patch...")), "actSavePatch");
    actOpenPatch = named(patchMenu->addAction(QStringLiteral("Open Patch...")), "actOpenPatch");
    patchMenu->addSeparator();
    actSpacing = named(patchMenu->addAction(QStringLiteral("Output Spacing...")), "actSpacing");
    actLearnMap = named(patchMenu->addAction(QStringLiteral("Learn Map...")), "actLearnMap");
    // Beside learning, the other things read from the instrument; the entries above keep their
    // places from the top, those below from the bottom.
    actReadInstrument =
        named(patchMenu->addAction(QStringLiteral("Read from Instrument")), "actReadInstrument");
    actInstrumentInput =
        named(patchMenu->addAction(QStringLiteral("Instrument Input...")), "actInstrumentInput");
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
    lblStatus = placed(new TStatusLine(this), "lblStatus", 8, 26, 596, 15);
}

void TMainFrm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The controls keep their places; the lines across the window take its width.
    lblStatus->resize(width() - 16, lblStatus->height());
    stFileName->resize(width() - 95, stFileName->height());
    Bevel1->resize(width(), Bevel1->height());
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
    shortcut(btnOpenFile, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // The usual undo and redo keys step through the history too; in the channel and
    // velocity edits they undo and redo the typing, as in any edit.
    shortcut(btnBack, QKeySequence(Qt::CTRL | Qt::Key_Z));
    shortcut(btnForward, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    auto *quit = new QAction(this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    // Shift+F10 opens a button's menu, as the Menu key does.
    for (QPushButton *button : {btnRandomize, btnMutate, btnOpenFile}) {
        auto *menuKey = new QAction(button);
        menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
        menuKey->setShortcutContext(Qt::WidgetShortcut);
        button->addAction(menuKey);
        connect(menuKey, &QAction::triggered, button,
                [button] { emit button->customContextMenuRequested(QPoint(0, button->height())); });
    }
    // Tab follows the rows: the buttons from the left, then the device, channel and velocity.
    QWidget *rows[] = {btnRandomize,       btnOpenFile, Button1,    btnAbout, btnMutate,
                       edStrength,         btnBack,     btnForward, btnPanic, btnPatch,
                       cbMIDIOutputDevice, edChannel,   edVelocity};
    for (std::size_t i = 1; i < std::size(rows); ++i)
        setTabOrder(rows[i - 1], rows[i]);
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
                       "right-click or Shift+F10 for one section of the map alone"));
    btnMutate->setToolTip(QStringLiteral(
        "Moves each unlocked parameter a random step from its current value; the box beside "
        "it sets how far (Ctrl+M); right-click or Shift+F10 for one section of the map alone"));
    btnOpenFile->setToolTip(
        QStringLiteral("Opens a map: a parameter file, or a CC/NRPN chart (Ctrl+Shift+O); "
                       "right-click or Shift+F10 for the maps opened last"));
    edStrength->setToolTip(QStringLiteral(
        "How far Mutate may move a parameter, in percent of its range; 100% is Randomize"));
    btnBack->setToolTip(
        QStringLiteral("Sends the patch before this one again (Alt+Left or Ctrl+Z)"));
    btnForward->setToolTip(
        QStringLiteral("Sends the patch after this one again (Alt+Right or Ctrl+Shift+Z)"));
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
    actReadInstrument->setToolTip(QStringLiteral(
        "Asks the instrument for the sound it holds (the map's dump request): the next Mutate, "
        "Morph and search start from it"));
    actInstrumentInput->setToolTip(QStringLiteral(
        "The MIDI input the instrument's output reaches, and whether the program follows the "
        "knobs turned on it"));
    lblLocked->setToolTip(QStringLiteral(
        "Parameters locked in \"Show File...\": Randomize and Mutate leave them alone"));
}

// Each control to its command; a command that fails is told, never raised further.
void TMainFrm::connectCommands()
{
    connect(actSpacing, &QAction::triggered, this, [this] { command([this] { SpacingClick(); }); });
    connect(actLearnMap, &QAction::triggered, this,
            [this] { patchCommand([this] { LearnMapClick(this); }); });
    connect(actReadInstrument, &QAction::triggered, this,
            [this] { command([this] { ReadFromInstrumentClick(); }); });
    connect(actInstrumentInput, &QAction::triggered, this,
            [this] { command([this] { InstrumentInputClick(); }); });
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
    // A right click on "Open File..." offers the maps opened last.
    btnOpenFile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnOpenFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { RecentMapsMenu()->popup(btnOpenFile->mapToGlobal(at)); });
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
    instrumentTimer_ = new QTimer(this);
    instrumentTimer_->setInterval(20);
    connect(instrumentTimer_, &QTimer::timeout, this, [this] { pollInstrument(); });
    // Auditions, passes that skip silent patches and searches move on there.
    connect(listening_.get(), &TListening::heard, this, &TMainFrm::heard);
    connect(listening_.get(), &TListening::failed, this, &TMainFrm::listeningFailed);
    connect(listening_.get(), &TListening::sourcesReconnected, this, [this] {
        if (listenWindow_)
            listenWindow_->RefreshSources();
    });
}

} // namespace tessivar
