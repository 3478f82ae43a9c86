#include "Patch.h"

#include "params/Random.h"

#include <algorithm>
#include <random>

namespace tessivar {

namespace {

std::uint32_t draw(RandomGenerator &generator, int count)
{
    return generator.Random(static_cast<std::uint32_t>(count));
}

// The position of the allowed value nearest to value; the lower one on a tie.
int nearestPosition(const ValueSet &values, int value)
{
    const int above = values.rank(value); // position of the first member >= value
    if (above == values.count())
        return above - 1;
    if (above == 0 || values.nth(above) == value)
        return above;
    return value - values.nth(above - 1) <= values.nth(above) - value ? above - 1 : above;
}

template <class Pick>
Patch drawPatch(const ParameterList &list, std::uint32_t seed, PatchOrigin origin,
                const LockedTest &locked, Pick pick)
{
    RandomGenerator generator;
    generator.Seed = seed;
    Patch patch;
    patch.origin = origin;
    patch.entries.reserve(list.size());
    for (const auto &[name, parameter] : list) {
        const ValueSet &values = parameter->Values;
        const int value = values.empty() ? 0 : pick(generator, name, *parameter);
        if (locked && locked(name))
            continue;
        patch.entries.push_back(
            {name, kControlChange, ControllerOf(*parameter), static_cast<std::uint8_t>(value)});
    }
    return patch;
}

} // namespace

void RecordSent(CurrentValues &current, std::uint8_t channel, const PatchEntry &entry)
{
    if (entry.kind == kControlChange)
        current[{static_cast<std::uint8_t>(channel & 0x0F),
                 static_cast<std::uint8_t>(entry.controller & 0x7F)}] = entry.value & 0x7F;
}

std::uint32_t FreshSeed()
{
    static std::random_device source;
    static_assert(sizeof(std::random_device::result_type) >= sizeof(std::uint32_t));
    return static_cast<std::uint32_t>(source());
}

Patch RandomPatch(const ParameterList &list, std::uint32_t seed, const LockedTest &locked)
{
    return drawPatch(
        list, seed, PatchOrigin::Randomize, locked,
        [](RandomGenerator &generator, const std::string &, const TParameterObject &parameter) {
            const ValueSet &values = parameter.Values;
            return values.nth(static_cast<int>(draw(generator, values.count())));
        });
}

Patch MutatedPatch(const ParameterList &list, const CurrentValues &current, std::uint8_t channel,
                   int strength, std::uint32_t seed, const LockedTest &locked)
{
    strength = std::clamp(strength, 1, 100);
    return drawPatch(
        list, seed, PatchOrigin::Mutate, locked,
        [&](RandomGenerator &generator, const std::string &, const TParameterObject &parameter) {
            const ValueSet &values = parameter.Values;
            const int count = values.count();
            const auto now =
                current.find({static_cast<std::uint8_t>(channel & 0x0F),
                              static_cast<std::uint8_t>(ControllerOf(parameter) & 0x7F)});
            if (now == current.end() || strength == 100)
                return values.nth(static_cast<int>(draw(generator, count)));
            const int position = nearestPosition(values, now->second);
            const int step = strength * (count - 1) / 100; // whole positions, rounded down
            const int low = std::max(0, position - step);
            const int high = std::min(count - 1, position + step);
            return values.nth(low + static_cast<int>(draw(generator, high - low + 1)));
        });
}

void SendPatch(IMIDIOut &out, std::uint8_t channel, const Patch &patch,
               const std::function<void(const PatchEntry &)> &sent)
{
    for (const PatchEntry &entry : patch.entries) {
        if (entry.kind == kProgramChange)
            out.ProgramChange(channel, entry.value);
        else
            out.ControlChange(channel, entry.controller, entry.value);
        if (sent)
            sent(entry);
    }
}

void Panic(IMIDIOut &out)
{
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t note = 0; note < 128; ++note)
            if (out.GetNoteState(channel, note))
                out.NoteOff(channel, note, 64);
        out.ControlChange(channel, kAllSoundOff, 0);
        out.AllNotesOff(channel);
    }
}

void NameEntries(Patch &patch, const ParameterList &list)
{
    for (PatchEntry &entry : patch.entries) {
        if (entry.kind != kControlChange)
            continue;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto &item) {
            return ControllerOf(*item.second) == entry.controller;
        });
        if (it != list.end())
            entry.name = it->first;
    }
}

} // namespace tessivar
