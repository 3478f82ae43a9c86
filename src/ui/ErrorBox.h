#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tessivar {

// The error box text: the message as the windows show file text, with a period appended
// when its last byte sorts after the period (a letter, a digit or any non-ASCII character
// gets one, a period or a bracket does not).
QString ErrorBoxText(const std::string &message);

// A modal critical message box titled with the application title, showing the message as
// plain text.
void ShowErrorBox(QWidget *parent, const std::string &message);

// Runs command; the message of what it raised, or nothing when it raised nothing. A window's
// command runs through it, and the window tells its owner the message.
std::optional<std::string> FailureOf(const std::function<void()> &command);

} // namespace tessivar
