/*
 * Runs a dialog over a LearnSession that it refers to but does not own: the session holds the rows
 * and the learning state, and the widgets only mirror them. Buttons, shortcuts, cell edits and the
 * poll timer reach the session through command(), which reports a failure and then sets the
 * controls anew. While learning, the timer keeps polling the session, and the table is filled
 * again when a poll reports a change. Edits to a name or a lock travel the other way, from the
 * cell to the session. Saving is left to the owner, by a signal.
 */
#include "LearnMap.h"

#include "DeviceComboBox.h"
#include "ErrorBox.h"
#include "Named.h"
#include "UiText.h"
#include "core/Error.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <set>

namespace tessivar {

namespace {

// The order must match the header labels set in the constructor; kColumns comes last so that it
// equals the number of columns.
enum Column { kName, kWhere, kLowest, kHighest, kValues, kLock, kColumns };

// How often what a source sent is learned while learning.
constexpr int kPollMs = 10;

// The item belongs to the caller until it is put into a table.
QTableWidgetItem *readOnly(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// The session and the dialogs are kept as references, so both must outlive this form.
TLearnMapFrm::TLearnMapFrm(LearnSession &session, IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), session_(session), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Learn Map"));
    resize(620, 420);

    lblSource = named(new QLabel(QStringLiteral("MIDI input:"), this), "lblSource");
    cbSource = named(new TDeviceComboBox(this), "cbSource");
    cbSource->setMinimumWidth(260);
    lblChannel = named(new QLabel(QStringLiteral("Channel:"), this), "lblChannel");
    cbChannel = named(new QComboBox(this), "cbChannel");
    cbChannel->addItem(QStringLiteral("Any"));
    // "Any" holds index 0, so each channel's index equals its number; StartClick relies on this.
    for (int c = 1; c <= 16; ++c)
        cbChannel->addItem(QString::number(c));
    btnStart = named(new QPushButton(QStringLiteral("&Start"), this), "btnStart");
    btnStop = named(new QPushButton(QStringLiteral("St&op"), this), "btnStop");
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setWordWrap(true);
    tblRows = named(new QTableWidget(0, kColumns, this), "tblRows");
    tblRows->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Sends"),
                                        QStringLiteral("Lowest"), QStringLiteral("Highest"),
                                        QStringLiteral("Values"), QStringLiteral("Lock")});
    tblRows->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblRows->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    tblRows->verticalHeader()->hide();
    tblRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    btnDelete = named(new QPushButton(QStringLiteral("&Delete"), this), "btnDelete");
    btnSave = named(new QPushButton(QStringLiteral("Sa&ve..."), this), "btnSave");
    btnClose = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them, for instance while a name is being typed.
    for (QPushButton *b : {btnStart, btnStop, btnDelete, btnSave, btnClose})
        b->setAutoDefault(false);

    btnStart->setToolTip(QStringLiteral("Listens to the instrument: turn each knob through its "
                                        "whole travel, or step a switch through its positions"));
    btnDelete->setToolTip(QStringLiteral("Leaves the selected rows out of the map"));
    btnSave->setToolTip(
        QStringLiteral("Saves the rows as a map and randomizes with it from now on"));
    tblRows->setToolTip(QStringLiteral("Double-click a name (or press F2) to change it; Delete "
                                       "leaves the selected rows out; a locked parameter is left "
                                       "alone by Randomize and Mutate"));

    auto *top = new QHBoxLayout;
    top->addWidget(lblSource);
    top->addWidget(cbSource, 1);
    top->addWidget(lblChannel);
    top->addWidget(cbChannel);
    top->addWidget(btnStart);
    top->addWidget(btnStop);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnDelete);
    bottom->addStretch();
    bottom->addWidget(btnSave);
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblStatus);
    layout->addWidget(tblRows, 1);
    layout->addLayout(bottom);

    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(kPollMs);

    connect(cbSource, &TDeviceComboBox::aboutToShowPopup, this,
            [this] { command([this] { RefreshSources(); }); });
    connect(btnStart, &QPushButton::clicked, this, [this] { command([this] { StartClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { command([this] { StopClick(); }); });
    // Going through command() means that each tick also refreshes the controls, so they follow
    // when a poll ends the learning.
    connect(pollTimer_, &QTimer::timeout, this, [this] { command([this] { PollSource(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { command([this] { DeleteClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, &TLearnMapFrm::saveRequested);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // In the table, Delete deletes the selected rows and F2 renames the current row from any
    // of its cells.
    const auto tableKey = [this](const QKeySequence &keys, auto run) {
        auto *action = new QAction(tblRows);
        action->setShortcut(keys);
        // The keys work only while the table or a child of it has the focus, so Delete pressed in
        // another control removes no row.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tblRows->addAction(action);
        connect(action, &QAction::triggered, this, [this, run] { command(run); });
    };
    tableKey(QKeySequence(Qt::Key_Delete), [this] { DeleteClick(); });
    tableKey(QKeySequence(Qt::Key_F2), [this] {
        // With no current row, currentRow() is -1 and item() gives null, so F2 then does nothing.
        if (QTableWidgetItem *name = tblRows->item(tblRows->currentRow(), kName)) {
            tblRows->setCurrentItem(name);
            tblRows->editItem(name);
        }
    });
    // cellChanged also fires when code fills the table; rowEdited tells the two apart by showing_.
    connect(tblRows, &QTableWidget::cellChanged, this,
            [this](int row, int column) { command([&] { rowEdited(row, column); }); });

    // A failure to list the inputs is shown to the user here instead of escaping from the
    // constructor.
    command([this] { RefreshSources(); });
    ShowRows();
    updateControls();
}

TLearnMapFrm::~TLearnMapFrm() = default;

// Runs one user action or timer tick. The controls are updated after success and failure alike,
// because an action may have changed the session before it threw.
void TLearnMapFrm::command(const std::function<void()> &run)
{
    if (const auto why = FailureOf(run))
        dialogs_.ShowError(this, *why);
    updateControls();
}

void TLearnMapFrm::RefreshSources()
{
    // The name is kept because clear() drops the selection. An input that is gone gives -1 from
    // findText, which max turns into the first entry; an empty list stays at index -1, which
    // StartClick refuses.
    const QString selected = cbSource->currentText();
    cbSource->clear();
    // Entries must stay in the order of ListSources, since StartClick passes the position in the
    // list to the session as the source's number.
    for (const std::string &name : session_.ListSources())
        cbSource->addItem(ToUiText(name));
    cbSource->setCurrentIndex(std::max(0, cbSource->findText(selected)));
}

void TLearnMapFrm::StartClick()
{
    if (cbSource->currentIndex() < 0)
        throw Error("There is no MIDI input to learn from. Connect the instrument's MIDI output, "
                    "then choose it from the list.");
    // Index 0 means any channel and is passed as no value; the others become zero-based, so "10"
    // at index 10 is passed as 9.
    const int channel = cbChannel->currentIndex();
    session_.Start(unsigned(cbSource->currentIndex()),
                   channel == 0 ? std::nullopt : std::optional<int>(channel - 1));
    // Reached only if Start did not throw, so a source that failed to open is not polled.
    pollTimer_->start();
}

void TLearnMapFrm::StopClick()
{
    PollSource(); // what arrived before the click counts
    pollTimer_->stop();
    session_.Stop();
}

void TLearnMapFrm::PollSource()
{
    // What arrived before a failure is learned too: the rows are shown, and the timer stops
    // with the session, before the error is.
    struct AfterPoll
    {
        // Its destructor runs on a normal return and while an exception leaves PollSource. Code
        // added there must not throw, as that would end the program.
        TLearnMapFrm *frm;
        // Stays true when Poll throws, because the assignment below is then never reached; that is
        // how the rows get shown after a failure.
        bool changed = true;
        ~AfterPoll()
        {
            if (changed)
                frm->ShowRows();
            if (!frm->session_.IsLearning())
                frm->pollTimer_->stop();
        }
    } after{this};
    after.changed = session_.Poll();
}

void TLearnMapFrm::DeleteClick()
{
    // A set gives each row once and in ascending order, which the deletion below depends on.
    std::set<int> rows;
    for (const QModelIndex &index : tblRows->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        return;
    // A deleted control is not learned again: the user says so first.
    const QString question =
        rows.size() == 1
            ? QStringLiteral("Delete the learned row \"%1\"? Its control is not learned again.")
                  .arg(ToUiText(session_.Rows()[std::size_t(*rows.begin())].name))
            : QStringLiteral("Delete %1 learned rows? Their controls are not learned again.")
                  .arg(rows.size());
    if (!dialogs_.Confirm(this, question))
        return;
    // Deletes from the highest index down, since a removal shifts the rows after it. With rows 1
    // and 3 chosen, 3 goes first and 1 still names the same row.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        session_.Delete(std::size_t(*row));
    ShowRows();
}

// Makes the table match the session, whose row r is table row r. showing_ is held meanwhile so
// that the cellChanged signals raised here are not taken for edits, and the guard clears it on any
// way out.
void TLearnMapFrm::ShowRows()
{
    showing_ = true;
    const auto done = qScopeGuard([this] { showing_ = false; });
    const auto &rows = session_.Rows();
    tblRows->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const LearnSession::Row &row = rows[std::size_t(r)];
        const LearnedControl &c = row.control;
        // Replaces a cell only if its text or check state differs, so a poll that changed one
        // control leaves the other cells alone. setItem takes ownership of the new item and
        // deletes the old one; an item that is not needed is deleted here.
        const auto set = [&](int column, QTableWidgetItem *item) {
            QTableWidgetItem *old = tblRows->item(r, column);
            if (old == nullptr || old->text() != item->text() ||
                old->checkState() != item->checkState())
                tblRows->setItem(r, column, item);
            else
                delete item;
        };
        set(kName, new QTableWidgetItem(ToUiText(row.name)));
        set(kWhere, readOnly(ToUiText(c.target.Text())));
        set(kLowest, readOnly(QString::number(c.low())));
        set(kHighest, readOnly(QString::number(c.high())));
        set(kValues, readOnly(QString::number(c.values.size())));
        // The text is empty in each row, so for this column it is the check state that tells set()
        // whether something changed. The text cannot be edited, but the box can be clicked.
        auto *lock = readOnly(QString());
        lock->setFlags(lock->flags() | Qt::ItemIsUserCheckable);
        lock->setCheckState(row.locked ? Qt::Checked : Qt::Unchecked);
        set(kLock, lock);
    }
}

// Takes a user's edit to the session. Signals raised by ShowRows and rows the session does not
// have are ignored, and only the name and lock columns carry anything back.
void TLearnMapFrm::rowEdited(int row, int column)
{
    if (showing_ || row < 0 || std::size_t(row) >= session_.Rows().size())
        return;
    const QTableWidgetItem *item = tblRows->item(row, column);
    if (column == kName)
        session_.Rename(std::size_t(row), item->text().toLocal8Bit().toStdString());
    else if (column == kLock)
        session_.SetLocked(std::size_t(row), item->checkState() == Qt::Checked);
}

// Derives everything from the session and keeps no state of its own, so it can be called at any
// time. Source and channel are locked while learning because StartClick reads them only once; Save
// and Delete depend on there being rows, not on learning having ended.
void TLearnMapFrm::updateControls()
{
    const bool learning = session_.IsLearning();
    btnStart->setEnabled(!learning);
    btnStop->setEnabled(learning);
    cbSource->setEnabled(!learning);
    cbChannel->setEnabled(!learning);
    btnSave->setEnabled(!session_.Rows().empty());
    btnDelete->setEnabled(!session_.Rows().empty());
    lblStatus->setText(
        learning ? QStringLiteral("Learning: turn each knob through its whole travel and step "
                                  "each switch through its positions. Nothing is sent meanwhile.")
        : session_.Rows().empty()
            ? QStringLiteral("Choose the instrument's MIDI output, then press Start.")
            : QStringLiteral("Name the rows, lock or delete those to leave alone, then save."));
}

// Close, Escape and the window's close button all end here, so learning does not go on behind a
// hidden dialog. Unlike StopClick, it does no last poll: what arrived since the last tick is not
// learned.
void TLearnMapFrm::done(int result)
{
    pollTimer_->stop();
    session_.Stop();
    QDialog::done(result);
}

} // namespace tessivar
