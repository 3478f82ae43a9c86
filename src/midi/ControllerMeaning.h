#pragma once

#include "ControllerMessages.h"

#include <string>
#include <utility>

namespace tessivar {

// What MIDI itself makes of a controller number on every instrument, whatever a chart or an
// instrument's own manual says the number does.
enum class ControllerMeaning {
    Free,            // any other: the instrument decides
    BankSelect,      // 0 and 32: which bank the next program change picks
    DataEntry,       // 6 and 38: sets the parameter number selected before
    Volume,          // 7 and 39: the channel's overall volume
    Expression,      // 11 and 43: a performance swell on top of the volume
    Pedal,           // 64-69: sustain, portamento on/off, sostenuto, soft, legato, hold 2
    DataStep,        // 96 and 97: steps the selected parameter number up or down by one
    NumberSelection, // 98-101: selects an NRPN or an RPN for data entry
    ChannelAction,   // 120, 121, 123: all sound off, reset all controllers, all notes off
    ChannelMode,     // 122, 124-127: local control, omni off/on, mono, poly
};

constexpr ControllerMeaning MeaningOf(int controller)
{
    switch (controller) {
    case 0:
    case 32:
        return ControllerMeaning::BankSelect;
    case kDataEntryMSB:
    case kDataEntryLSB:
        return ControllerMeaning::DataEntry;
    case 7:
    case 39:
        return ControllerMeaning::Volume;
    case 11:
    case 43:
        return ControllerMeaning::Expression;
    case 96:
    case 97:
        return ControllerMeaning::DataStep;
    case 120:
    case 121:
    case 123:
        return ControllerMeaning::ChannelAction;
    case 122:
        return ControllerMeaning::ChannelMode;
    default:
        break;
    }
    if (controller >= 64 && controller <= 69)
        return ControllerMeaning::Pedal;
    if (controller >= kNRPNLSB && controller <= kRPNMSB)
        return ControllerMeaning::NumberSelection;
    if (controller >= 124 && controller <= 127)
        return ControllerMeaning::ChannelMode;
    return ControllerMeaning::Free;
}

// What MIDI makes of a controller number, for the user: "sustain pedal, controller 64".
inline std::string ControllerMeaningText(int controller)
{
    // In the order of ControllerMeaning, then the numbers that say more than their kind.
    static constexpr const char *kinds[] = {"free",
                                            "bank select",
                                            "data entry",
                                            "channel volume",
                                            "expression",
                                            "a pedal",
                                            "a data step",
                                            "parameter number selection",
                                            "a channel action",
                                            "a channel mode"};
    static constexpr std::pair<int, const char *> numbers[] = {
        {64, "sustain pedal"},     {65, "portamento switch"},
        {66, "sostenuto pedal"},   {67, "soft pedal"},
        {68, "legato footswitch"}, {69, "hold 2 pedal"},
        {96, "data increment"},    {97, "data decrement"},
        {120, "all sound off"},    {121, "reset all controllers"},
        {123, "all notes off"}};
    const char *what = kinds[static_cast<int>(MeaningOf(controller))];
    for (const auto &[number, text] : numbers)
        if (number == controller)
            what = text;
    return std::string(what) + ", controller " + std::to_string(controller);
}

} // namespace tessivar
