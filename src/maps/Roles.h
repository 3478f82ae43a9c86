#pragma once

#include "midi/ControllerMeaning.h"
#include "params/Parameters.h"

#include <string_view>

namespace tessivar {

// The role a chart row's words give it, from its section and its parameter name: memory
// and transport actions are Command; rows about the instrument rather than the patch
// (global and MIDI settings, channels, clock and sync source, program and bank selection,
// tempo, master tune and volume, curves, splits, pedals, the display, mute or bypass of the
// whole unit) are Setup; anything else is Sound. A word that also names a part of the
// sound ("LFO Sync", "Env Delay", "Osc 2 Transpose", "Delay Tap") leaves the row Sound.
ParameterRole RoleFromWords(std::string_view section, std::string_view name);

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
