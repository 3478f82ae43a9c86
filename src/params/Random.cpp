#include "Random.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

namespace tessivar {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::uint32_t pickAt(RandomGenerator &generator, const ValueSet &values)
{
    const int count = values.count();
    if (count == 0)
        return 0;
    return static_cast<std::uint32_t>(
        values.nth(static_cast<int>(generator.Random(static_cast<std::uint32_t>(count)))));
}

} // namespace

double LocalClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const std::int64_t days =
        daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) -
        daysFromCivil(1899, 12, 30);
    const std::int64_t ms =
        ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

std::uint32_t SeedForFraction(double f)
{
    if (!(f > 0.0))
        return 0;
    // Scientific form gives the 15 significant digits and where the point goes; writing
    // them out in fixed form also covers the first seconds after midnight, where a general
    // format would switch to an exponent.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific, 14);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    std::string mantissa;
    for (char c : text.substr(0, e))
        if (c != '.')
            mantissa += c;
    const int exponent = std::stoi(std::string(text.substr(e + 1)));
    if (exponent >= 0) // f rounded up to 1: the text is "1", with no separator
        return 1;
    std::string digits(static_cast<std::size_t>(-exponent - 1), '0');
    digits += mantissa;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.size() > 4)
        digits.erase(0, digits.size() - 4);
    return static_cast<std::uint32_t>(std::stoul(digits));
}

void RandomGenerator::SeedFromClock()
{
    const double clock = clock_();
    Seed = SeedForFraction(clock - std::floor(clock));
}

std::uint32_t RandomGenerator::Random(std::uint32_t n)
{
    Seed = Seed * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(Seed) * n) >> 32);
}

int ChooseRandomValue(RandomGenerator &generator, const TParameterObject &parameter)
{
    generator.SeedFromClock();
    return static_cast<int>(pickAt(generator, parameter.Values));
}

} // namespace tessivar
