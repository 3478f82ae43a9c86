// The windows the main window opens, each opened one way and wired with signals, and what
// listening tells it.
#include "MainFrm.h"

#include "About.h"
#include "FindSoundWindow.h"
#include "InstrumentWindow.h"
#include "KeptPatchesWindow.h"
#include "LearnMap.h"
#include "ListenWindow.h"
#include "MorphWindow.h"
#include "ShowFile.h"
#include "StatusLine.h"
#include "UiText.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tessivar {

namespace {

// Each child window is made once, deleted when closed, and shown in front when asked again.
template <class Window, class Make>
void openChild(QPointer<Window> &window, SessionStore &store, Make make)
{
    // QPointer turns null when the window it points to is deleted, so a closed window is made anew
    // here, while one still open skips making, wiring and placing.
    if (!window) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowFlag(Qt::Window);
        KeepPlace(*window, store);
    }
    // Done for a window already open too, which may lie behind others.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Returns false, with nothing shown, when the session did not start the pass, so the caller can go
// on another way. On true the status line has been dealt with here.
bool TMainFrm::startSoundingPass(SoundingPass::Draw draw)
{
    bool nothing = false;
    // The draw is moved into the session and must not be used after this line. The flag tells a
    // pass whose draw held nothing from one now being listened to.
    if (!listening_->session().StartSoundingPass(std::move(draw), &nothing))
        return false;
    if (nothing)
        nothingSent(); // a draw of nothing is told as the usual pass tells it
    else
        showStatus(QStringLiteral("Listening for a patch that sounds..."));
    return true;
}

// Stops the session whether or not the search window is open; an open one is refreshed afterwards,
// so that it shows the stopped state.
void TMainFrm::stopListening()
{
    listening_->session().Stop();
    if (findWindow_)
        findWindow_->ShowSearching();
}

// The search window works on this same listening session, so it is refreshed once the audition has
// started. If starting throws, the refresh is not reached.
void TMainFrm::AuditionClick()
{
    listening_->session().StartAudition();
    if (findWindow_)
        findWindow_->ShowSearching();
}

// Puts the figures in the listening window, if open, and a short form in the status line: a
// loudness of -14.23 and a centroid of 1830.4 read "History 3: -14.2 LUFS, centroid 1830 Hz".
void TMainFrm::showFigures(const SoundFigures &figures, const QString &name)
{
    if (listenWindow_)
        listenWindow_->ShowFigures(name, figures);
    // Silence has no finite loudness on a logarithmic scale, so a value that is not finite is
    // shown as a word, not as a number.
    const QString loudness = std::isfinite(figures.integratedLufs)
                                 ? QStringLiteral("%1 LUFS").arg(figures.integratedLufs, 0, 'f', 1)
                                 : QStringLiteral("silent");
    showStatus(QStringLiteral("%1: %2, centroid %3 Hz")
                   .arg(name, loudness)
                   .arg(figures.centroidHz, 0, 'f', 0));
}

// Tells the result of a listening job. An audition ends with its figures; any other job first
// refreshes the patch controls and windows, then tells either that no try sounded or what the
// sounding one measured.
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
    // This return comes before the figures are used below, so a result without sound need not
    // carry any.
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
    // showFigures has just written the status line, and its text is read back to go behind the
    // count: with two skipped it reads "2 silent patches skipped; History 5: ...". Hence this has
    // to follow showFigures.
    if (heard.skipped > 0)
        showStatus(QStringLiteral("%1 silent patch%2 skipped; %3")
                       .arg(heard.skipped)
                       .arg(heard.skipped == 1 ? "" : "es", lblStatus->Text()));
    // Comes last, so the listening window gets the finished line with any skipped count in it.
    if (listenWindow_)
        listenWindow_->ShowStatus(lblStatus->Text());
}

// The job decides what is refreshed and which window the error box stands over. The box comes
// last, since it holds up this method until it is closed: the status and the controls are right
// beneath it by then.
void TMainFrm::listeningFailed(ListeningSession::Heard::Job job, const std::string &message)
{
    // The status line says what happened, not what was under way.
    showStatus(ToUiText(message));
    if (job == ListeningSession::Heard::Job::Pass) {
        updatePatchControls();
        reloadPatchWindows();
    }
    // The search window may have been closed before its search failed; the box then stands over
    // the main window. The cast gives both branches one type.
    QWidget *over = job == ListeningSession::Heard::Job::Search && findWindow_
                        ? static_cast<QWidget *>(findWindow_)
                        : this;
    tellError(over, message);
}

// Null while the window is closed, like the other window getters below, so callers have to check
// it.
TInstrumentFrm *TMainFrm::instrumentWindow() const
{
    return instrumentWindow_;
}

// Opens the window where the input is chosen. The source belongs to the main window, so closing
// this window neither closes the input nor stops the polling.
void TMainFrm::InstrumentInputClick()
{
    if (!instrumentSource_)
        instrumentSource_ = std::make_unique<InstrumentSource>(devices_.service());
    // Capturing by reference is enough here, because openChild calls this before it returns. The
    // handlers connected inside run later, so they capture the window pointer by value.
    openChild(instrumentWindow_, *store_, [&] {
        auto *window = new TInstrumentFrm(*instrumentSource_, this);
        // Set before followChanged is connected, so showing the kept choice is not taken for a new
        // one and stored again.
        window->SetFollowing(followPanel_);
        connect(window, &TInstrumentFrm::sourceChosen, this, [this, window](const QString &name) {
            runOver(window, [&] {
                useInstrumentInput(FromUiText(name));
                // An empty name closes the input and opens none, so the text goes by whether the
                // source is open now.
                window->ShowStatus(instrumentSource_->IsOpen()
                                       ? QStringLiteral("Listening to %1.").arg(name)
                                       : QStringLiteral("No instrument input."));
            });
            // Both follow the attempt. What is stored is the name the source then holds, not the
            // name clicked.
            window->RefreshSources();
            rememberInstrument();
        });
        // The next poll passes the new value on, so the change takes effect without opening the
        // input again.
        connect(window, &TInstrumentFrm::followChanged, this, [this](bool follow) {
            followPanel_ = follow;
            rememberInstrument();
        });
        connect(window, &TInstrumentFrm::readRequested, this,
                [this, window] { runOver(window, [this] { ReadFromInstrumentClick(); }); });
        return window;
    });
}

// Switches to the named input, or to none for an empty name. The old input is closed and its timer
// stopped first, so an unknown name, which throws, leaves no input open.
void TMainFrm::useInstrumentInput(const std::string &name)
{
    if (!instrumentSource_)
        instrumentSource_ = std::make_unique<InstrumentSource>(devices_.service());
    instrumentSource_->Close();
    instrumentTimer_->stop();
    if (name.empty())
        return;
    // Open takes a place in the list, so the name is looked up in a fresh one: the third name
    // gives 2. Of two inputs with the same name the first is taken.
    const std::vector<std::string> names = instrumentSource_->ListSources();
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
        throw Error("The MIDI input " + name + " is not there");
    instrumentSource_->Open(unsigned(at - names.begin()));
    // Reached only when Open did not throw, so the timer does not run for an input that failed to
    // open.
    instrumentTimer_->start();
}

// Asks the instrument for its sound. That takes a dump request in the map, an output to send it on
// and an open input for the answer, checked in that order.
void TMainFrm::ReadFromInstrumentClick()
{
    const std::optional<DumpRequest> &dump = parameters_.dump();
    if (!dump)
        throw Error("The map has no dump request (a \"" + std::string(DumpRequest::kSection) +
                    "\" section), so the instrument cannot be asked for its sound: turn on "
                    "\"Follow the panel\" in \"Instrument Input...\" and turn its knobs "
                    "instead.");
    IMIDIOut &out = port();
    if (!instrumentSource_ || !instrumentSource_->IsOpen()) {
        // Without an input the request is not sent or put off: the user chooses one and reads
        // again. The call makes or shows the window, so the pointer can be used on the next line.
        InstrumentInputClick();
        instrumentWindow_->ShowStatus(QStringLiteral(
            "Choose the MIDI input the instrument's MIDI output reaches, then read."));
        return;
    }
    // This only sends the request. The values come in later, through pollInstrument, which then
    // reports them.
    instrumentSource_->RequestDump(out, channel(), *dump);
    showInstrumentStatus(QStringLiteral("Reading the sound the instrument holds..."));
}

void TMainFrm::showInstrumentStatus(const QString &text)
{
    showStatus(text);
    if (instrumentWindow_)
        instrumentWindow_->ShowStatus(text);
}

// Does one round of reading from the instrument. It returns at once without an open input, or when
// an earlier round has not ended yet because its error box is still up.
void TMainFrm::pollInstrument()
{
    if (!instrumentSource_ || !instrumentSource_->IsOpen() || pollingInstrument_)
        return;
    pollingInstrument_ = true; // an error box runs its own event loop
    // Cleared on every way out, so a round that throws does not block the ones after it.
    const auto done = qScopeGuard([this] { pollingInstrument_ = false; });
    QWidget *over = instrumentWindow_ ? static_cast<QWidget *>(instrumentWindow_) : this;
    runOver(over, [&] {
        try {
            // Poll gets the session and the follow choice, and its result says what came in: a
            // whole sound, a number of followed changes, a new program.
            const InstrumentSource::Polled polled = instrumentSource_->Poll(
                session_, parameters_.parameterList(), channel(), followPanel_);
            // When a whole sound and followed changes come in the same round, only the sound is
            // told.
            if (polled.read) {
                showInstrumentStatus(
                    QStringLiteral("Read %1 values from the instrument: Mutate, Morph and "
                                   "Find a Sound start from them.")
                        .arg(polled.read->entries.size()));
                patchChanged();
            } else if (polled.followed != 0) {
                showInstrumentStatus(
                    QStringLiteral("Following the panel: %1 %2 from the instrument.")
                        .arg(polled.followed)
                        .arg(polled.followed == 1 ? QStringLiteral("change")
                                                  : QStringLiteral("changes")));
            }
            // Not an else of the above, as a program change can come in the same round as values;
            // its message then replaces theirs.
            if (polled.newProgram) {
                // What the session holds is the program before: read the new one where the
                // map can ask for it, and say so where it cannot.
                const std::optional<DumpRequest> &dump = parameters_.dump();
                if (!dump) {
                    showInstrumentStatus(
                        QStringLiteral("The instrument changed its program; the program "
                                       "still holds the sound before it, and follows each "
                                       "knob turned from now on."));
                } else {
                    // The answer is not awaited here; it shows up in a later round as a sound
                    // read.
                    instrumentSource_->RequestDump(port(), channel(), *dump);
                    showInstrumentStatus(
                        QStringLiteral("The instrument changed its program: reading its "
                                       "new sound..."));
                }
            }
        } catch (...) {
            // Whether the input is still open tells a lost connection from a sound that could not
            // be read. After a loss the timer stops until useInstrumentInput starts it again;
            // otherwise polling goes on.
            const bool closed = !instrumentSource_->IsOpen();
            if (closed)
                instrumentTimer_->stop();
            showInstrumentStatus(
                closed ? QStringLiteral("The instrument input stopped: choose it again.")
                       : QStringLiteral("The sound could not be read."));
            // Passed on to runOver once the timer and the status are settled, so both are right
            // before the error is dealt with.
            throw;
        }
    });
}

TListenFrm *TMainFrm::listenWindow() const
{
    return listenWindow_;
}

// The settings are handed over by reference from the listening session. The velocity is taken from
// the main window when the window is made, not when one already open is shown again.
void TMainFrm::ListenClick()
{
    openChild(listenWindow_, *store_, [&] {
        ListenSettings &settings = listening_->session().settings();
        // Velocity 0 is allowed in the main window, but a MIDI note-on with velocity 0 counts as a
        // note-off, so 0 becomes 1 for the audition.
        settings.audition.velocity = static_cast<std::uint8_t>(std::clamp(Velocity(), 1, 127));
        auto *window = new TListenFrm(audioInput(), settings, this);
        if (FOutput)
            window->SetDevice(FOutput->GetProductName());
        connect(window, &TListenFrm::auditionAsked, this,
                [this, window] { runOver(window, [this] { AuditionClick(); }); });
        connect(window, &TListenFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
        // QDialog sends finished however the dialog is closed, so the settings are stored even if
        // the main window stays open for long.
        connect(window, &QDialog::finished, this, [this] { rememberListening(); });
        return window;
    });
}

TFindSoundFrm *TMainFrm::findSoundWindow() const
{
    return findWindow_;
}

void TMainFrm::FindSoundClick()
{
    openChild(findWindow_, *store_, [&] {
        // The window shares the listening session with the audition and the sounding pass, which
        // is why those refresh it.
        auto *window = new TFindSoundFrm(session_, kept_, *listening_, *instrument_, this);
        connect(window, &TFindSoundFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
        connect(window, &TFindSoundFrm::chooseFileAsked, this, [this, window] {
            const std::string path =
                chooseFile(QStringLiteral("Target Sound"), false,
                           {QStringLiteral("Sound Files (*.wav *.flac *.aif *.aiff *.ogg)"),
                            QStringLiteral("All Files (*)")},
                           {}, {}, window);
            // An empty path means that no file was chosen; the target set before then stays.
            if (!path.empty())
                window->SetTargetFile(path);
        });
        connect(window, &TFindSoundFrm::changed, this, [this] { patchChanged(); });
        // The search uses the same listening settings, so they are stored on closing this window
        // as well.
        connect(window, &QDialog::finished, this, [this] { rememberListening(); });
        return window;
    });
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
    openChild(keptWindow_, *store_, [&] {
        auto *window = new TKeptPatchesFrm(kept(), *dialogs_, this);
        // The patch is loaded before SendOpened is entered, so a file that fails to load sends
        // nothing.
        connect(window, &TKeptPatchesFrm::sendAsked, this, [this, window](const KeptPatch &patch) {
            patchCommand([&] { session_.SendOpened(destination(), KeptPatches::Load(patch)); },
                         window);
        });
        connect(window, &TKeptPatchesFrm::changed, this, [this] { patchChanged(); });
        connect(window, &TKeptPatchesFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
        return window;
    });
}

// The morph window only asks, by signal; the sending, keeping and entering in the history are done
// here, each with that window given to the command.
void TMainFrm::MorphClick()
{
    openChild(morphWindow_, *store_, [&] {
        auto *window = new TMorphFrm(session_.history(), kept_, this);
        // Takes the patch's values for the parameter list of the moment, so a map opened while the
        // window is up counts from the next request on.
        const auto values = [this](const Patch &patch) {
            return ValuesOf(patch, parameters_.parameterList());
        };
        // Works out the patch between A and B without sending it, for keeping and entering. The
        // locks are asked at each call, so one set meanwhile is heeded.
        const auto between = [this, values](const Patch &a, const Patch &b, int position) {
            return MorphPatch(
                parameters_.parameterList(), values(a), values(b), position,
                [this](const std::string &name) { return session_.locks().IsLocked(name); });
        };
        // Comes at each step of the slider. The helper is captured by value, as this method has
        // returned by then.
        connect(window, &TMorphFrm::morphAsked, this,
                [this, values, window](const Patch &a, const Patch &b, int position) {
                    patchCommand(
                        [&] { session_.SendMorph(destination(), values(a), values(b), position); },
                        window);
                });
        connect(window, &TMorphFrm::crossAsked, this,
                [this, values, window](const Patch &a, const Patch &b, bool mutate) {
                    patchCommand(
                        [&] {
                            // No strength means a child left as crossed; with one, the main
                            // window's value at the moment of the click is used.
                            const std::optional<int> strength =
                                mutate ? std::optional<int>(edStrength->value()) : std::nullopt;
                            // Zero means the crossing sent nothing, which is told as for the other
                            // commands.
                            if (session_.Cross(destination(), values(a), values(b), strength) == 0)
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
                            // Entered without being sent. The history is asked for a problem
                            // afterwards, since it is this step that may cause one.
                            session_.EnterInHistory(between(a, b, position));
                            tellHistoryProblem();
                        },
                        window);
                });
        connect(window, &TMorphFrm::failed, this,
                [this, window](const std::string &message) { tellError(window, message); });
        return window;
    });
}

// Shows the map's parameters in a modal window on the stack. The handlers refer to that window and
// to show by reference, which holds because exec does not return until the window is closed.
void TMainFrm::Button1Click()
{
    TShowINIFileFrm frm(this);
    KeepPlace(frm, *store_);
    // The table or the panels, as last chosen.
    const QString tableKey = QStringLiteral("Viewer/Table");
    // Set before the signal is connected, so bringing back the view does not store it again.
    frm.SetTableView(store_->Value(tableKey).toBool());
    connect(&frm, &TShowINIFileFrm::tableViewChosen, this,
            [this, tableKey](bool table) { store_->SetValue(tableKey, table); });
    // Reads the parameters, locks and sections anew at each call, so calling it again after a
    // change is all a refresh takes.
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
                        // The order counts: show reads the parameter list, which has to match the
                        // sections in use first.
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
    // LearnMapClick returns when its dialog has closed, so the table is then filled from whatever
    // map is current.
    connect(&frm, &TShowINIFileFrm::learnMapRequested, this, [this, &frm, &show] {
        patchCommand([&] { LearnMapClick(&frm); });
        show();
    });
    frm.exec();
}

// Runs the learning dialog over the viewer. What was learned stays in learning_ when the dialog is
// closed without saving, and the next call goes on with it; a saved map ends it.
void TMainFrm::LearnMapClick(QWidget *viewer)
{
    // Done before the dialog opens, so that messages still waiting from the session do not mix
    // with the learning.
    if (FOutput)
        session_.DropWaiting(*FOutput);
    progressEnded({});
    if (!learning_)
        learning_ = std::make_unique<LearnSession>(devices_.service());
    bool saved = false;
    {
        // The dialog holds a reference to the learning session, so this block makes sure it is
        // gone before the session is reset below.
        TLearnMapFrm frm(*learning_, *dialogs_, viewer);
        KeepPlace(frm, *store_);
        connect(&frm, &TLearnMapFrm::saveRequested, this, [&] {
            runOver(&frm, [&] {
                // When nothing was saved the dialog stays open for another try; accept ends exec.
                if (SaveLearnedMap(*learning_, &frm)) {
                    saved = true;
                    frm.accept();
                }
            });
        });
        frm.exec();
    }
    if (saved)
        learning_.reset();
}

void TMainFrm::btnAboutClick()
{
    TAboutFrm frm(this);
    frm.exec();
}

} // namespace tessivar
