#pragma once

#include "MidiService.h"

#include <memory>

namespace tessivar {

// The MIDI output service of this machine: RtMidi's ports (the ALSA sequencer on Linux),
// then the MIDI inputs of JACK clients. Lists the devices once, now.
std::unique_ptr<IMidiService> CreateSystemMidiService();

} // namespace tessivar
