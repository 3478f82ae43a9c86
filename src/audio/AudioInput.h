#pragma once

#include "core/Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessivar {

// Part of a recording was lost; the input goes on, and another recording may be whole.
class AudioLost : public Error
{
public:
    using Error::Error;
};

// The audio the program hears: its own two inputs, "in_left" and "in_right", connected to
// the audio outputs of other programs (an interface's capture, a synthesizer's outputs).
// Nothing is taken in while neither is connected, nor while no recording is under way, so an
// input connected for hours holds nothing until an audition wants it. Used from one thread
// at a time.
class IAudioInput
{
public:
    virtual ~IAudioInput() = default;

    // The audio outputs of the other programs, by full name ("system:capture_1"); none when
    // no server runs.
    virtual std::vector<std::string> AudioSources() = 0;
    // Connects in_left to left and, unless right is empty, in_right to right; a mono input
    // uses in_left alone. What they were connected to before is let go. Raises Error saying
    // why it failed; on failure neither input stays connected.
    virtual void ConnectAudio(const std::string &left, const std::string &right) = 0;
    // Lets go of both inputs' sources; what came in and was not taken is dropped.
    virtual void DisconnectAudio() = 0;
    // Starts a recording: what came in before, and what was lost before, are dropped, and the
    // connected inputs are taken in from the next cycle until StopRecording.
    virtual void StartRecording() = 0;
    // Ends the recording: nothing more is taken in, and what was not taken is dropped.
    virtual void StopRecording() = 0;
    // The sources connected now: left empty when nothing is.
    struct Sources
    {
        std::string left, right;
    };
    virtual Sources AudioConnected() = 0;
    virtual unsigned AudioSampleRate() = 0;
    // The server's frame clock now: the frame a message sent now is heard at, or just before.
    virtual std::uint64_t AudioFrameNow() = 0;
    // Appends what came in during the recording since the last call to left (and to right for a
    // stereo input), in order; firstFrame is set to the frame clock's value at its first frame when
    // anything was appended. Raises AudioLost when some of the recording was lost (a cycle the
    // server skipped, or audio that came faster than it was taken), Error when the server
    // stopped or stopped running the input or a source went away; what did come in is appended
    // even so.
    virtual void TakeAudio(std::vector<float> &left, std::vector<float> &right,
                           std::uint64_t &firstFrame) = 0;
};

} // namespace tessivar
