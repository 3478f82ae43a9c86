#pragma once

// One JACK MIDI input port and the ring of what it received.

#include "Timing.h"
#include "midi/InputRing.h"

#include <cstdint>
#include <jack/jack.h>
#include <string>

namespace tessivar::jack {

// One input port and the ring of what it received.
struct JackSource
{
    jack_port_t *port = nullptr;
    std::string name;   // our port, "client:in"
    std::string source; // the output it listens to
    InputRing ring;

    // Process thread: what the port received this cycle, timed from the cycle's start.
    void readEvents(jack_nframes_t frames, std::int64_t cycleStart, std::uint64_t sampleRate);
};

} // namespace tessivar::jack
