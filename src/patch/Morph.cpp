/*
 * Blends or crosses two patches by working on plain value lists, not on their messages. ValuesOf
 * plays a patch into an empty CurrentValues and reads each parameter back through HeldValues, so
 * both sides line up by list index. MorphPatch and CrossedPatch then hand BuildPatch a callback
 * that picks one value per index, and BuildPatch drops locked and Command parameters. The value
 * vectors must therefore come from the same list, as at(i) throws when one is shorter.
 */
#include "Morph.h"

#include "params/Random.h"

#include <cmath>

namespace tessivar {

namespace {

// Patches are replayed on one channel to read their values back.
constexpr std::uint8_t kReplayChannel = 0;

std::optional<int> morphed(const TParameterObject &parameter, std::optional<int> a,
                           std::optional<int> b, int position)
{
    // With neither value set this returns b, which is empty, and the parameter is left out.
    if (!a || !b)
        return a ? a : b;
    if (position <= 0 || position >= 100)
        return position <= 0 ? a : b;
    if (parameter.ValueCount() == 0)
        return a;
    // Between the ends only values the map allows go out, whatever a patch held.
    if (dynamic_cast<const TListParameter *>(&parameter) != nullptr)
        return parameter.ValueAt(NearestPosition(parameter, position < 50 ? *a : *b));
    const int from = NearestPosition(parameter, *a);
    const int to = NearestPosition(parameter, *b);
    // Rounds halves away from zero: positions 10 and 13 at 50 % give a step of 1.5, taken as 2,
    // hence position 12.
    const auto step = static_cast<int>(std::lround((to - from) * position / 100.0));
    return parameter.ValueAt(from + step);
}

} // namespace

ParameterValues ValuesOf(const Patch &patch, const ParameterList &list)
{
    CurrentValues replay;
    RecordSent(replay, kReplayChannel, patch);
    return HeldValues(replay, kReplayChannel, list);
}

ParameterValues HeldValues(const CurrentValues &current, std::uint8_t channel,
                           const ParameterList &list)
{
    ParameterValues values;
    values.reserve(list.size());
    for (const auto &[name, parameter] : list)
        values.push_back(current.ValueOf(channel, *parameter));
    return values;
}

Patch MorphPatch(const ParameterList &list, const ParameterValues &a, const ParameterValues &b,
                 int position, const LockedTest &locked, const ParameterValues *held)
{
    return BuildPatch(list, PatchOrigin::Morph, locked,
                      [&](std::size_t i, const TParameterObject &parameter) -> std::optional<int> {
                          const std::optional<int> value =
                              morphed(parameter, a.at(i), b.at(i), position);
                          // An empty value is not compared with held; it passes through and is
                          // left out anyway.
                          if (held != nullptr && value && held->at(i) == value)
                              return std::nullopt;
                          return value;
                      });
}

Patch CrossedPatch(const ParameterList &list, const ParameterValues &a, const ParameterValues &b,
                   std::uint32_t seed, const LockedTest &locked)
{
    RandomGenerator generator;
    generator.Seed = seed;
    return BuildPatch(list, PatchOrigin::Cross, locked,
                      [&](std::size_t i, const TParameterObject &) {
                          // Drawn before looking at which side has a value, so gaps in a or b do
                          // not shift the later picks.
                          const bool fromB = generator.Random(2) == 1;
                          return fromB && b.at(i) ? b.at(i) : a.at(i) ? a.at(i) : b.at(i);
                      });
}

} // namespace tessivar
