#pragma once

#include "MidiService.h"

#include <memory>

namespace tessivar {

// The MIDI service of this machine: RtMidi's ports (the ALSA sequencer on Linux), then the
// MIDI inputs of JACK clients; its sources are RtMidi's readable ports, then the MIDI outputs
// of JACK clients. Lists the devices once, now, and the sources when first asked.
std::unique_ptr<IMidiService> CreateSystemMidiService();

} // namespace tessivar
