/*
 * Copies the JACK audio inputs into a ring on the process thread, marking each block with its
 * recording's number so the reader can sort out stale ones.
 */
#include "AudioCapture.h"
#include "Ring.h"

namespace tessivar::jack {

JackAudioInput::~JackAudioInput()
{
    if (ring != nullptr)
        jack_ringbuffer_free(ring);
}

void JackAudioInput::capture(jack_nframes_t frames, jack_nframes_t frameTime)
{
    if (!capturing.load(std::memory_order_acquire))
        return;
    const std::uint32_t now = recording.load(std::memory_order_acquire);
    if (now == 0)
        return;
    jack_port_t *l = left.load(std::memory_order_acquire);
    jack_port_t *r =
        stereo.load(std::memory_order_acquire) ? right.load(std::memory_order_acquire) : nullptr;
    if (l == nullptr)
        return;
    const std::size_t bytes = frames * sizeof(float);
    const Block block{frameTime, frames, r != nullptr, now};
    // Room for the whole block is checked before the header goes in, since a header without its
    // samples would mislead the reader: 1024 stereo frames need 16 + 8192 bytes.
    if (RingWriteSpace(ring) < sizeof block + bytes * (r != nullptr ? 2 : 1)) {
        lostIn.store(now, std::memory_order_release);
        return;
    }
    RingWrite(ring, &block, sizeof block);
    RingWrite(ring, jack_port_get_buffer(l, frames), bytes);
    if (r != nullptr)
        RingWrite(ring, jack_port_get_buffer(r, frames), bytes);
}

} // namespace tessivar::jack
