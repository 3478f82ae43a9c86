#pragma once

#include "Patch.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessivar {

// The value each parameter of a list holds, in list order; nothing where it has none.
using ParameterValues = std::vector<std::optional<int>>;

// The values a patch sets for the parameters of list, as the synthesizer would hold them
// after it went out: by controller (and NRPN), whatever the names of its entries.
ParameterValues ValuesOf(const Patch &patch, const ParameterList &list);

// The values the parameters of list hold on channel, as far as they were sent.
ParameterValues HeldValues(const CurrentValues &current, std::uint8_t channel,
                           const ParameterList &list);

// The patch between a and b at position percent (0..100) of the way: a Range parameter takes
// the allowed value nearest to a's plus the position times the distance to b's, counted in
// allowed values; a List parameter takes a's value below 50 % and b's from there; a parameter
// only one of them holds keeps that value. At 0 and 100 the values are a's and b's exactly.
// Locked and Command parameters are left out, as is one whose value held already has.
Patch MorphPatch(const ParameterList &list, const ParameterValues &a, const ParameterValues &b,
                 int position, const LockedTest &locked = {},
                 const ParameterValues *held = nullptr);

// A child of a and b: each parameter takes a's or b's value, picked at random by seed.
// Locked and Command parameters are left out.
Patch CrossedPatch(const ParameterList &list, const ParameterValues &a, const ParameterValues &b,
                   std::uint32_t seed, const LockedTest &locked = {});

} // namespace tessivar
