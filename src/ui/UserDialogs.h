#pragma once

#include <QString>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace tessivar {

// The questions the windows ask the user, and the file manager they open. The desktop's own
// dialogs by default; tests answer with their own.
class IUserDialogs
{
public:
    virtual ~IUserDialogs() = default;
    // Shows a file dialog, to open or to save; true when the user chose a file.
    virtual bool RunFileDialog(QFileDialog &dialog) = 0;
    // Asks for the spacing of the device named device, starting from current, in
    // milliseconds; nothing when the user cancelled.
    virtual std::optional<int> AskSpacing(QWidget *parent, const QString &device, int current) = 0;
    // Asks for a kept patch's name, starting from proposed; nothing when the user cancelled.
    virtual std::optional<QString> AskName(QWidget *parent, const QString &proposed) = 0;
    // Asks a yes-or-no question; true for yes.
    virtual bool Confirm(QWidget *parent, const QString &question) = 0;
    // Shows a folder in the file manager; raises when none could.
    virtual void OpenFolder(const QString &folder) = 0;
    // Tells what went wrong, over parent.
    virtual void ShowError(QWidget *parent, const std::string &message) = 0;
};

// The desktop's dialogs and file manager.
class DesktopDialogs final : public IUserDialogs
{
public:
    bool RunFileDialog(QFileDialog &dialog) override;
    std::optional<int> AskSpacing(QWidget *parent, const QString &device, int current) override;
    std::optional<QString> AskName(QWidget *parent, const QString &proposed) override;
    bool Confirm(QWidget *parent, const QString &question) override;
    void OpenFolder(const QString &folder) override;
    void ShowError(QWidget *parent, const std::string &message) override;
};

} // namespace tessivar
