#pragma once

#include "Parameters.h"

#include <cstdint>
#include <functional>

namespace tessivar {

// The local date and time as an OLE Automation date: whole days since 30 December 1899
// plus the time of day (millisecond resolution) as a fraction of a day.
double LocalClock();

// The generator behind every random value: a 32-bit linear congruential generator. Randomize
// and Mutate seed it once a pass from the system's entropy source (see patch/Patch.h);
// SeedFromClock and ChooseRandomValue keep the clock-seeded pick of the first versions, which
// nothing in the program calls any more and the tests keep as the generator's reference.
class RandomGenerator
{
public:
    using Clock = std::function<double()>;

    explicit RandomGenerator(Clock clock = LocalClock) : clock_(std::move(clock)) {}

    // Seed = the last four fraction digits of the clock's time of day (0..9999).
    void SeedFromClock();
    // One step; the result lies in 0..n-1 for n >= 1.
    std::uint32_t Random(std::uint32_t n);

    std::uint32_t Seed = 0;

private:
    Clock clock_;
};

// The seed a time of day (0 <= f < 1) gives: the digits after the decimal separator of f
// written with 15 significant digits in fixed notation, trailing zeros removed, the last
// four of them when there are more.
std::uint32_t SeedForFraction(double f);

// One pick for one parameter: re-seeds from the clock, then draws a member of Values
// (0 for an empty set).
int ChooseRandomValue(RandomGenerator &generator, const TParameterObject &parameter);

} // namespace tessivar
