#pragma once

#include <optional>

namespace tessivar {

// The program's command line: "--help", "--version" and "--convert-map IN OUT" run
// without a window and give the exit status (an error prints one line to stderr and
// gives 1, as does an option the program does not know). Nothing when the window should
// open; Qt's own options (-platform, -style, ...) are left to the application.
std::optional<int> RunCommandLine(int argc, char **argv);

} // namespace tessivar
