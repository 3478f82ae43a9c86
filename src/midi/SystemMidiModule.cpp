// The module the program loads once a MIDI system is there: the services that link libjack,
// RtMidi and alsa-lib.
#include "CompositeMidiService.h"
#include "jack/JackMidiService.h"
#include "rtmidi/RtMidiService.h"

extern "C" __attribute__((visibility("default"))) tessivar::IMidiService *
TessivarCreateSystemMidiService()
{
    using namespace tessivar;
    std::vector<std::unique_ptr<IMidiService>> backends;
    backends.push_back(std::make_unique<RtMidiService>());
    backends.push_back(std::make_unique<JackMidiService>());
    return new CompositeMidiService(std::move(backends));
}
