/*
 * Shows the kept patches as rows of a tree and carries out the commands on the current row. The
 * rows and shown_ run in parallel, filled together by Reload, and Chosen turns the current row
 * into its entry by index. The buttons reach their commands through run, which turns a failure
 * into the failed signal. Renaming and deleting change the store first, then reload the list and
 * emit changed, while sending is left to the receiver of sendAsked.
 */
#include "KeptPatchesWindow.h"

#include "ErrorBox.h"
#include "Named.h"
#include "UiText.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

namespace tessivar {

TKeptPatchesFrm::TKeptPatchesFrm(KeptPatches &kept, IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), kept_(kept), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Kept Patches"));
    auto *layout = new QVBoxLayout(this);
    twKept = named(new QTreeWidget(this), "twKept");
    twKept->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Map"), QStringLiteral("Kept")});
    twKept->setRootIsDecorated(false);
    twKept->setUniformRowHeights(true);
    twKept->header()->setStretchLastSection(false);
    twKept->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    twKept->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    twKept->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(twKept);
    lblFolder = named(new QLabel(this), "lblFolder");
    // Plain text keeps a path holding characters such as < or & from being read as markup.
    lblFolder->setTextFormat(Qt::PlainText);
    lblFolder->setText(QStringLiteral("In ") + ToUiText(kept_.root()));
    layout->addWidget(lblFolder);

    auto *buttons = new QHBoxLayout;
    btnSend = named(new QPushButton(QStringLiteral("Send"), this), "btnSend");
    btnRename = named(new QPushButton(QStringLiteral("Rename..."), this), "btnRename");
    btnDelete = named(new QPushButton(QStringLiteral("Delete..."), this), "btnDelete");
    btnOpenFolder = named(new QPushButton(QStringLiteral("Open Folder"), this), "btnOpenFolder");
    auto *close = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    for (QPushButton *button : {btnSend, btnRename, btnDelete, btnOpenFolder})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    btnSend->setDefault(true);
    btnSend->setToolTip(QStringLiteral("Sends the chosen patch; it enters the history"));

    connect(btnSend, &QPushButton::clicked, this, [this] { run([this] { SendClick(); }); });
    connect(twKept, &QTreeWidget::itemActivated, this, [this] { run([this] { SendClick(); }); });
    connect(btnRename, &QPushButton::clicked, this, [this] { run([this] { RenameClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { run([this] { DeleteClick(); }); });
    connect(btnOpenFolder, &QPushButton::clicked, this,
            [this] { run([this] { OpenFolderClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(twKept, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    resize(520, 360);
    // Comes last because it uses the tree and, through updateButtons, the buttons created above.
    Reload();
}

void TKeptPatchesFrm::Reload()
{
    // Taken before shown_ is replaced, since the current row still indexes the old list.
    const std::optional<KeptPatch> chosen = Chosen();
    shown_ = kept_.List();
    twKept->clear();
    // Row i must stay shown_[i], so the rows are added in list order; sorting the tree would make
    // Chosen return the wrong patch. The tree owns the items.
    for (const KeptPatch &patch : shown_) {
        // Qt counts from the start of 1970 UTC and shows local time, so the clock of kept must
        // count from there too. Fractions of a millisecond are cut off.
        const auto when = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(patch.kept.time_since_epoch())
                .count());
        new QTreeWidgetItem(twKept, {ToUiText(patch.name), ToUiText(patch.map),
                                     QLocale().toString(when, QLocale::ShortFormat)});
    }
    if (chosen)
        Choose(chosen->map, chosen->name);
    // Reached without a current row when nothing was chosen before or the chosen patch is gone, as
    // after a deletion. An empty list leaves no row current, and the buttons go grey.
    if (twKept->currentItem() == nullptr && twKept->topLevelItemCount() > 0)
        twKept->setCurrentItem(twKept->topLevelItem(0));
    updateButtons();
}

std::optional<KeptPatch> TKeptPatchesFrm::Chosen() const
{
    const int row = twKept->currentItem() ? twKept->indexOfTopLevelItem(twKept->currentItem()) : -1;
    if (row < 0 || std::size_t(row) >= shown_.size())
        return std::nullopt;
    // A copy, so callers can go on using it after Reload has replaced shown_.
    return shown_[std::size_t(row)];
}

// Map and name must both match, as two maps can hold patches of the same name. With no match the
// selection stays as it is.
void TKeptPatchesFrm::Choose(const std::string &map, const std::string &name)
{
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].map == map && shown_[i].name == name)
            twKept->setCurrentItem(twKept->topLevelItem(int(i)));
}

// Open Folder is left out because it works without a chosen patch, falling back to the root
// folder.
void TKeptPatchesFrm::updateButtons()
{
    const bool any = Chosen().has_value();
    for (QPushButton *button : {btnSend, btnRename, btnDelete})
        button->setEnabled(any);
}

void TKeptPatchesFrm::run(const std::function<void()> &command)
{
    if (const auto why = FailureOf(command))
        emit failed(*why);
}

void TKeptPatchesFrm::SendClick()
{
    if (const auto chosen = Chosen())
        emit sendAsked(*chosen);
}

void TKeptPatchesFrm::RenameClick()
{
    const auto chosen = Chosen();
    if (!chosen)
        return;
    const std::optional<QString> name = dialogs_.AskName(this, ToUiText(chosen->name));
    // Cancelling or leaving the name as it was ends here, with the store untouched and no changed
    // signal.
    if (!name || name->toStdString() == chosen->name)
        return;
    const KeptPatch renamed = kept_.Rename(*chosen, KeptName(*name));
    // Reload looks for the old name and falls back to the first row, so Choose must follow it:
    // after "Pad" becomes "Pad 2", "Pad" is not found, and only Choose brings the selection to the
    // renamed patch.
    Reload();
    Choose(renamed.map, renamed.name);
    emit changed();
}

void TKeptPatchesFrm::DeleteClick()
{
    const auto chosen = Chosen();
    // Both names go into one arg call, which fills the places in a single pass; with chained
    // calls, a patch named "A%2" would have its own %2 replaced by the map.
    if (!chosen || !dialogs_.Confirm(this, QStringLiteral("Delete the kept patch \"%1\" of %2?")
                                               .arg(ToUiText(chosen->name), ToUiText(chosen->map))))
        return;
    kept_.Remove(*chosen);
    Reload();
    emit changed();
}

void TKeptPatchesFrm::OpenFolderClick()
{
    const auto chosen = Chosen();
    const std::string folder = chosen ? kept_.FolderOf(chosen->map) : kept_.root();
    std::error_code error;
    // Creates the folder if it is not there yet. The error_code form reports a file system error
    // without throwing, so OpenFolder is asked either way.
    std::filesystem::create_directories(folder, error);
    dialogs_.OpenFolder(ToUiText(folder));
}

} // namespace tessivar
