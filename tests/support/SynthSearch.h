#pragma once

#include "listen/SoundPrint.h"
#include "listen/SoundSearch.h"

#include <array>
#include <cstdint>
#include <random>

namespace tessivar::testing {

// The test voice as a search's instrument, heard in-process: a candidate's positions are the
// values of five controllers, of which the sound follows the first three (brightness, level,
// attack) and ignores the last two.
struct SynthSearch
{
    static constexpr std::array<std::uint8_t, 5> kControllers = {74, 7, 73, 20, 21};
    static constexpr int kFollowed = 3;
    static constexpr unsigned kRate = 48000;
    static constexpr double kNoteSeconds = 0.8, kSeconds = 1.0;

    // A map of the three controllers the voice's sound follows: brightness, a level never
    // silent, and the attack from a few choices.
    static constexpr const char *kMap =
        "[Cutoff]\nController=74\n"
        "[Level]\nController=7\nRangeMin=48\n"
        "[Attack]\nType=List\nController=73\nValue0=0\nValue1=10\nValue2=30\n";

    // 128 values for each controller.
    static std::vector<int> Counts();
    // The print of a note played after the controllers were set to positions.
    static SoundPrint Heard(const Positions &positions);
    // A random patch that sounds (level well above the voice's silence), hidden from a search.
    static Positions Hidden(std::mt19937 &random);
    // The audition against target's print.
    static AuditionFunction Against(const SoundPrint &target);
};

} // namespace tessivar::testing
