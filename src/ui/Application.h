#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

class QLabel;
class QWidget;

namespace tessivar {

// The title of the program, of its main window and of every error box.
inline constexpr const char *kApplicationTitle = "Tessivar";

// Liberation Sans at 11 pixels, the size the windows are laid out for; the closest sans
// serif font when it is not installed.
void ApplyApplicationFont();

// Text from the parameter file or the system (single-byte, the system's code page) as the
// windows show it.
QString ToUiText(const std::string &text);

// A label showing text with its top-left corner at x, y and its own size.
QLabel *PlacedLabel(QWidget *parent, const char *text, int x, int y);

// The error box text: the message, with a period appended when its last character sorts
// after the period (a letter or a digit gets one, a period or a bracket does not).
QString ErrorBoxText(const std::string &message);

// A modal critical message box titled with the application title.
void ShowErrorBox(QWidget *parent, const std::string &message);

// Runs one user command: an error it raises is shown by report (the error box unless a
// test says otherwise) and goes no further, so no exception reaches the event loop.
using ErrorReporter = std::function<void(QWidget *parent, const std::string &message)>;
void RunCommand(QWidget *parent, const ErrorReporter &report, const std::function<void()> &command);

} // namespace tessivar
