#pragma once

#include <QString>
#include <string>

namespace tessivar {

// The title of the program, of its main window and of every error box.
inline constexpr const char *kApplicationTitle = "Tessivar";

// Text from the parameter file or the system (file names, section names, device names,
// error messages that quote them) as the windows show it. The one conversion for all of
// them, so a name reads the same in every window.
QString ToUiText(const std::string &text);
// The other way: a file name or device name as the system spells it.
std::string FromUiText(const QString &text);

// A kept patch's name as typed, in the one Unicode form (composed), so "Café" typed with a
// combining accent and without is one name on every disk.
std::string KeptName(const QString &typed);

} // namespace tessivar
