#pragma once

#include "listen/Audition.h"
#include "listen/Recording.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tessivar::testing {

// A JACK client that plays an instrument's notes and records its answer counted in frames,
// not in time: each take sends its messages at its first frame, the note after a settling
// time, the Note Off when it was held long enough, and records from the Note On for the
// listening time. Since nothing waits on the clock, the server may run in freewheel mode, as
// fast as the instruments compute, and a take sounds the same however busy the machine is.
class FrameAuditioner
{
public:
    // Connects a MIDI output to input and two audio inputs to outputs (left, right).
    FrameAuditioner(const std::string &input, const std::vector<std::string> &outputs);
    ~FrameAuditioner();
    FrameAuditioner(const FrameAuditioner &) = delete;
    FrameAuditioner &operator=(const FrameAuditioner &) = delete;

    bool ok() const { return client_ != nullptr; }
    // Asks the server to run as fast as it can (or in time again).
    void Freewheel(bool on);
    // Sends All Sound Off and messages on channel 1, waits settleSeconds, plays the note;
    // the recording (empty when the server did not get through the take within a minute).
    Recording Play(const std::vector<std::vector<std::uint8_t>> &messages,
                   const AuditionSettings &settings, double settleSeconds = 0.2);

private:
    static int process(std::uint32_t frames, void *arg);

    jack_client_t *client_ = nullptr;
    jack_port_t *midi_ = nullptr;
    jack_port_t *left_ = nullptr;
    jack_port_t *right_ = nullptr;
    // Set by Play before it starts a take, read by the process thread during it.
    struct Event
    {
        std::uint64_t frame;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Event> events_;
    std::uint64_t recordFrom_ = 0, recordTo_ = 0;
    std::vector<float> leftTaken_, rightTaken_;
    std::uint64_t frame_ = 0;   // process thread: frames into the take
    std::atomic<int> phase_{0}; // 0 idle, 1 playing, 2 done
};

} // namespace tessivar::testing
