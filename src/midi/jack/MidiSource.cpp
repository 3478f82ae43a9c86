/*
 * Turns the events a JACK input port received in one cycle into timestamped messages in the
 * source's ring, which ReadSource empties.
 */
#include "MidiSource.h"

#include <algorithm>
#include <chrono>
#include <jack/midiport.h>

namespace tessivar::jack {

void JackSource::readEvents(jack_nframes_t frames, std::int64_t cycleStart,
                            std::uint64_t sampleRate)
{
    void *buffer = jack_port_get_buffer(port, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        // Skipping empty events keeps the first-byte read below in bounds.
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        // Frame 480 at 48000 Hz lands 10 ms after cycleStart; the ull factor makes the product
        // 64-bit, which 32 bits would overflow.
        const auto at = Clock::time_point(std::chrono::nanoseconds(
            cycleStart + std::int64_t(event.time * 1'000'000'000ull / sampleRate)));
        if (event.buffer[0] == 0xF0) {
            // A whole System Exclusive message; a part of one (no F7 at its end) is of no use.
            if (event.size >= 2 && event.buffer[event.size - 1] == 0xF7)
                ring.pushSysEx({event.buffer, event.size}, at);
            continue;
        }
        // Bounds the copy into message.bytes to three bytes.
        if (event.size > 3)
            continue;
        MidiInMessage message;
        std::copy_n(event.buffer, event.size, message.bytes.begin());
        message.size = static_cast<std::uint8_t>(event.size);
        message.at = at;
        ring.push(message);
    }
}

} // namespace tessivar::jack
