#pragma once

#include "Recording.h"
#include "SoundFigures.h"
#include "SoundPrint.h"
#include "audio/AudioInput.h"
#include "midi/Midi.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

namespace tessivar {

// The note an audition plays and how long it listens.
struct AuditionSettings
{
    std::uint8_t note = 60; // middle C
    std::uint8_t velocity = 100;
    double noteSeconds = 0.5;
    double listenSeconds = 1.5; // from the Note On, the release included
};

// Where auditions play and what they hear: the output and channel of the note, and the
// instrument's audio.
struct AuditionRoute
{
    IAudioInput &input;
    IMIDIOut &out;
    std::uint8_t channel;
};

// How many times a patch is heard at most when audio is lost while it plays (a cycle the
// server skipped on a busy machine), before it is given up.
constexpr int kHearingsWhenLost = 3;

// One audition of the sound the instrument holds: plays a note, takes in what it sounds for
// the listening time from the Note On, and measures that on a thread of its own. Driven by
// Poll from the window's thread, which never waits on it.
class Audition
{
public:
    using Clock = std::chrono::steady_clock;

    // Plays the note on channel through out, after dropping what came in before; with
    // printing, the recording's print is taken beside its figures. Raises Error when no audio
    // input is connected, or as a send does.
    Audition(IAudioInput &input, IMIDIOut &out, std::uint8_t channel, AuditionSettings settings,
             Clock::time_point now = Clock::now(), bool printing = false);
    // Waits for a measurement under way; the note is released if it still sounds.
    ~Audition();
    Audition(const Audition &) = delete;
    Audition &operator=(const Audition &) = delete;

    // Takes what came in, releases the note once its time came, and starts measuring once the
    // recording is whole. The figures once measured; nothing until then. Raises Error, the
    // note released, when the input fails (the server stopped, the source went away, audio
    // was lost) or no audio came for the whole listening time and a second more.
    std::optional<SoundFigures> Poll(Clock::time_point now = Clock::now());
    // The recording's print, once Poll gave the figures of an audition that prints.
    const std::optional<SoundPrint> &print() const { return print_; }

private:
    void releaseNote();
    void stopRecording();

    IAudioInput &input_;
    IMIDIOut &out_;
    std::uint8_t channel_;
    AuditionSettings settings_;
    Clock::time_point started_;
    bool sounding_ = true;
    bool recording_ = true;       // the input takes audio in for this audition
    std::uint32_t noteFrame_ = 0; // the frame clock at the Note On (it wraps at 2^32)
    std::size_t wanted_ = 0;      // frames to record
    Recording sound_;             // from the Note On, once whole
    bool haveStart_ = false;
    std::uint32_t firstFrame_ = 0; // of sound_.left[0]
    bool printing_ = false;
    std::optional<SoundPrint> print_; // set by the measuring thread, read once it is done
    std::future<SoundFigures> measuring_;
};

} // namespace tessivar
