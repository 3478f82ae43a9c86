#pragma once

#include "midi/ControllerMeaning.h"
#include "params/Parameters.h"

#include <string>
#include <string_view>

namespace tessivar {

// The role a chart row's words give it, from its section and its parameter name: memory
// and transport actions are Command; rows about the instrument rather than the patch
// (global and MIDI settings, channels, clock and sync source, program and bank selection,
// tempo, master tune and volume, curves, splits, pedals, the display, mute or bypass of the
// whole unit) are Setup; anything else is Sound. A word that also names a part of the
// sound ("LFO Sync", "Env Delay", "Osc 2 Transpose", "Delay Tap") leaves the row Sound.
ParameterRole RoleFromWords(std::string_view section, std::string_view name);

// A role and why: "the word "tempo"", "a section of settings (the word "global")"; no
// reason for Sound.
struct RoleVerdict
{
    ParameterRole role = ParameterRole::Sound;
    std::string reason;
};
// RoleFromWords with the words that decided.
RoleVerdict RoleVerdictFromWords(std::string_view section, std::string_view name);

// Whether a chart row's words say what its controller does on that instrument, against what
// MIDI means by the number: they name a part of the sound ("Amp attack" on 43, "Osc 1
// frequency" on 67, "Amp Env: Sustain" on 64) without saying what MIDI says (a "Level" on 7,
// a "Sustain" on 64 outside an envelope). Never for the channel mode messages (120-127).
bool NameSaysWhatItDoes(std::string_view section, std::string_view name, int controller);

// The role of a map's parameter on controller, for what MIDI itself makes of it: bank
// select, data entry, volume, expression, pedals and channel modes are Setup; data
// increment and decrement, parameter number selection and the channel actions (all sound
// off, reset all controllers, all notes off) are Command.
ParameterRole RoleFromMeaning(ControllerMeaning meaning);

// The stricter of two roles: Command over Setup over Sound.
constexpr ParameterRole StricterRole(ParameterRole a, ParameterRole b)
{
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

} // namespace tessivar
