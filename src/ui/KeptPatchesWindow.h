#pragma once

#include "UserDialogs.h"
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
// or deleted, and the folder opened in the file manager. Sending is the owner's (sendAsked);
// the window lists, asks, renames and deletes.
class TKeptPatchesFrm : public QDialog
{
    Q_OBJECT
public:
    TKeptPatchesFrm(KeptPatches &kept, IUserDialogs &dialogs, QWidget *parent = nullptr);

    // Reads the folder again, keeping the chosen patch chosen.
    void Reload();
    // The chosen patch, if any.
    std::optional<KeptPatch> Chosen() const;
    void Choose(const std::string &map, const std::string &name);

    void SendClick();
    void RenameClick();
    void DeleteClick();
    void OpenFolderClick();

signals:
    // "Send": the owner sends the kept patch.
    void sendAsked(const tessivar::KeptPatch &patch);
    // A kept patch was renamed or deleted.
    void changed();
    // A command of the window failed, saying why.
    void failed(const std::string &message);

private:
    // Runs one command, telling its failure.
    void run(const std::function<void()> &command);
    void updateButtons();

    KeptPatches &kept_;
    IUserDialogs &dialogs_;
    std::vector<KeptPatch> shown_;
    QTreeWidget *twKept;        // name, map, when kept
    QPushButton *btnSend;       // "Send"
    QPushButton *btnRename;     // "Rename..."
    QPushButton *btnDelete;     // "Delete..."
    QPushButton *btnOpenFolder; // "Open Folder"
    QLabel *lblFolder;          // where they are
};

} // namespace tessivar
