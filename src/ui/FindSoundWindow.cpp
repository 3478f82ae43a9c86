/*
 * Lets the user choose a target sound, the parameters to vary and a budget, and has the listening
 * session search for patches near the target. StartClick gathers these from the controls and hands
 * them over; news comes back through searchMoved, and showProgress adds it to the chart. The
 * search itself lives in the session; the window keeps count of how much of its curves is drawn.
 * Start, Go On, Hear Best and Keep Best Five go through run, which passes errors on and refreshes
 * the buttons. A change of map must come in through MapChanged.
 */
#include "FindSoundWindow.h"

#include "DistancePlot.h"
#include "ErrorBox.h"
#include "Named.h"
#include "UiText.h"
#include "core/Error.h"
#include "listen/Recording.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>
#include <random>
#include <set>

namespace tessivar {

// kept may be null: the list of kept patches then stays empty, its radio button is disabled, and
// KeepBestClick says no more than that the best was sent.
TFindSoundFrm::TFindSoundFrm(PatchSession &session, KeptPatches *kept, TListening &listening,
                             IInstrument &instrument, QWidget *parent)
    : QDialog(parent), session_(session), kept_(kept), listening_(listening),
      instrument_(instrument)
{
    setWindowTitle(QStringLiteral("Find a Sound"));
    auto *grid = new QGridLayout(this);

    rbFile = named(new QRadioButton(QStringLiteral("Sound file:"), this), "rbFile");
    edFile = named(new QLineEdit(this), "edFile");
    btnChoose = named(new QPushButton(QStringLiteral("Choose..."), this), "btnChoose");
    edStart = named(new QDoubleSpinBox(this), "edStart");
    edStart->setRange(0, 3600);
    edStart->setSuffix(QStringLiteral(" s"));
    edStart->setDecimals(2);
    edLength = named(new QDoubleSpinBox(this), "edLength");
    edLength->setRange(0.1, 10);
    edLength->setValue(1.0);
    edLength->setSuffix(QStringLiteral(" s"));
    edLength->setDecimals(2);
    rbKept = named(new QRadioButton(QStringLiteral("Kept patch:"), this), "rbKept");
    cbKept = named(new QComboBox(this), "cbKept");
    // The two radio buttons share a parent, so checking one unchecks the other.
    rbFile->setChecked(true);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btnChoose);
    fileRow->addWidget(new QLabel(QStringLiteral("from"), this));
    fileRow->addWidget(edStart);
    fileRow->addWidget(new QLabel(QStringLiteral("for"), this));
    fileRow->addWidget(edLength);
    grid->addWidget(rbFile, 0, 0);
    grid->addLayout(fileRow, 0, 1);
    grid->addWidget(rbKept, 1, 0);
    grid->addWidget(cbKept, 1, 1);

    cbSection = named(new QComboBox(this), "cbSection");
    lwParameters = named(new QListWidget(this), "lwParameters");
    lwParameters->setMaximumHeight(120);
    grid->addWidget(new QLabel(QStringLiteral("Parameters:"), this), 2, 0, Qt::AlignTop);
    auto *parameters = new QVBoxLayout;
    parameters->addWidget(cbSection);
    parameters->addWidget(lwParameters);
    grid->addLayout(parameters, 2, 1);

    edBudget = named(new QSpinBox(this), "edBudget");
    // The range has to come before the value: a spin box starts out with 0 to 99 and would cut a
    // stored budget of 300 down to 99.
    edBudget->setRange(1, 10000);
    edBudget->setValue(listening_.session().settings().searchBudget);
    edBudget->setSuffix(QStringLiteral(" auditions"));
    chkCompare = named(new QCheckBox(QStringLiteral("Compare with as many random patches"), this),
                       "chkCompare");
    chkCompare->setChecked(listening_.session().settings().searchCompare);
    // Kept with the listening settings, for the next time the window opens.
    connect(edBudget, &QSpinBox::valueChanged, this,
            [this](int budget) { listening_.session().settings().searchBudget = budget; });
    connect(chkCompare, &QCheckBox::toggled, this,
            [this](bool compare) { listening_.session().settings().searchCompare = compare; });
    auto *budgetRow = new QHBoxLayout;
    budgetRow->addWidget(edBudget);
    budgetRow->addWidget(chkCompare);
    budgetRow->addStretch();
    auto *budgetLabel = new QLabel(QStringLiteral("&Budget:"), this);
    budgetLabel->setBuddy(edBudget);
    grid->addWidget(budgetLabel, 3, 0);
    grid->addLayout(budgetRow, 3, 1);

    btnStart = named(new QPushButton(QStringLiteral("&Start"), this), "btnStart");
    btnGoOn = named(new QPushButton(QStringLiteral("Go On"), this), "btnGoOn");
    btnStop = named(new QPushButton(QStringLiteral("Stop"), this), "btnStop");
    btnHearBest = named(new QPushButton(QStringLiteral("Hear Best"), this), "btnHearBest");
    btnKeepBest = named(new QPushButton(QStringLiteral("Keep Best Five"), this), "btnKeepBest");
    auto *close = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {btnStart, btnGoOn, btnStop, btnHearBest, btnKeepBest})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);
    grid->addLayout(buttons, 4, 0, 1, 2);

    chart =
        named(new TDistancePlot(QStringLiteral("Auditions"), QStringLiteral("Best distance"), this),
              "chart");
    // showProgress appends to the chart by these two indexes.
    seriesSearch = chart->AddSeries(QStringLiteral("Search"), QColor(0x20, 0x9f, 0xdf));
    seriesRandom = chart->AddSeries(QStringLiteral("Random patches"), QColor(0x99, 0xca, 0x53));
    grid->addWidget(chart, 5, 0, 1, 2);
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setWordWrap(true);
    grid->addWidget(lblStatus, 6, 0, 1, 2);
    // The target's note, found in the file when it is chosen, as the auditions play it.
    edNote = named(new QSpinBox(this), "edNote");
    edNote->setRange(0, 127);
    // The note and hold from the settings are starting values: FindTargetNote replaces them with
    // what it finds, and StartClick uses what the fields then hold.
    edNote->setValue(listening_.session().settings().audition.note);
    edHeld = named(new QDoubleSpinBox(this), "edHeld");
    edHeld->setRange(0.05, ListeningSession::kLongestAudition);
    edHeld->setDecimals(2);
    edHeld->setSuffix(QStringLiteral(" s"));
    edHeld->setValue(listening_.session().settings().audition.noteSeconds);
    lblFound = named(new QLabel(this), "lblFound");
    // Error messages are put in this label unchanged, so their characters must not be read as
    // markup.
    lblFound->setTextFormat(Qt::PlainText);
    lblFound->setWordWrap(true);
    auto *noteRow = new QHBoxLayout;
    noteRow->addWidget(edNote);
    noteRow->addWidget(new QLabel(QStringLiteral("held"), this));
    noteRow->addWidget(edHeld);
    noteRow->addWidget(lblFound, 1);
    auto *noteLabel = new QLabel(QStringLiteral("&Note:"), this);
    noteLabel->setBuddy(edNote);
    grid->addWidget(noteLabel, 7, 0);
    grid->addLayout(noteRow, 7, 1);
    edNote->setToolTip(QStringLiteral(
        "The note the auditions play for a sound file's target: the one found in it, or another"));
    edHeld->setToolTip(QStringLiteral(
        "How long the auditions hold their note: as long as the target's note was held"));
    // Spare width goes to the fields and spare height to the chart.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    edFile->setToolTip(QStringLiteral("A recording of one note (WAV, FLAC or another kind of "
                                      "sound file); the part from the start for the length"));
    rbKept->setToolTip(QStringLiteral("A kept patch, heard once as the target"));
    lwParameters->setToolTip(QStringLiteral(
        "The unlocked parameters the search may change; it leaves the others as they are"));
    edBudget->setToolTip(QStringLiteral("How many candidates Start and Go On play"));
    chkCompare->setToolTip(QStringLiteral(
        "Plays a purely random patch after each candidate, to show what the search gains"));
    btnHearBest->setToolTip(QStringLiteral("Sends the best so far and plays it"));
    btnKeepBest->setToolTip(QStringLiteral(
        "Keeps the best five as patches named after the target, and sends the best"));

    connect(&listening_, &TListening::searchMoved, this, &TFindSoundFrm::searchMoved);
    // Failures of other jobs are passed over here. After a failed search, the points heard so far
    // are still drawn and the buttons follow the new state.
    connect(&listening_, &TListening::failed, this, [this](ListeningSession::Heard::Job job) {
        if (job == ListeningSession::Heard::Job::Search) {
            showProgress();
            updateControls();
        }
    });
    connect(btnChoose, &QPushButton::clicked, this, &TFindSoundFrm::chooseFileAsked);
    // A path typed by hand is looked into as one chosen is.
    connect(edFile, &QLineEdit::editingFinished, this, [this] {
        if (!edFile->text().isEmpty() && edFile->text() != lookedInto_)
            FindTargetNote();
    });
    connect(cbSection, &QComboBox::currentIndexChanged, this, [this] { showSection(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { run([this] { StartClick(); }); });
    connect(btnGoOn, &QPushButton::clicked, this, [this] { run([this] { GoOnClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(btnHearBest, &QPushButton::clicked, this, [this] { run([this] { HearBestClick(); }); });
    connect(btnKeepBest, &QPushButton::clicked, this, [this] { run([this] { KeepBestClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Has to follow the creation of the lists it fills. updateControls then sets what is enabled
    // from the state of the session.
    Reload();
    updateControls();
    edFile->setFocus(); // the target comes first
}

TFindSoundFrm::~TFindSoundFrm() = default;

void TFindSoundFrm::Reload()
{
    if (IsSearching())
        return; // the list and the kept patches stay as the search has them
    // A kept patch is recognized by its path, since two entries could show the same text. A path
    // that is gone gives -1 from findData, and max turns that into the first entry.
    const QByteArray keptBefore = cbKept->currentData().toByteArray();
    cbKept->clear();
    if (kept_ != nullptr)
        for (const KeptPatch &patch : kept_->List())
            cbKept->addItem(
                QStringLiteral("%1 (%2)").arg(ToUiText(patch.name), ToUiText(patch.map)),
                QByteArray::fromStdString(patch.path));
    cbKept->setCurrentIndex(std::max(0, cbKept->findData(keptBefore)));
    rbKept->setEnabled(cbKept->count() > 0);

    // What the user unchecked and the section chosen stay so, where the map still has them.
    // Names are kept as the map's own bytes: a name that is not UTF-8 must come back as it is.
    std::set<std::string> unchecked;
    for (int i = 0; i < lwParameters->count(); ++i)
        if (lwParameters->item(i)->checkState() == Qt::Unchecked)
            unchecked.insert(lwParameters->item(i)->data(Qt::UserRole).toByteArray().toStdString());
    // Row 0, "All sections", is remembered as an empty text, which selects row 0 again below.
    const QString sectionBefore =
        cbSection->currentIndex() > 0 ? cbSection->currentText() : QString();
    const ParameterList &list = instrument_.List();
    // Clearing and filling the box changes its current index, which would run showSection on a
    // half-built list. It is called once at the end instead.
    cbSection->blockSignals(true);
    cbSection->clear();
    cbSection->addItem(QStringLiteral("All sections"));
    for (const std::string &section : SectionsOf(list))
        cbSection->addItem(ToUiText(section));
    lwParameters->clear();
    for (const auto &[name, parameter] : list) {
        // Commands, parameters without values and locked ones get no row. What has no row is left
        // alone by the search, as leftAlone looks for names among the rows.
        if (parameter->Role == ParameterRole::Command || parameter->ValueCount() == 0 ||
            session_.locks().IsLocked(name))
            continue;
        auto *item = new QListWidgetItem(ToUiText(name), lwParameters);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(unchecked.count(name) != 0 ? Qt::Unchecked : Qt::Checked);
        // The first role holds the name's raw bytes, which leftAlone and the next Reload read
        // back; the role after it holds the section as showSection compares it.
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        item->setData(Qt::UserRole + 1, ToUiText(std::string(SectionOf(name))));
    }
    cbSection->setCurrentIndex(
        sectionBefore.isEmpty() ? 0 : std::max(0, cbSection->findText(sectionBefore)));
    cbSection->blockSignals(false);
    showSection();
}

// Rows are hidden rather than removed, so their check marks survive a change of section. Hiding
// also narrows the search: leftAlone passes over hidden rows, whether checked or not.
void TFindSoundFrm::showSection()
{
    const QString section = cbSection->currentIndex() > 0 ? cbSection->currentText() : QString();
    for (int i = 0; i < lwParameters->count(); ++i) {
        QListWidgetItem *item = lwParameters->item(i);
        item->setHidden(!section.isEmpty() &&
                        QString::compare(item->data(Qt::UserRole + 1).toString(), section,
                                         Qt::CaseInsensitive) != 0);
    }
}

// Turns the rows into a test that is true for parameters the search must not touch. With 40 rows,
// 12 of them shown and 2 of those unchecked, it is false for 10 names at most.
LockedTest TFindSoundFrm::leftAlone() const
{
    std::set<std::string> searched;
    for (int i = 0; i < lwParameters->count(); ++i) {
        const QListWidgetItem *item = lwParameters->item(i);
        if (!item->isHidden() && item->checkState() == Qt::Checked)
            searched.insert(item->data(Qt::UserRole).toByteArray().toStdString());
    }
    // The names are copied in, so later changes to the list do not reach a running search. The
    // locks are asked at each call, so a parameter locked meanwhile counts as left alone from then
    // on. The test uses this window and must not be called after it is gone.
    return [this, searched](const std::string &name) {
        return searched.count(name) == 0 || session_.locks().IsLocked(name);
    };
}

QString TFindSoundFrm::targetName() const
{
    // Cuts the entry before its first " (", where Reload puts the map's name: "Warm Pad (Synth)"
    // gives "Warm Pad".
    if (rbKept->isChecked())
        return cbKept->currentText().section(QStringLiteral(" ("), 0, 0);
    // Just the last suffix goes: "bell.take2.wav" gives "bell.take2".
    return QFileInfo(edFile->text()).completeBaseName();
}

void TFindSoundFrm::SetTargetFile(const std::string &path)
{
    edFile->setText(ToUiText(path));
    rbFile->setChecked(true);
    // setText does not send editingFinished, so the note has to be looked for from here.
    FindTargetNote();
}

void TFindSoundFrm::FindTargetNote()
{
    // Noted before the attempt, so a path that failed is not tried again when the field next loses
    // focus.
    lookedInto_ = edFile->text();
    TargetNote found;
    try {
        // The whole file up to the longest audition past its note's start.
        const std::string path = QFile::encodeName(edFile->text()).toStdString();
        found = ListeningSession::NoteOfFile(path, 0, kLongestRecording);
    } catch (const std::exception &e) {
        // The start, length, note and hold keep their values; just the label tells what went
        // wrong.
        lblFound->setText(QString::fromStdString(e.what()));
        return;
    }
    edStart->setValue(found.onsetSeconds);
    // Both times are cut to the longest audition; the label still gives the times found.
    edLength->setValue(std::min(found.soundSeconds, ListeningSession::kLongestAudition));
    edHeld->setValue(std::min(found.heldSeconds, ListeningSession::kLongestAudition));
    const QString timing = QStringLiteral("held %1 s, sounding %2 s from %3 s")
                               .arg(found.heldSeconds, 0, 'f', 2)
                               .arg(found.soundSeconds, 0, 'f', 2)
                               .arg(found.onsetSeconds, 0, 'f', 2);
    QString said;
    // Without a steady pitch, edNote keeps what it had, and the message names that note. The times
    // found are filled in either way.
    if (found.note) {
        edNote->setValue(*found.note);
        said = QStringLiteral("Found %1 (%2 Hz), %3")
                   .arg(QString::fromStdString(NoteName(*found.note)))
                   .arg(*found.pitchHz, 0, 'f', 1)
                   .arg(timing);
    } else {
        said = QStringLiteral("Found no steady pitch (noise, a chord or a drum?), %1: the "
                              "auditions play note %2, as set")
                   .arg(timing)
                   .arg(edNote->value());
    }
    // The one arg call fills both places marked %1.
    if (found.soundSeconds > ListeningSession::kLongestAudition)
        said += QStringLiteral("; it sounds longer than an audition listens (%1 s), so the "
                               "first %1 s are compared")
                    .arg(ListeningSession::kLongestAudition);
    lblFound->setText(said);
}

// The controls are refreshed after a failure too, since a command may have got part of the way:
// StartClick stops the session before it reads the target, which can raise.
void TFindSoundFrm::run(const std::function<void()> &command)
{
    if (const auto why = FailureOf(command))
        emit failed(*why);
    updateControls();
}

void TFindSoundFrm::StartClick()
{
    // Whatever the session is doing is stopped before the new target is read.
    Stop();
    SearchPass::Target target;
    if (rbKept->isChecked()) {
        if (cbKept->currentIndex() < 0)
            throw Error("Choose a kept patch as the target");
        target = ListeningSession::TargetFromKept(cbKept->currentData().toByteArray().toStdString(),
                                                  instrument_.List());
    } else {
        if (edFile->text().isEmpty())
            throw Error("Choose a sound file as the target, or a kept patch");
        target = ListeningSession::TargetFromFile(QFile::encodeName(edFile->text()).toStdString(),
                                                  edStart->value(), edLength->value());
        // The field's range of 0 to 127 fits the byte. The note and hold fields apply to a file
        // target; a kept patch goes with what TargetFromKept gives.
        target.note = static_cast<std::uint8_t>(edNote->value());
        target.heldSeconds = edHeld->value();
    }
    listening_.session().StartSearch(std::move(target), leftAlone(), edBudget->value(),
                                     chkCompare->isChecked(), targetName().toStdString());
    // Not reached when StartSearch raises, so the chart keeps the earlier curves if the new search
    // could not begin.
    forget();
    updateControls();
}

void TFindSoundFrm::GoOnClick()
{
    // With no search to continue, this is the same as Start.
    if (!search())
        return StartClick();
    listening_.session().GoOn(edBudget->value());
    updateControls();
}

void TFindSoundFrm::HearBestClick()
{
    listening_.session().HearBest();
    updateControls();
}

void TFindSoundFrm::Stop()
{
    listening_.session().Stop();
    updateControls();
}

void TFindSoundFrm::ShowSearching()
{
    updateControls();
}

// The search goes first, because Reload returns at once while one is running. The chart and the
// status line are emptied as well, as they described a search on the earlier map.
void TFindSoundFrm::MapChanged()
{
    listening_.session().ForgetSearch();
    forget();
    Reload();
    updateControls();
    lblStatus->clear();
}

void TFindSoundFrm::forget()
{
    // The curves and the counts must be reset together: with shown_ left at 40, the first 40
    // points of the next search would be missing from the chart.
    chart->Clear();
    shown_ = shownRandom_ = 0;
}

// Until the search has ended, just the chart and the status line change. At the end the buttons
// are set anew and, if reached is true, the best are kept without a click.
void TFindSoundFrm::searchMoved(bool ended, bool reached)
{
    showProgress();
    if (!ended)
        return;
    updateControls();
    // Goes through run, so an error while keeping is reported just as it is when the button was
    // pressed.
    if (reached)
        run([this] { KeepBestClick(); });
}

void TFindSoundFrm::KeepBestClick()
{
    const ListeningSession::KeptBest kept = listening_.session().KeepBest(kept_);
    const QString note = kept_ != nullptr
                             ? QStringLiteral(" Kept the best %1 as \"%2 ...\"; the best was sent.")
                                   .arg(kept.kept)
                                   .arg(ToUiText(kept.stem))
                             : QStringLiteral(" The best was sent.");
    // Built afresh from Status, so keeping twice does not add the note twice.
    lblStatus->setText(Status() + note);
    updateControls();
    emit changed();
}

QString TFindSoundFrm::Status() const
{
    const SoundSearch *found = search();
    // Without a point on the curve there is no distance to give. The text then says that the
    // target is being heard, or is empty when no search is running.
    if (!found || found->curve().empty())
        return IsSearching() ? QStringLiteral("Listening to the target...") : QString();
    const int skipped = listening_.session().SearchSkipped();
    // The last point of a curve stands for the best distance so far.
    const double best = found->curve().back();
    QString text = QStringLiteral("Best distance %1 after %2 auditions.")
                       .arg(best, 0, 'f', 2)
                       .arg(found->searched());
    const auto &random = found->randomCurve();
    if (!random.empty()) {
        const double randomBest = random.back();
        text += QStringLiteral(" The best of the %1 purely random patches heard: %2")
                    .arg(random.size())
                    .arg(randomBest, 0, 'f', 2);
        // A random best of 3.00 against 1.50 gives "2.0 times as far". A best of 0 cannot be
        // divided by, so it has a sentence of its own.
        if (best > 0)
            text += QStringLiteral(" (%1 times as far).").arg(randomBest / best, 0, 'f', 1);
        else
            text += QStringLiteral(" (the search found the target's own sound).");
    }
    // The word endings are filled in with the number: 1 gives "1 candidate was left out", 3 gives
    // "3 candidates were left out".
    if (skipped > 0)
        text += QStringLiteral(" %1 candidate%2 left out: audio was lost each time %3 played.")
                    .arg(skipped)
                    .arg(skipped == 1 ? " was" : "s were", skipped == 1 ? "it" : "they");
    return text;
}

void TFindSoundFrm::showProgress()
{
    if (const SoundSearch *found = search()) {
        const auto &curve = found->curve();
        const auto &random = found->randomCurve();
        // Adds just the points that are new since the last call: with shown_ at 3 and 5 points on
        // the curve, it draws those for auditions 4 and 5. The x value counts from 1.
        for (; shown_ < curve.size(); ++shown_)
            chart->Append(seriesSearch, double(shown_ + 1), curve[shown_]);
        for (; shownRandom_ < random.size(); ++shownRandom_)
            chart->Append(seriesRandom, double(shownRandom_ + 1), random[shownRandom_]);
    }
    lblStatus->setText(Status());
}

void TFindSoundFrm::updateControls()
{
    const bool searching = IsSearching();
    // Once there is a best, it can be heard even while the search goes on; keeping has to wait
    // until the search has stopped.
    const bool heard = search() != nullptr && !search()->best().empty();
    btnStart->setEnabled(!searching);
    btnGoOn->setEnabled(!searching && search() != nullptr);
    btnStop->setEnabled(searching);
    btnHearBest->setEnabled(heard);
    btnKeepBest->setEnabled(!searching && heard);
    // The budget, note and hold stay open during a search. The window hands the budget over at
    // Start or Go On and the other two at Start, so a change counts from the next press.
    for (QWidget *w : std::initializer_list<QWidget *>{rbFile, edFile, btnChoose, edStart, edLength,
                                                       cbKept, cbSection, lwParameters, chkCompare})
        w->setEnabled(!searching);
    // Set apart from the loop above, which would enable it even with no kept patch to choose.
    rbKept->setEnabled(!searching && cbKept->count() > 0);
}

} // namespace tessivar
