/*
 * Steps Seed modulo 2^32, then scales it to n: 0x80000000 and 10 give 5.
 */
#include "Random.h"

namespace tessivar {

std::uint32_t RandomGenerator::Random(std::uint32_t n)
{
    Seed = Seed * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(Seed) * n) >> 32);
}

} // namespace tessivar
