// What the main window keeps of the session for the next run, and brings back at start.
#include "MainFrm.h"

#include "DeviceComboBox.h"
#include "ErrorBox.h"
#include "FindSoundWindow.h"
#include "ListenWindow.h"
#include "StatusLine.h"
#include "UiText.h"
#include "UndoEdit.h"
#include "UpDown.h"
#include "core/Error.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <filesystem>

namespace tessivar {

namespace {

// These keys are shared by the code that reads them at start and the code that writes them later,
// so respelling one loses what earlier runs kept under it.
const QString kMap = QStringLiteral("Map");
const QString kRecentMapsKey = QStringLiteral("RecentMaps");
const QString kChannel = QStringLiteral("Channel");
const QString kVelocity = QStringLiteral("Velocity");
const QString kDevice = QStringLiteral("Device");
const QString kSourceLeft = QStringLiteral("Listen/Left");
const QString kSourceRight = QStringLiteral("Listen/Right");
const QString kInstrumentInput = QStringLiteral("Instrument/Input");
const QString kFollowPanel = QStringLiteral("Instrument/FollowPanel");

// Gives the paths in the order they were stored; with nothing kept yet the list is empty, which
// RecentMapsMenu shows as its own entry.
std::vector<std::string> recentIn(const SessionStore &store)
{
    std::vector<std::string> recent;
    for (const QString &path : store.Value(kRecentMapsKey).toStringList())
        recent.push_back(FromUiText(path));
    return recent;
}

} // namespace

// Takes the pointer, not a copy, so the store has to outlive this window: closeEvent still writes
// to it. Has to be called before the other methods here, which use store_ without asking whether
// it is set.
void TMainFrm::setSessionStore(SessionStore &store)
{
    store_ = &store;
    ListenSettings &listen = listening_->session().settings();
    LoadListenSettings(store, listen);
    // Set after LoadListenSettings, so these two names stand whatever that call put in the
    // sources.
    listen.sources = {FromUiText(store.Value(kSourceLeft).toString()),
                      FromUiText(store.Value(kSourceRight).toString())};
    bringBack();
    if (KeepPlace(*this, store))
        centred_ = true; // the place kept is taken, not the screen's middle
}

// Brings back channel, velocity, map, MIDI output and instrument input, one after the other. One
// that fails adds a phrase to notBack and the next is still tried, so a missing map does not cost
// the user the output device.
void TMainFrm::bringBack()
{
    // Everything is read before anything is brought back: each change is kept at once.
    const std::optional<int> channel = NumberAt(*store_, kChannel, 1, 16);
    const std::optional<int> velocity = NumberAt(*store_, kVelocity, 0, 127);
    const QString map = store_->Value(kMap).toString();
    const QString device = store_->Value(kDevice).toString();
    const QString instrumentInput = store_->Value(kInstrumentInput).toString();
    // Set before useInstrumentInput starts the timer below, so the first poll already has the kept
    // choice.
    followPanel_ = store_->Value(kFollowPanel).toBool();

    QStringList notBack;
    bringingBack_ = true; // kept once it is all back
    // Runs on every way out, an exception included, so the flag cannot stay set. It is cleared
    // before rememberSession, which would otherwise return without storing.
    const auto back = qScopeGuard([this] {
        bringingBack_ = false;
        rememberSession();
    });
    if (channel)
        edChannel->setText(QString::number(*channel));
    if (velocity)
        edVelocity->setText(QString::number(*velocity));
    // A map that is already the current one is not opened a second time.
    if (!map.isEmpty() && FromUiText(map) != parameters_.CurrentIniFileName()) {
        if (!QFileInfo(map).isFile())
            notBack << QStringLiteral("the map %1 is no longer there").arg(map);
        else if (const auto why = FailureOf([&] { OpenMap(FromUiText(map)); }))
            notBack
                << QStringLiteral("the map %1 could not be opened (%2)").arg(map, ToUiText(*why));
    }

    // With no output open the kept one is tried whatever it is; with one open, only if its name
    // differs.
    if (!device.isEmpty() && (!FOutput || ToUiText(FOutput->GetProductName()) != device)) {
        const int at =
            cbMIDIOutputDevice->findText(device, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at < 0)
            notBack << QStringLiteral("the MIDI output %1 is not there").arg(device);
        else {
            // SelectOutputDevice takes no argument, so the choice has to stand in the box before
            // the call.
            cbMIDIOutputDevice->setCurrentIndex(at);
            if (const auto why = FailureOf([this] { SelectOutputDevice(); }))
                notBack << QStringLiteral("the MIDI output %1 could not be opened (%2)")
                               .arg(device, ToUiText(*why));
        }
    }
    // An empty name means that no input was chosen. A failure here leaves the stored name alone,
    // as rememberInstrument is not called.
    if (!instrumentInput.isEmpty()) {
        if (const auto why = FailureOf([&] { useInstrumentInput(FromUiText(instrumentInput)); }))
            notBack << QStringLiteral("the instrument input %1 could not be opened (%2)")
                           .arg(instrumentInput, ToUiText(*why));
    }
    if (!notBack.isEmpty()) {
        // Two failures make one line, such as "The map a.ini is no longer there; the MIDI output X
        // is not there." The list is not empty here, so there is a first letter to raise.
        QString told = notBack.join(QStringLiteral("; "));
        told[0] = told[0].toUpper();
        showStatus(told + QStringLiteral("."));
    }
}

// Writes the state as it now stands. While bringBack is at work it does nothing, so a half
// restored state is not stored over the kept one.
void TMainFrm::rememberSession()
{
    if (bringingBack_)
        return;
    const QString map = ToUiText(parameters_.CurrentIniFileName());
    store_->SetValue(kMap, map);
    QStringList recent;
    for (const std::string &path :
         WithRecentMap(recentIn(*store_), parameters_.CurrentIniFileName()))
        recent << ToUiText(path);
    store_->SetValue(kRecentMapsKey, recent);
    store_->SetValue(kChannel, CurrentChannel());
    store_->SetValue(kVelocity, Velocity());
    // With no output open the key keeps its old value, so the device last used is looked for again
    // at the next start.
    if (FOutput)
        store_->SetValue(kDevice, ToUiText(FOutput->GetProductName()));
}

void TMainFrm::rememberInstrument()
{
    // Kept when chosen, not at each change of the session: an input missing at one start
    // (its server not up yet) is still the one chosen.
    store_->SetValue(kInstrumentInput,
                     instrumentSource_ ? ToUiText(instrumentSource_->SourceName()) : QString());
    store_->SetValue(kFollowPanel, followPanel_);
}

// The counterpart of the loading in setSessionStore: the two source names go under their own keys
// beside the other listening settings.
void TMainFrm::rememberListening()
{
    const ListenSettings &listen = listening_->session().settings();
    SaveListenSettings(*store_, listen);
    store_->SetValue(kSourceLeft, ToUiText(listen.sources.left));
    store_->SetValue(kSourceRight, ToUiText(listen.sources.right));
}

// The listening windows store their settings when they finish; this covers the main window being
// closed while one is still open.
void TMainFrm::closeEvent(QCloseEvent *event)
{
    rememberListening();
    QWidget::closeEvent(event);
}

// Builds a new menu from the store at each call. It deletes itself when closed, so a caller must
// not hold on to the pointer after that.
QMenu *TMainFrm::RecentMapsMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("recentMapsMenu"));
    menu->setToolTipsVisible(true);
    menu->addSection(QStringLiteral("Recent Maps"));
    const std::vector<std::string> recent = recentIn(*store_);
    if (recent.empty())
        menu->addAction(QStringLiteral("No map opened yet"))->setEnabled(false);
    int number = 0;
    for (const std::string &path : recent) {
        const QString name = ToUiText(std::filesystem::path(path).filename().string());
        // The ampersand makes the digit after it the shortcut key: the first entry, "&1 name", is
        // picked with 1. The full path is left to the tooltip.
        QAction *action = menu->addAction(QStringLiteral("&%1 %2").arg(++number).arg(name));
        action->setToolTip(ToUiText(path));
        // The path is captured by value, because the action outlives this loop and its list. The
        // file is looked for at the click, as it may have gone since the menu was built.
        connect(action, &QAction::triggered, this, [this, path] {
            command([&] {
                if (!QFileInfo(ToUiText(path)).isFile())
                    throw Error("The map " + path + " is no longer there");
                OpenMap(path);
            });
        });
    }
    return menu;
}

} // namespace tessivar
