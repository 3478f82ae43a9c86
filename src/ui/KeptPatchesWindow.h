#pragma once

#include "patch/KeptPatches.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tessivar {

// "Kept Patches": every kept patch by name, map and when it was kept; one is sent, renamed
// or deleted, and the folder opened in the file manager. What each does is the owner's to
// say, through the functions below; the window lists and asks.
class TKeptPatchesFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TKeptPatchesFrm(KeptPatches &kept, QWidget *parent = nullptr);

    // Sends a kept patch. Raises to report a failure.
    std::function<void(const KeptPatch &)> send;
    // Asks for a new name, starting from current; nothing when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &current)> askName;
    // Asks whether to go on; true to go on.
    std::function<bool(QWidget *parent, const QString &question)> confirm;
    // Shows a folder in the file manager.
    std::function<void(const QString &folder)> openFolder;
    // Runs one command, telling its failure.
    std::function<void(const std::function<void()> &)> run;

    // Reads the folder again, keeping the chosen patch chosen.
    void Reload();
    // The chosen patch, if any.
    std::optional<KeptPatch> Chosen() const;
    void Choose(const std::string &map, const std::string &name);

    void SendClick();
    void RenameClick();
    void DeleteClick();
    void OpenFolderClick();

private:
    void updateButtons();

    KeptPatches &kept_;
    std::vector<KeptPatch> shown_;
    QTreeWidget *twKept;        // name, map, when kept
    QPushButton *btnSend;       // "Send"
    QPushButton *btnRename;     // "Rename..."
    QPushButton *btnDelete;     // "Delete..."
    QPushButton *btnOpenFolder; // "Open Folder"
    QLabel *lblFolder;          // where they are
};

} // namespace tessivar
