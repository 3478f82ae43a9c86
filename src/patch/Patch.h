#pragma once

#include "midi/Midi.h"
#include "midi/MidiBytes.h"
#include "params/Parameters.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessivar {

// What a patch came from.
enum class PatchOrigin { Randomize, Mutate, PatchFile };

// One message of a patch: a Control Change (controller, value) or a Program Change (value
// is the program, controller unused). name is the parameter's section name, or empty when
// no parameter of the map stands for the message.
struct PatchEntry
{
    std::string name;
    std::uint8_t kind = kControlChange;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;

    friend bool operator==(const PatchEntry &, const PatchEntry &) = default;
};

// The messages sent in one go, in order, and what they came from. The channel is not part
// of a patch: it goes out on the channel chosen when it is sent.
struct Patch
{
    std::vector<PatchEntry> entries;
    PatchOrigin origin = PatchOrigin::Randomize;

    friend bool operator==(const Patch &, const Patch &) = default;
};

// Where the synthesizer holds one value: a channel (0..15) and a controller as it goes on
// the wire.
struct ValueAddress
{
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;

    friend auto operator<=>(const ValueAddress &, const ValueAddress &) = default;
};

// The values the synthesizer was last sent, whoever sent them and under whatever name.
using CurrentValues = std::map<ValueAddress, std::uint8_t>;

// Whether the section name is locked: left out of what is drawn.
using LockedTest = std::function<bool(const std::string &name)>;

// The controller a parameter sends on.
inline std::uint8_t ControllerOf(const TParameterObject &parameter)
{
    return static_cast<std::uint8_t>(parameter.Controller & 0xFF);
}

// Notes a message that went out on channel: a Control Change sets its controller's value.
void RecordSent(CurrentValues &current, std::uint8_t channel, const PatchEntry &entry);

// 32 bits from the system's entropy source: the seed of one randomize or mutate pass.
std::uint32_t FreshSeed();

// One value per parameter, in list order, drawn from the generator seeded with seed: a
// uniform pick among the allowed values, or 0 for a set with no values (which draws
// nothing). Locked parameters take their draw and are left out, so locking one never
// changes what the others get.
Patch RandomPatch(const ParameterList &list, std::uint32_t seed, const LockedTest &locked = {});

// Moves each parameter from its current value on channel to an allowed value at most strength % of
// its set's span away, counted in positions of its sorted allowed values. A parameter with
// no current value gets a full draw, as does every parameter at 100 %, which makes that a
// randomize pass. Each non-empty parameter takes exactly one draw, locked or not. strength
// is clamped to 1..100.
Patch MutatedPatch(const ParameterList &list, const CurrentValues &current, std::uint8_t channel,
                   int strength, std::uint32_t seed, const LockedTest &locked = {});

// Sends every entry in order on channel. sent is called after each message that went out,
// so a failure part-way still records what the synthesizer got; the failure is raised.
void SendPatch(IMIDIOut &out, std::uint8_t channel, const Patch &patch,
               const std::function<void(const PatchEntry &)> &sent = {});

// Silences everything: a Note Off (velocity 64) for each note the port knows to be
// sounding, then All Sound Off and All Notes Off, channel by channel from 1 to 16.
void Panic(IMIDIOut &out);

// Fills in the names of entries whose controller a parameter of the list sends on (the
// first such parameter); other names are left as they are.
void NameEntries(Patch &patch, const ParameterList &list);

} // namespace tessivar
