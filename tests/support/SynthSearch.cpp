#include "SynthSearch.h"

#include "TestSynth.h"

#include <utility>
#include <vector>

namespace tessivar::testing {

std::vector<int> SynthSearch::Counts()
{
    return std::vector<int>(kControllers.size(), 128);
}

SoundPrint SynthSearch::Heard(const Positions &positions)
{
    std::vector<std::pair<std::uint8_t, std::uint8_t>> controllers;
    for (std::size_t i = 0; i < kControllers.size(); ++i)
        if (positions.at(i) != SoundSearch::kLeftAlone)
            controllers.emplace_back(kControllers[i], std::uint8_t(positions[i]));
    const std::vector<float> sound =
        RenderNote(controllers, 60, 100, kNoteSeconds, kSeconds, kRate);
    return PrintOf(sound, {}, kRate);
}

Positions SynthSearch::Hidden(std::mt19937 &random)
{
    Positions positions;
    for (std::size_t i = 0; i < kControllers.size(); ++i)
        positions.push_back(std::uniform_int_distribution<int>(0, 127)(random));
    // Where the sound depends on each of the three on its own: a cutoff above the note's
    // fundamental (below it, a darker sound is mostly a quieter one), a level well above the
    // voice's silence, and an attack within half the note (a longer one, cut short by the
    // release, sounds much as a quieter one).
    positions[0] = std::uniform_int_distribution<int>(40, 127)(random);
    positions[1] = std::uniform_int_distribution<int>(48, 127)(random);
    positions[2] = std::uniform_int_distribution<int>(0, 40)(random);
    return positions;
}

AuditionFunction SynthSearch::Against(const SoundPrint &target)
{
    return [target](const Positions &positions) { return Distance(Heard(positions), target); };
}

} // namespace tessivar::testing
