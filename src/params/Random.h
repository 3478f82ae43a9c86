#pragma once

#include <cstdint>

namespace tessivar {

// The generator behind every random value: a 32-bit linear congruential generator. Randomize
// and Mutate seed it once a pass from the system's entropy source (see patch/Patch.h).
class RandomGenerator
{
public:
    // One step; the result lies in 0..n-1 for n >= 1.
    std::uint32_t Random(std::uint32_t n);

    std::uint32_t Seed = 0;
};

} // namespace tessivar
