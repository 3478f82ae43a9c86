#pragma once

#include "ui/UserDialogs.h"

#include <QFileDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivar::testing {

// The window's questions answered by the test: each answer is a function the test sets; by
// default every dialog is cancelled and no folder is opened.
struct TestDialogs final : IUserDialogs
{
    std::function<bool(QFileDialog &)> runFileDialog = [](QFileDialog &) { return false; };
    std::function<std::optional<int>(const QString &device, int current)> askSpacing =
        [](const QString &, int) { return std::nullopt; };
    std::function<std::optional<QString>(QWidget *, const QString &)> askName =
        [](QWidget *, const QString &) { return std::nullopt; };
    std::function<bool(QWidget *, const QString &)> confirm = [](QWidget *, const QString &) {
        return false;
    };
    std::function<void(const QString &)> openFolder = [](const QString &) {};
    std::vector<std::string> errors; // what the window told, instead of error boxes

    bool RunFileDialog(QFileDialog &dialog) override { return runFileDialog(dialog); }
    std::optional<int> AskSpacing(QWidget *, const QString &device, int current) override
    {
        return askSpacing(device, current);
    }
    std::optional<QString> AskName(QWidget *parent, const QString &proposed) override
    {
        return askName(parent, proposed);
    }
    bool Confirm(QWidget *parent, const QString &question) override
    {
        return confirm(parent, question);
    }
    void OpenFolder(const QString &folder) override { openFolder(folder); }
    void ShowError(QWidget *, const std::string &message) override { errors.push_back(message); }
};

} // namespace tessivar::testing
