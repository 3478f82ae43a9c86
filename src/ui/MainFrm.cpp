#include "MainFrm.h"

#include "ApplicationFont.h"
#include "DeviceComboBox.h"
#include "ErrorBox.h"
#include "FindSoundWindow.h"
#include "InstrumentWindow.h"
#include "KeptPatchesWindow.h"
#include "Keyboard.h"
#include "ListenWindow.h"
#include "MorphWindow.h"
#include "StatusLine.h"
#include "UiText.h"
#include "UndoEdit.h"
#include "UpDown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tessivar {

namespace {

// A parse of integer text the way the edits take it, or nothing.
std::optional<std::int32_t> integerOf(const QString &text)
{
    return ParseIniInteger(text.toLatin1().toStdString());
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
    // 612 x 192 at first, and never smaller; a larger window gives the status line, the file
    // name and the line under it the width.
    setMinimumSize(612, 192);
    resize(612, 192);
    instrument_ = std::make_unique<Instrument>(*this);
    listening_ = std::make_unique<TListening>(session_, *instrument_);

    placeControls();
    placeKeyboard();
    placePatchControls();
    addShortcutsAndTips();
    connectCommands();
    startTimers();
    // The controls' places are measured for this font, whatever size the desktop's is.
    for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!control->isWindow())
            control->setFont(LayoutFont());

    // The window sees key presses before the control that has the focus.
    qApp->installEventFilter(this);

    FormCreate();
}

TMainFrm::~TMainFrm()
{
    // The child windows and this one go while what they use is still here; each keeps its
    // place as it hides.
    for (QWidget *child : std::initializer_list<QWidget *>{listenWindow_, findWindow_, keptWindow_,
                                                           morphWindow_, instrumentWindow_})
        delete child;
    hide();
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
    if (const auto why = FailureOf(run))
        tellError(over, *why);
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
    builtInMap_ = parameters_.CurrentIniFileName();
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
            if (listenWindow_ && FOutput)
                listenWindow_->SetDevice(FOutput->GetProductName());
        }
        useStoredSpacing();
        rememberSession();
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

void TMainFrm::edChannelChange()
{
    const auto channel = integerOf(edChannel->text());
    if (channel && *channel >= 1 && *channel <= 16) {
        udChannel->setPosition(*channel);
        rememberSession();
    } else
        RevertEdit(edChannel);
}

void TMainFrm::edVelocityChange()
{
    // The whole typed number is clamped: 40000 plays as loud as 500, never wraps to silence.
    if (const auto velocity = integerOf(edVelocity->text())) {
        udVelocity->setPosition(std::clamp(*velocity, 0, 127));
        rememberSession();
    } else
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
        session_.Randomize({*FOutput, channel(), parameters_.parameterList()}, section) == 0)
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

PatchDestination TMainFrm::destination() const
{
    return {port(), channel(), parameters_.parameterList()};
}

IMIDIOut &TMainFrm::port() const
{
    return OpenOutput(FOutput.get());
}

void TMainFrm::btnMutateClick(const std::optional<std::string> &section)
{
    // Every try of a pass mutates from what the instrument held before it.
    if (startSoundingPass([this, section, from = session_.currentValues(), on = channel(),
                           strength = edStrength->value()] {
            return session_.DrawMutation(parameters_.parameterList(), from, on, strength, section);
        }))
        return;
    if (session_.Mutate(destination(), edStrength->value(), section) == 0)
        nothingSent();
}

void TMainFrm::btnBackClick()
{
    stepped(session_.Back(destination()));
}

void TMainFrm::btnForwardClick()
{
    stepped(session_.Forward(destination()));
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

void TMainFrm::showStatus(const QString &text)
{
    lblStatus->Show(text);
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
