#pragma once

#include <functional>

class QWidget;

namespace tessivar {

// The whole run of the program: start-up (the parameter file beside the program, the MIDI
// devices, the main window), the event loop until the main window closes, and shutdown,
// which silences and closes the MIDI device before the device list goes. Returns the exit
// status: 1 when start-up failed, after its message was shown. onShown, when given, runs
// once the main window is on the screen.
int RunTessivar(int &argc, char **argv, const std::function<void(QWidget &)> &onShown = {});

} // namespace tessivar
