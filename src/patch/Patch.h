#pragma once

#include "midi/ControllerMessages.h"
#include "midi/Midi.h"
#include "midi/MidiBytes.h"
#include "params/Parameters.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessivar {

// What a patch came from.
enum class PatchOrigin { Randomize, Mutate, PatchFile, Morph, Cross, Search, Instrument };

// What one entry of a patch sends.
enum class EntryKind : std::uint8_t {
    ControlChange,  // value 0..127 on controller
    ProgramChange,  // program value; controller unused
    ControllerPair, // value 0..16383: high 7 bits on controller, low 7 on controllerLSB
    NRPN,           // value 0..16383 for the NRPN numbered controller, on data entry 6 and 38
    NRPNMSB,        // value 0..127 for the NRPN numbered controller, on data entry 6 alone
    RPNNull,        // deselects the parameter number; controller and value unused
    SysEx,          // value in sysex's message; controller unused
};

// One value of a patch, sent whole before the next. name is the parameter's section name,
// or empty when no parameter of the map stands for the entry.
struct PatchEntry
{
    std::string name;
    EntryKind kind = EntryKind::ControlChange;
    std::uint16_t controller = 0;
    std::uint16_t value = 0;
    std::uint8_t controllerLSB = 0;
    std::shared_ptr<const SysExTemplate> sysex = {}; // a SysEx entry's message

    // Entries of SysEx messages are equal when their messages are.
    friend bool operator==(const PatchEntry &a, const PatchEntry &b)
    {
        return a.name == b.name && a.kind == b.kind && a.controller == b.controller &&
               a.value == b.value && a.controllerLSB == b.controllerLSB &&
               SameMessage(a.sysex, b.sysex);
    }
};

// What a patch sounded like when auditioned (see SoundFigures): loudness over the note and
// its loudest 3 s (LUFS), true peak (dBFS), spectral centroid (Hz), spectral flatness (0..1),
// and seconds to the loudness peak; minus infinity for the silence of a level.
struct SoundSummary
{
    float integratedLufs = 0;
    float maxShortTermLufs = 0;
    float peakDbfs = 0;
    float centroidHz = 0;
    float flatness = 0;
    float secondsToPeak = 0;

    // The figures in the order above, as files keep them.
    std::array<float, 6> Figures() const
    {
        return {integratedLufs, maxShortTermLufs, peakDbfs, centroidHz, flatness, secondsToPeak};
    }
    static SoundSummary FromFigures(const std::array<float, 6> &f)
    {
        return {f[0], f[1], f[2], f[3], f[4], f[5]};
    }

    friend bool operator==(const SoundSummary &, const SoundSummary &) = default;
};

// The messages sent in one go, in order, and what they came from. The channel is not part
// of a patch: it goes out on the channel chosen when it is sent.
struct Patch
{
    std::vector<PatchEntry> entries;
    PatchOrigin origin = PatchOrigin::Randomize;
    std::optional<SoundSummary> sound{}; // once it was auditioned
    // The map it was made with, by its file's name less the extension; empty when not known
    // (a patch of an older history, or one opened from a file).
    std::string map{};

    friend bool operator==(const Patch &, const Patch &) = default;
};

// The Control Changes an entry puts on the wire, in order; none for a Program Change or a
// SysEx entry.
ControlSequence ControlMessagesOf(const PatchEntry &entry);

// The values the synthesizer was last sent, whoever sent them and under whatever name, as
// it holds them: one per channel and controller, one per channel and NRPN, set by data
// entry while that NRPN is selected, and one per channel and SysEx message.
class CurrentValues
{
public:
    CurrentValues();

    // Takes one Control Change that went out on channel.
    void ControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    // Takes the value of one SysEx message that went out on channel.
    void SysEx(std::uint8_t channel, const std::shared_ptr<const SysExTemplate> &message,
               int value);

    // The value a controller holds on channel, if it was sent one.
    std::optional<int> Controller(std::uint8_t channel, std::uint8_t controller) const;
    // The value the parameter holds on channel, if its messages were sent: a pair's low
    // controller counts as 0 until sent, as an NRPN's data entry 38 does.
    std::optional<int> ValueOf(std::uint8_t channel, const TParameterObject &parameter) const;

private:
    std::array<std::array<std::int16_t, 128>, 16> controllers_;
    std::array<ParameterNumberSelection, 16> selected_{};
    std::unordered_map<std::uint32_t, std::uint16_t> nrpns_; // channel << 14 | number
    struct SysExValue
    {
        std::uint8_t channel;
        std::shared_ptr<const SysExTemplate> message;
        int value;
    };
    std::vector<SysExValue> sysex_; // a map has few: found by looking through
};

// Whether the section name is locked: left out of what is drawn.
using LockedTest = std::function<bool(const std::string &name)>;

// The controller a parameter sends on (the high one of a pair).
inline std::uint8_t ControllerOf(const TParameterObject &parameter)
{
    return static_cast<std::uint8_t>(parameter.Target.controller & 0xFF);
}

// The position of the allowed value nearest to value, the lower one on a tie; for a
// parameter with allowed values.
int NearestPosition(const TParameterObject &parameter, int value);

// The entry that sends value to the parameter, named name.
PatchEntry EntryFor(const std::string &name, const TParameterObject &parameter, int value);

// A patch of one entry per parameter of list, in list order, of the value that
// value(position in list, parameter) gives; value is asked for every parameter, locked or not,
// so what it draws does not depend on the locks. A parameter without a value, a locked one
// and a Command parameter are left out; a patch holding an NRPN ends with the RPN null, so no
// NRPN stays selected for a data entry that comes from elsewhere later.
template <class Value>
Patch BuildPatch(const ParameterList &list, PatchOrigin origin, const LockedTest &locked,
                 Value value)
{
    Patch patch;
    patch.origin = origin;
    patch.entries.reserve(list.size() + 1);
    bool anyNRPN = false;
    std::size_t position = 0;
    for (const auto &[name, parameter] : list) {
        const std::optional<int> v = value(position++, *parameter);
        if (!v || (locked && locked(name)) || parameter->Role == ParameterRole::Command)
            continue;
        anyNRPN = anyNRPN || parameter->Target.kind == ParameterKind::NRPN;
        patch.entries.push_back(EntryFor(name, *parameter, *v));
    }
    if (anyNRPN)
        patch.entries.push_back({{}, EntryKind::RPNNull});
    return patch;
}

// Notes an entry that went out on channel: each of its Control Changes sets a value.
void RecordSent(CurrentValues &current, std::uint8_t channel, const PatchEntry &entry);
// The same for every entry of a patch, in order.
void RecordSent(CurrentValues &current, std::uint8_t channel, const Patch &patch);

// 32 bits from the system's entropy source: the seed of one randomize or mutate pass.
std::uint32_t FreshSeed();

// One value per parameter, in list order, drawn from the generator seeded with seed: a
// uniform pick among the allowed values, or 0 for a set with no values (which draws
// nothing). Locked and Command parameters take their draw and are left out, so locking one
// never changes what the others get. A patch holding an NRPN ends with the RPN null.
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

// The patch as a paced port takes it: one group of complete messages on channel per entry,
// in order.
std::vector<WireGroup> WireGroups(const Patch &patch, std::uint8_t channel);

// Silences everything, dropping what a paced port still holds: a Note Off (velocity 64) for each
// note the port knows to be sounding, then All Sound Off and All Notes Off, channel by channel from
// 1 to 16.
void Panic(IMIDIOut &out);

// Takes out of patch every message that would set a Command parameter of list: the
// controllers it sends on, and data entry, increment and decrement while its NRPN is
// selected. Parameter number selection and data entry otherwise stay, as they may set any
// parameter.
void LeaveOutCommands(Patch &patch, const ParameterList &list);

// What the map in use keeps from a patch recorded with another map (a step Back past the
// opening of a map): its Command parameters as above, and its Setup and locked parameters
// (locked() true) too, wherever the patch's entry is not that parameter's own (by name and
// place). Whether any entry of the patch is no parameter of list: the patch came from another
// map.
bool LeaveOutForeign(Patch &patch, const ParameterList &list, const LockedTest &locked);

// Fills in the names of Control Change entries whose controller a parameter of the list
// sends on (the first such parameter; either controller of a pair), and makes a SysEx entry
// whose message a SysEx parameter of the list makes (on any channel) that parameter's, with
// the value in it; other entries are left as they are.
void NameEntries(Patch &patch, const ParameterList &list);

} // namespace tessivar
