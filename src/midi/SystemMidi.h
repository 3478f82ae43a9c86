#pragma once

#include "MidiService.h"

#include <functional>
#include <memory>
#include <string>

namespace tessivar {

// The MIDI service of this machine: RtMidi's ports (the ALSA sequencer on Linux), then the
// MIDI inputs of JACK clients; its sources are RtMidi's readable ports, then the MIDI outputs
// of JACK clients. Lists the devices once, now, and the sources when first asked.
//
// The libraries that talk to the MIDI systems (libjack, RtMidi, alsa-lib) live in a module
// of the program's own, loaded only once a system is there to talk to: a program started on
// a machine with neither a sequencer nor a server spends neither the time nor the memory.
// Each Refresh looks again, so a server started later is found then.
std::unique_ptr<IMidiService> CreateSystemMidiService();

// The places that tell whether a MIDI system may be there.
struct MidiSystemPlaces
{
    std::string sequencer = "/dev/snd/seq"; // the ALSA sequencer's device
    std::string sharedMemory = "/dev/shm";  // where a jackd server keeps its files
    std::string jackServer;                 // its name; empty for "default"
    std::string pipeWireSocket;             // a PipeWire server's socket; empty for none
    bool anyJackServer = false;             // JACK_PROMISCUOUS_SERVER is set

    // This process's places, from its environment.
    static MidiSystemPlaces OfThisProcess();
};

// Whether a sequencer or a JACK or PipeWire server may be there to talk to.
bool MidiSystemMayBeThere(const MidiSystemPlaces &places);

// The lazy service itself: mayBeThere is asked on creation and on each Refresh until load
// has given a service; load's failure is told once through report and asked again at the
// next Refresh.
using MidiServiceLoader = std::function<std::unique_ptr<IMidiService>(std::string &error)>;
std::unique_ptr<IMidiService>
CreateLazyMidiService(std::function<bool()> mayBeThere, MidiServiceLoader load,
                      std::function<void(const std::string &)> report);

} // namespace tessivar
