// The main window's files: opening a map and saving one, patch files, kept patches, and
// the output spacing kept per device.
#include "MainFrm.h"

#include "FindSoundWindow.h"
#include "ShowFile.h"
#include "UiText.h"
#include "UndoEdit.h"
#include "maps/ParameterFileWriter.h"

#include <QFileDialog>
#include <QScopeGuard>
#include <algorithm>
#include <filesystem>

namespace tessivar {

namespace {

// The first entry is the one chooseFile preselects, so the list must not be empty and its order
// matters.
const QStringList kMidiFiles = {QStringLiteral("MIDI Files (*.mid *.midi)"),
                                QStringLiteral("All Files (*)")};

} // namespace

// Returns the chosen path in the local 8-bit encoding, or an empty string when the dialog is
// cancelled; callers must test for empty. A null parent puts the dialog over the main window.
std::string TMainFrm::chooseFile(const QString &title, bool save, const QStringList &filters,
                                 const QString &suffix, const QString &selected, QWidget *parent)
{
    QFileDialog dialog(parent != nullptr ? parent : this, title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.constFirst());
    // Qt appends the suffix only to a name typed without one: with "mid", "lead" becomes
    // "lead.mid".
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!selected.isEmpty())
        dialog.selectFile(selected);
    if (!dialogs_->RunFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst().toLocal8Bit().toStdString();
}

void TMainFrm::SavePatchClick()
{
    // Checked before the dialog, so nobody picks a file name for a patch that does not exist.
    if (session_.history().empty())
        throw Error("Nothing has been sent yet, so there is no patch to save");
    const std::string path =
        chooseFile(QStringLiteral("Save Patch"), true, kMidiFiles, QStringLiteral("mid"));
    if (!path.empty())
        session_.SavePatchFile(path, channel(), parameters_.CurrentIniFileName());
}

// The file name without folder or extension: "maps/Bass.ini" gives "Bass". With no file name the
// application title stands in, so the result can serve as a map name in the store.
std::string TMainFrm::MapName() const
{
    const std::string stem =
        std::filesystem::path(parameters_.CurrentIniFileName()).stem().string();
    return stem.empty() ? std::string(kApplicationTitle) : stem;
}

// Throws instead of returning null, so callers can use the reference without a check.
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
    // Taken before the loop because the local flag below hides the method of the same name.
    KeptPatches &store = kept();
    const std::string map = MapName();
    QString name = ToUiText(store.ProposedName(map));
    // A name that cannot be kept is told, and asked for again.
    bool kept = false;
    // The flag is set last, after Keep has returned; if Keep throws, it stays false and the
    // question comes back with the name just typed. Only cancelling the question returns false.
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

// Only the address is held, so the store must outlive its use here. An output that is already open
// takes its stored spacing at once.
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
    // The port and the store get the same clamped value: 250 becomes 100 and -5 becomes 0.
    port().SetSpacing(std::chrono::milliseconds(std::clamp(*ms, 0, 100)));
    spacings_->Save(device, std::clamp(*ms, 0, 100));
}

void TMainFrm::OpenPatchClick()
{
    const std::string path = chooseFile(QStringLiteral("Open Patch"), false, kMidiFiles);
    if (!path.empty())
        session_.OpenPatchFile(destination(), path);
}

void TMainFrm::parametersLoaded(const std::optional<LoadedMap> &loaded)
{
    if (findWindow_)
        findWindow_->MapChanged();
    // The session hears of the new file first, since the sections and the locked count below are
    // read from its locks.
    session_.ParameterFileChanged(parameters_.CurrentIniFileName(), parameters_.lockedAtFirst());
    parameters_.UseSections(session_.locks().SectionsInUse());
    updatePatchControls();
    // Stays empty when nothing was loaded and the file in use is not the built-in map, which
    // clears the status line.
    QString summary;
    if (!loaded && parameters_.CurrentIniFileName() == builtInMap_)
        summary = kExampleMapText;
    else if (loaded)
        summary = ToUiText(
            MapSummary(parameters_.parameterList(), *loaded,
                       std::filesystem::path(parameters_.CurrentIniFileName()).filename().string(),
                       session_.locks().LockedCount(parameters_.parameterList())));
    showStatus(summary);
    rememberSession();
}

void TMainFrm::btnOpenFileClick()
{
    OpenMap(
        chooseFile(QStringLiteral("Select a file"), false,
                   {QStringLiteral("Maps and CC/NRPN Charts (*.ini *.csv)"),
                    QStringLiteral("INI Files (*.ini)"), QStringLiteral("CC/NRPN Charts (*.csv)"),
                    QStringLiteral("All Files (*.*)")},
                   QStringLiteral("ini"), ToUiText(parameters_.CurrentIniFileName())));
}

void TMainFrm::OpenMap(const std::string &path)
{
    // Whatever happens, the window shows the file in use and its parameters' locks.
    std::optional<LoadedMap> loaded;
    // Runs on every way out, a throw from LoadMapFile included. It holds the result by reference,
    // so it sees a later assignment; after a cancelled or failed load it finds no value and no
    // load summary is shown.
    const auto refresh = qScopeGuard([this, &loaded] {
        ShowCurrentFileName();
        parametersLoaded(loaded);
    });
    if (!path.empty())
        loaded = LoadMapFile(parameters_, path);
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
    // The locks are set after OpenMap, which tells the session of the new file and its initial
    // locks. The controls are then updated again, as OpenMap refreshed them before these locks
    // existed.
    for (const std::string &name : learning.LockedNames())
        session_.locks().SetLocked(name, true);
    updatePatchControls();
    return true;
}

// Writes a copy and leaves the file in use as it is. The proposed name takes the ending .ini, so
// "keys.csv" is offered as "keys.ini".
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
    // A map without a dump passes a null pointer.
    WriteParameterFile(path, parameters_.parameterList(),
                       parameters_.dump() ? &*parameters_.dump() : nullptr);
    const QString saved = QStringLiteral("Saved as ") + ToUiText(path);
    // The cast gives null for a null viewer or another kind of window, and the message then goes
    // to the status line.
    if (auto *frm = qobject_cast<TShowINIFileFrm *>(viewer))
        frm->ShowSaved(saved);
    showStatus(saved);
}

void TMainFrm::ShowCurrentFileName()
{
    stFileName->setText(ToUiText(parameters_.CurrentIniFileName()));
    // Setting the text leaves the cursor at its end, which would scroll a long path to its tail;
    // position 0 shows its start.
    stFileName->setCursorPosition(0);
}

} // namespace tessivar
