/*
 * Shows a parameter map in a dialog, either as a stack of panels or as a table, with a filter and
 * locks common to both. The index of a parameter in the list ties everything together: names_, the
 * model's rows and, once built, FFrames all follow it. The model is filled at once and holds the
 * locks; the panels are built from it when they are first needed. A lock changed in either view
 * passes through lockedIn, which copies it to the other view and emits lockChanged.
 */
#include "ShowFile.h"

#include "ParameterTable.h"
#include "PlacedLabel.h"
#include "UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

namespace tessivar {

namespace {

// The filter's strip below the buttons.
constexpr int kFilterHeight = 33;

QString lockTip(bool command)
{
    return command ? QStringLiteral("A command (such as save, erase or start) is never sent by "
                                    "a patch")
                   : QStringLiteral("Randomize and Mutate neither change nor send a locked "
                                    "parameter: the synthesizer keeps its value");
}

} // namespace

TParameterFrame::TParameterFrame(QWidget *parent) : QFrame(parent)
{
    // Of the 107 pixels the top strip takes 46 and the bottom strip 5, which leaves 56 for the
    // memo.
    setFixedHeight(107);
    resize(562, 107);

    Panel1 = new QWidget(this);
    lblParamName = PlacedLabel(Panel1, "Parameter Name:", 6, 8);
    lblParamType = PlacedLabel(Panel1, "Parameter Type:", 246, 8);
    lblPossiblevalues = PlacedLabel(Panel1, "Possible Values:", 6, 28);
    lblParamKind = PlacedLabel(Panel1, "", 246, 28);
    // Starts on the same spot as lblParamKind; fitTexts moves it to the right of that label once
    // the texts are known.
    lblParamRole = PlacedLabel(Panel1, "", 246, 28);
    chkLock = new QCheckBox(QStringLiteral("Lock"), Panel1);
    chkLock->move(430, 5);
    chkLock->setToolTip(lockTip(false));
    // Passes on the user's clicks; SetLocked blocks the check box's signals, so a lock set by the
    // program does not come out here.
    connect(chkLock, &QCheckBox::toggled, this, &TParameterFrame::lockChanged);

    Panel2 = new QWidget(this);
    Panel3 = new QWidget(this);
    Panel4 = new QWidget(this);
    Bevel1 = new QFrame(Panel4);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    // Keeps the Tab key from stopping at the memo of each panel on its way through a long map.
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->viewport()->setAutoFillBackground(false);
    Memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));

    // Top strip, side margins and a bottom strip with its separator; the memo takes the rest.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    Panel1->setFixedHeight(46);
    Panel2->setFixedWidth(6);
    Panel3->setFixedWidth(6);
    Panel4->setFixedHeight(5);
    auto *bottom = new QVBoxLayout(Panel4);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch();
    Bevel1->setFixedHeight(2);
    bottom->addWidget(Bevel1);
    grid->addWidget(Panel1, 0, 0, 1, 3);
    grid->addWidget(Panel2, 1, 0);
    grid->addWidget(Memo, 1, 1);
    grid->addWidget(Panel3, 1, 2);
    grid->addWidget(Panel4, 2, 0, 1, 3);

    const std::pair<QObject *, const char *> names[] = {
        {Panel1, "Panel1"},
        {lblParamName, "lblParamName"},
        {lblParamType, "lblParamType"},
        {lblPossiblevalues, "lblPossiblevalues"},
        {lblParamKind, "lblParamKind"},
        {lblParamRole, "lblParamRole"},
        {Panel2, "Panel2"},
        {Panel3, "Panel3"},
        {Panel4, "Panel4"},
        {Bevel1, "Bevel1"},
        {Memo, "Memo"},
        {chkLock, "chkLock"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
}

// The whole name is kept, because the label may hold a shortened one and fitTexts has to start
// from the full text each time.
void TParameterFrame::SetParamName(const std::string &text)
{
    name_ = text;
    fitTexts();
}

void TParameterFrame::fitTexts()
{
    // The name ends before the type's column, the role at the frame's right margin.
    constexpr int kGap = 8;
    const auto fit = [](QLabel *label, const QString &text, int width) {
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
        label->setText(shown);
        // The whole text becomes a tooltip just when it was cut; an empty tooltip shows nothing.
        label->setToolTip(shown == text ? QString() : text);
        label->adjustSize();
    };
    // The room for the name is 246 - 6 - 8 = 232 pixels, whatever the frame's width.
    fit(lblParamName, QStringLiteral("Parameter Name: ") + ToUiText(name_),
        lblParamType->x() - lblParamName->x() - kGap);
    // The role follows the kind's current width, so that label must have been adjusted before.
    // With a kind 100 wide in a frame 562 wide, the role starts at 246 + 100 + 16 = 362 and gets
    // 562 - 362 - 8 = 192. A frame too narrow gives 0, not a negative width.
    lblParamRole->move(lblParamKind->x() + lblParamKind->width() + 2 * kGap, lblParamKind->y());
    fit(lblParamRole, roleText_, std::max(0, width() - lblParamRole->x() - kGap));
}

void TParameterFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitTexts();
}

// kind is an index into ParameterTypeNames, as ParameterTypeIndex gives it in buildPanels.
void TParameterFrame::SetParamType(int kind)
{
    lblParamType->setText(QStringLiteral("Parameter Type: ") +
                          QString::fromLatin1(ParameterTypeNames.at(std::size_t(kind))));
    lblParamType->adjustSize();
}

void TParameterFrame::SetValues(const ValueSet &values)
{
    Memo->setPlainText(QString::fromStdString(ValuesText(values)));
}

// Call this after SetValues: for a wide parameter it replaces the memo's text, and the other order
// would undo that.
void TParameterFrame::SetParameter(const TParameterObject &parameter)
{
    lblParamKind->setText(QString::fromStdString(parameter.Target.Text()));
    lblParamKind->adjustSize();
    // The new kind text changes where the role label starts and how much room it has.
    fitTexts();
    if (parameter.IsWide())
        Memo->setPlainText(QString::fromStdString(PossibleValuesText(parameter)));
}

// For a Command this overrides an earlier SetLocked(false), so it is called after SetLocked. For
// other roles the lock stays as it was and the box is enabled.
void TParameterFrame::SetRole(ParameterRole role, const std::string &reason,
                              const std::string &sharedWith)
{
    roleText_ = ToUiText(RoleText(role, reason, sharedWith));
    const bool command = role == ParameterRole::Command;
    if (command)
        SetLocked(true);
    chkLock->setEnabled(!command);
    chkLock->setToolTip(lockTip(command));
    fitTexts();
}

void TParameterFrame::SetLocked(bool locked)
{
    // Without the blocker, setting a lock from the program would emit lockChanged as if the user
    // had clicked, and the dialog would handle it as a new change.
    const QSignalBlocker quiet(chkLock);
    chkLock->setChecked(locked);
}

bool TParameterFrame::IsLocked() const
{
    return chkLock->isChecked();
}

bool TParameterFrame::CanLock() const
{
    // A disabled check box is how SetRole marks a Command, so no separate flag is kept.
    return chkLock->isEnabled();
}

TShowINIFileFrm::TShowINIFileFrm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tessivar Initialization File"));
    setSizeGripEnabled(true);
    // 696 x 480 outside with the usual frame, and the filter's strip below.
    resize(688, 453 + kFilterHeight);
    move(192, 107);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setWidgetResizable(true);
    content_ = new QWidget;
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(1);
    // The stretch stays last in the stack and takes the spare height; buildPanels inserts each
    // panel before it, so a few panels sit at the top instead of spreading out.
    stack_->addStretch();
    ScrollBox->setWidget(content_);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(41);
    btnOK = new QPushButton(QStringLiteral("OK"), Panel1);
    // The x of 0 does not last: FormResize centres the button.
    btnOK->setGeometry(0, 8, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnSaveAs = new QPushButton(QStringLiteral("Save As..."), Panel1);
    btnSaveAs->setGeometry(8, 8, 75, 25);
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
    // Enter away from OK.
    btnSaveAs->setAutoDefault(false);
    btnSaveAs->setToolTip(
        QStringLiteral("Writes this map as an INI file, which can be edited by hand"));
    connect(btnSaveAs, &QPushButton::clicked, this, &TShowINIFileFrm::saveAsRequested);
    btnLearnMap = new QPushButton(QStringLiteral("Learn Map..."), Panel1);
    btnLearnMap->setGeometry(91, 8, 85, 25);
    btnLearnMap->setAutoDefault(false);
    btnLearnMap->setToolTip(
        QStringLiteral("Learns a map by listening to the instrument while its knobs are turned"));
    connect(btnLearnMap, &QPushButton::clicked, this, &TShowINIFileFrm::learnMapRequested);

    lblSaved = new QLabel(Panel1);
    lblSaved->setTextFormat(Qt::PlainText);
    // Between "Learn Map..." and OK.
    chkTable = new QCheckBox(QStringLiteral("&Table view"), Panel1);
    chkTable->setGeometry(186, 12, 110, 17);
    chkTable->setToolTip(QStringLiteral(
        "One row a parameter, with its whole name, where it goes, its role and why, its "
        "values and its lock: a big map at a glance"));
    // tableViewChosen comes from the user's click alone: SetTableView blocks the check box's
    // signals, so a call from the program does not end up here.
    connect(chkTable, &QCheckBox::toggled, this, [this](bool table) {
        SetTableView(table);
        emit tableViewChosen(table);
    });

    model_ = new TParameterTableModel(this);
    filter_ = new TParameterFilter(this);
    // The view shows the filter, not the model, so its row numbers are the filter's and must be
    // mapped back before they index names_ or FFrames.
    filter_->setSourceModel(model_);
    tvParameters = new QTableView(this);
    tvParameters->setModel(filter_);
    tvParameters->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvParameters->setWordWrap(false);
    tvParameters->setTextElideMode(Qt::ElideMiddle);
    tvParameters->verticalHeader()->hide();
    tvParameters->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tvParameters->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *columns = tvParameters->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The values take the width the other columns leave; those start at a width measured in
    // average characters, so they follow the font.
    columns->setSectionResizeMode(TParameterTableModel::kValues, QHeaderView::Stretch);
    const int em = fontMetrics().averageCharWidth();
    columns->resizeSection(TParameterTableModel::kName, em * 28);
    columns->resizeSection(TParameterTableModel::kWhere, em * 16);
    columns->resizeSection(TParameterTableModel::kRole, em * 30);
    columns->resizeSection(TParameterTableModel::kLock, em * 6);
    tvParameters->hide();
    // The model reports its own row, not the filter's, so it needs no mapping.
    connect(model_, &TParameterTableModel::lockChanged, this,
            [this](int row, bool locked) { lockedIn(std::size_t(row), locked, true); });

    // Which panels show: a text their names hold, and a section.
    pnlFilter = new QWidget(this);
    pnlFilter->setFixedHeight(kFilterHeight);
    auto *filterRow = new QHBoxLayout(pnlFilter);
    filterRow->setContentsMargins(8, 0, 8, 8);
    auto *lblFilter = new QLabel(QStringLiteral("Filter:"), pnlFilter);
    edFilter = new QLineEdit(pnlFilter);
    edFilter->setClearButtonEnabled(true);
    edFilter->setToolTip(
        QStringLiteral("Shows the parameters whose names hold this text, in any letter case"));
    lblFilter->setBuddy(edFilter);
    cbSection = new QComboBox(pnlFilter);
    cbSection->setToolTip(QStringLiteral(
        "Shows one section of the map: the part of a name before \": \" (\"Filter: Cutoff\"). "
        "Sections that send on the same controllers are alternatives: right-click one to use "
        "it"));
    // Makes the right click arrive as a signal, for sectionMenu to answer.
    cbSection->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cbSection, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { sectionMenu(at); });
    btnLockShown = new QPushButton(QStringLiteral("Lock Shown"), pnlFilter);
    btnLockShown->setToolTip(QStringLiteral("Locks every parameter shown"));
    btnUnlockShown = new QPushButton(QStringLiteral("Unlock Shown"), pnlFilter);
    btnUnlockShown->setToolTip(QStringLiteral("Unlocks every parameter shown"));
    for (QPushButton *b : {btnLockShown, btnUnlockShown})
        b->setAutoDefault(false);
    filterRow->addWidget(lblFilter);
    filterRow->addWidget(edFilter, 1);
    filterRow->addWidget(cbSection, 1);
    filterRow->addWidget(btnLockShown);
    filterRow->addWidget(btnUnlockShown);
    // The box's data holds the section's own bytes, without the mark its text may carry; "All
    // sections" holds empty bytes, which filterBy takes as no restriction.
    const auto refilter = [this] {
        filterBy(edFilter->text(), cbSection->currentData().toByteArray().toStdString());
    };
    connect(edFilter, &QLineEdit::textChanged, this, refilter);
    connect(cbSection, &QComboBox::currentIndexChanged, this, refilter);
    connect(btnLockShown, &QPushButton::clicked, this, [this] { LockShown(true); });
    connect(btnUnlockShown, &QPushButton::clicked, this, [this] { LockShown(false); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panels and the table share the same place in the layout; SetTableView keeps one of them
    // hidden.
    layout->addWidget(ScrollBox);
    layout->addWidget(tvParameters);
    layout->addWidget(Panel1);
    layout->addWidget(pnlFilter);

    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
    btnLearnMap->setObjectName(QStringLiteral("btnLearnMap"));
    lblSaved->setObjectName(QStringLiteral("lblSaved"));
    chkTable->setObjectName(QStringLiteral("chkTable"));
    tvParameters->setObjectName(QStringLiteral("tvParameters"));
    pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
    edFilter->setObjectName(QStringLiteral("edFilter"));
    cbSection->setObjectName(QStringLiteral("cbSection"));
    btnLockShown->setObjectName(QStringLiteral("btnLockShown"));
    btnUnlockShown->setObjectName(QStringLiteral("btnUnlockShown"));
}

// The filter boxes keep what they show. Their contents apply again as soon as one of them changes
// or the map is shown anew.
void TShowINIFileFrm::Filter(const QString &text, const QString &section)
{
    filterBy(text, section.toStdString());
}

void TShowINIFileFrm::filterBy(const QString &text, const std::string &section)
{
    const std::string words = text.toStdString();
    const std::string wanted = LowerIniText(section);
    // The table's filter is set even while the panels are out of date, since the model already has
    // the new list and FFrames may still belong to the old one.
    filter_->Show(words, section);
    if (panelsStale_)
        return; // built, and filtered, once they show
    // The same test as TParameterFilter::filterAcceptsRow; the two must agree, or the views would
    // show different parameters for one filter.
    for (std::size_t i = 0; i < FFrames.size(); ++i)
        FFrames[i]->setVisible(NameHolds(names_[i], words) &&
                               (wanted.empty() || LowerIniText(SectionOf(names_[i])) == wanted));
}

void TShowINIFileFrm::LockShown(bool locked)
{
    if (IsTableView()) {
        // Changing locks inside the loop does not shift the rows, because the filter depends on
        // names alone.
        for (int row = 0; row < filter_->rowCount(); ++row) {
            const int at = filter_->mapToSource(filter_->index(row, 0)).row();
            // Commands and rows already in the wanted state are passed over, so lockChanged goes
            // out for real changes alone.
            if (model_->CanLock(at) && model_->IsLocked(at) != locked) {
                model_->SetLocked(at, locked);
                // SetLocked does not emit lockChanged, so the panel and the listeners are told by
                // hand.
                lockedIn(std::size_t(at), locked, true);
            }
        }
        return;
    }
    for (std::size_t i = 0; i < FFrames.size(); ++i) {
        TParameterFrame *frame = FFrames[i];
        // isHidden reflects what filterBy chose even while the dialog itself is not on screen;
        // isVisible would then be false for all panels.
        if (frame->isHidden() || !frame->CanLock() || frame->IsLocked() == locked)
            continue;
        frame->SetLocked(locked);
        lockedIn(i, locked, false);
    }
}

// fromTable says which view already has the new lock, so the other one is updated. Both setters
// are quiet, so the change does not come back and lockChanged is emitted once.
void TShowINIFileFrm::lockedIn(std::size_t i, bool locked, bool fromTable)
{
    if (fromTable) {
        // With no panels built there is nothing to update; buildPanels takes the locks from the
        // model later.
        if (i < FFrames.size())
            FFrames[i]->SetLocked(locked);
    } else {
        model_->SetLocked(int(i), locked);
    }
    emit lockChanged(names_[i], locked);
}

void TShowINIFileFrm::SetTableView(bool table)
{
    {
        const QSignalBlocker quiet(chkTable);
        chkTable->setChecked(table);
    }
    // Panels put off by ShowParameters are built before they come into view. The table needs no
    // such step, as its model is filled with each new list.
    if (!table)
        buildPanels();
    ScrollBox->setVisible(!table);
    tvParameters->setVisible(table);
}

bool TShowINIFileFrm::IsTableView() const
{
    return chkTable->isChecked();
}

void TShowINIFileFrm::ShowSaved(const QString &text)
{
    // Kept whole, since FormResize cuts it anew for each width.
    saved_ = text;
    FormResize();
}

// Fills the model first, because the panels read their locks from it, and then the section box,
// whose choice decides the final filter.
void TShowINIFileFrm::ShowParameters(const ParameterList &list,
                                     const std::function<bool(const std::string &)> &isLocked,
                                     const std::set<std::string> &sectionsInUse)
{
    // Just the address is kept, and buildPanels may use it much later, so list must stay alive and
    // unchanged until another one is shown.
    list_ = &list;
    names_.clear();
    for (const auto &[name, object] : list)
        names_.push_back(name);
    model_->Show(list, isLocked);
    // The panels are built now when they show, else once they are chosen.
    panelsStale_ = true;
    if (!IsTableView())
        buildPanels();
    // Read before the box is cleared, to choose the same section again if the new map has it.
    const QByteArray shownBefore = cbSection->currentData().toByteArray();
    std::set<std::string> chosen, inUse;
    for (const std::string &section : sectionsInUse)
        chosen.insert(LowerIniText(section));
    // Where none of a group was chosen, its first section is the one the chart's roles use.
    alternatives_.clear();
    // For a group of "Filter" and "Osc", "Osc" among the sections in use marks that one alone;
    // with neither chosen, "Filter" is marked. The comparison ignores letter case.
    for (const std::vector<std::string> &group : AlternativeSections(list)) {
        bool any = false;
        for (const std::string &section : group) {
            alternatives_.insert(LowerIniText(section));
            if (chosen.count(LowerIniText(section)) != 0) {
                inUse.insert(LowerIniText(section));
                any = true;
            }
        }
        if (!any)
            inUse.insert(LowerIniText(group.front()));
    }
    // Clearing and refilling changes the current entry, and each change would run the filter on a
    // half-filled box. The blocker lasts to the end, so filterBy is called once by hand.
    const QSignalBlocker quiet(cbSection);
    cbSection->clear();
    cbSection->addItem(QStringLiteral("All sections"), QByteArray());
    for (const std::string &section : SectionsOf(list)) {
        const std::string lower = LowerIniText(section);
        const QString mark = alternatives_.count(lower) == 0 ? QString()
                             : inUse.count(lower) != 0       ? QStringLiteral(" (in use)")
                                                             : QStringLiteral(" (alternative)");
        cbSection->addItem(ToUiText(section) + mark, QByteArray::fromStdString(section));
    }
    // findData gives -1 when the earlier section is gone, which becomes 0, "All sections".
    cbSection->setCurrentIndex(std::max(0, cbSection->findData(shownBefore)));
    // Needed even if buildPanels has just filtered, since it did so with the box's old contents.
    filterBy(edFilter->text(), cbSection->currentData().toByteArray().toStdString());
}

void TShowINIFileFrm::sectionMenu(const QPoint &at)
{
    // The menu lives until exec returns at the end of this statement, which covers the action
    // being triggered.
    SectionMenu()->exec(cbSection->mapToGlobal(at));
}

void TShowINIFileFrm::buildPanels()
{
    // Does nothing when the panels are current or no map has been shown yet, so it can be called
    // freely.
    if (!panelsStale_ || list_ == nullptr)
        return;
    panelsStale_ = false;
    while (!FFrames.empty()) {
        // Deleting a panel also takes it out of the layout and drops its connection, so an index
        // captured for the old list is not used with the new one.
        delete FFrames.back();
        FFrames.pop_back();
    }
    const ParameterList &list = *list_;
    const std::vector<std::optional<std::size_t>> earlier = EarlierSharing(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &[name, object] = list[i];
        auto *frame = new TParameterFrame(content_);
        stack_->insertWidget(stack_->count() - 1, frame); // stacked in list order, at the top
        // The order matters: SetParameter may replace the text from SetValues, and SetRole must
        // come after SetLocked so that a Command ends up locked.
        frame->SetParamName(name);
        frame->SetParamType(ParameterTypeIndex(*object));
        frame->SetValues(object->Values);
        frame->SetParameter(*object);
        frame->SetLocked(model_->IsLocked(int(i)));
        frame->SetRole(object->Role, object->RoleReason,
                       earlier[i] ? list[*earlier[i]].first : std::string());
        connect(frame, &TParameterFrame::lockChanged, this,
                [this, i](bool on) { lockedIn(i, on, false); });
        FFrames.push_back(frame);
    }
    // New panels have not been through the filter yet; this shows or hides each one.
    filterBy(edFilter->text(), cbSection->currentData().toByteArray().toStdString());
}

std::unique_ptr<QMenu> TShowINIFileFrm::SectionMenu()
{
    // Copied into the action's handler, so the request names the section the menu was opened for
    // even if the box is refilled meanwhile.
    const std::string section = cbSection->currentData().toByteArray().toStdString();
    auto menu = std::make_unique<QMenu>(this);
    QAction *use = menu->addAction(QStringLiteral("Use This Section"));
    use->setObjectName(QStringLiteral("actUseSection"));
    use->setToolTip(QStringLiteral("Unlocks the parameters this section shares controllers with "
                                   "its alternatives, and locks theirs"));
    // Offered for an alternative not yet in use. The second test reads the mark that
    // ShowParameters puts in the entry's text, so the two strings must stay the same.
    use->setEnabled(alternatives_.count(LowerIniText(section)) != 0 &&
                    !cbSection->currentText().endsWith(QStringLiteral(" (in use)")));
    connect(use, &QAction::triggered, this, [this, section] { emit useSectionRequested(section); });
    return menu;
}

void TShowINIFileFrm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Centres OK and gives the saved text what is left to its right. With Panel1 688 wide, OK sits at
// 344 - 37 = 307 and the label starts at 390 with 688 - 390 - 8 = 290 pixels.
void TShowINIFileFrm::FormResize()
{
    btnOK->move(Panel1->width() / 2 - btnOK->width() / 2, btnOK->y());
    constexpr int kGap = 8;
    // right() is the last column inside the button, hence the 1 added before the gap.
    const int left = btnOK->geometry().right() + 1 + kGap;
    const int width = std::max(0, Panel1->width() - left - kGap);
    lblSaved->setGeometry(left, btnOK->y(), width, btnOK->height());
    // Cutting in the middle keeps both the start and the end of the text readable.
    const QString shown = lblSaved->fontMetrics().elidedText(saved_, Qt::ElideMiddle, width);
    lblSaved->setText(shown);
    lblSaved->setToolTip(shown == saved_ ? QString() : saved_);
}

} // namespace tessivar
