#include "SystemMidi.h"

#include "CompositeMidiService.h"
#include "jack/JackMidiService.h"
#include "rtmidi/RtMidiService.h"

namespace tessivar {

std::unique_ptr<IMidiService> CreateSystemMidiService()
{
    std::vector<std::unique_ptr<IMidiService>> backends;
    backends.push_back(std::make_unique<RtMidiService>());
    backends.push_back(std::make_unique<JackMidiService>());
    return std::make_unique<CompositeMidiService>(std::move(backends));
}

} // namespace tessivar
