#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tessivar {

// Shows an error message to the user; the error box unless a test says otherwise.
using ErrorReporter = std::function<void(QWidget *parent, const std::string &message)>;

// Runs one user command: an error it raises is shown by report and goes no further, so no
// exception reaches the event loop.
void RunCommand(QWidget *parent, const ErrorReporter &report, const std::function<void()> &command);

} // namespace tessivar
