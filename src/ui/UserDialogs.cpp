/*
 * Asks the windows' questions with modal Qt dialogs, turning a cancelled input into an empty
 * optional, and hands folders to the desktop and errors to ShowErrorBox.
 */
#include "UserDialogs.h"

#include "ErrorBox.h"
#include "UiText.h"
#include "core/Error.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace tessivar {

bool DesktopDialogs::RunFileDialog(QFileDialog &dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

std::optional<int> DesktopDialogs::AskSpacing(QWidget *parent, const QString &device, int current)
{
    bool ok = false;
    const int ms = QInputDialog::getInt(
        parent, QStringLiteral("Output Spacing"),
        QStringLiteral("Least time between two messages to %1, in milliseconds (0 sends "
                       "them as fast as the output takes them):")
            .arg(device),
        current, 0, 100, 1, &ok);
    // A cancelled getInt returns current, which looks like an answer; only ok tells them apart.
    return ok ? std::optional<int>(ms) : std::nullopt;
}

std::optional<QString> DesktopDialogs::AskName(QWidget *parent, const QString &proposed)
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent, QStringLiteral("Keep Patch"), QStringLiteral("Name:"),
                              QLineEdit::Normal, proposed, &ok);
    // A name of blanks alone comes back as an empty string, not as nothing, so a caller must check
    // for both.
    return ok ? std::optional<QString>(name.trimmed()) : std::nullopt;
}

bool DesktopDialogs::Confirm(QWidget *parent, const QString &question)
{
    // Escape counts as No here, since only the Yes button gives true.
    return QMessageBox::question(parent, QString::fromLatin1(kApplicationTitle), question) ==
           QMessageBox::Yes;
}

void DesktopDialogs::OpenFolder(const QString &folder)
{
    // fromLocalFile takes the folder as a path, so a # or % in its name is not read as URL syntax.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        throw Error("No file manager could open " + folder.toStdString());
}

void DesktopDialogs::ShowError(QWidget *parent, const std::string &message)
{
    ShowErrorBox(parent, message);
}

} // namespace tessivar
