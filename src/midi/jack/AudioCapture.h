#pragma once

// The JACK client's two audio inputs and the ring their recordings go through.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <string>

namespace tessivar::jack {

// Room for 2^22 bytes of audio blocks: over 10 s of stereo at 48 kHz, so a window that is busy
// for a moment during a recording loses nothing.
constexpr std::size_t kAudioRingBytes = 1 << 22;

// The client's two audio inputs and the ring of what they took. The process thread writes
// a block a cycle while they are connected and a recording is under way; the other side
// reads.
struct JackAudioInput
{
    // A block in the ring: this header, then frames samples of the left input and, when
    // stereo, as many of the right.
    struct Block
    {
        std::uint32_t frameTime = 0; // of the block's first frame; the server's count wraps
        std::uint32_t frames = 0;
        std::uint32_t stereo = 0;
        std::uint32_t recording = 0; // the recording it belongs to
    };

    std::atomic<jack_port_t *> left{nullptr}, right{nullptr};
    std::atomic<bool> capturing{false}; // connected
    std::atomic<bool> stereo{false};
    // The recording under way, 0 for none. Each recording has a number of its own, so a
    // block the process thread wrote for one before it ended is told apart from the next's.
    std::atomic<std::uint32_t> recording{0};
    std::uint32_t lastRecording = 0;      // the reading side's count
    std::atomic<std::uint32_t> lostIn{0}; // the recording the ring last had no room for
    jack_ringbuffer_t *ring = nullptr;
    std::string leftSource, rightSource; // the reading side's
    std::int64_t connectedAt = 0;        // when they were connected, steady nanoseconds

    JackAudioInput() = default;
    JackAudioInput(const JackAudioInput &) = delete;
    JackAudioInput &operator=(const JackAudioInput &) = delete;
    ~JackAudioInput();

    // Process thread: copies this cycle's frames into the ring, whole or not at all.
    void capture(jack_nframes_t frames, jack_nframes_t frameTime);
};

} // namespace tessivar::jack
