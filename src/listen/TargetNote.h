#pragma once

#include "Recording.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessivar {

// The note a target recording plays, so that the search's auditions play the same: where it
// starts, how long it is held, how long it sounds, and its pitch.
struct TargetNote
{
    double onsetSeconds = 0; // the first moment within 40 dB of its loudest
    // From the onset to the last moment within 3 dB of its loudest: how long the key was held
    // (an instrument's level falls once its note is let go).
    double heldSeconds = 0;
    // From the onset to the last moment within 60 dB of its loudest, or the recording's end.
    double soundSeconds = 0;
    std::optional<double> pitchHz;    // none for noise, a chord or a sound with no steady pitch
    std::optional<std::uint8_t> note; // the MIDI note nearest the pitch
};

// Finds the note of a recording. Raises Error, saying so, when it holds no sound.
TargetNote FindTargetNote(const Recording &recording);

// A note's name, middle C (60) being "C4".
std::string NoteName(int note);

} // namespace tessivar
