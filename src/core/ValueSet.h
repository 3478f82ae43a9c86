#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace tessivar {

// A set of MIDI data values 0..127, 16 bytes: value v is bit v % 8 of byte v / 8.
class ValueSet
{
public:
    static constexpr int kMax = 127;

    constexpr void add(int v)
    {
        if (inRange(v))
            bytes_[v >> 3] |= bit(v);
    }
    constexpr void remove(int v)
    {
        if (inRange(v))
            bytes_[v >> 3] &= static_cast<std::uint8_t>(~bit(v));
    }
    constexpr bool contains(int v) const { return inRange(v) && (bytes_[v >> 3] & bit(v)) != 0; }
    constexpr bool empty() const
    {
        for (auto b : bytes_)
            if (b != 0)
                return false;
        return true;
    }
    constexpr void clear() { bytes_ = {}; }

    int count() const
    {
        int n = 0;
        for (auto b : bytes_)
            n += std::popcount(b);
        return n;
    }

    // The member at position k (0-based) in ascending order; k must be below count().
    int nth(int k) const
    {
        for (int i = 0; i < 16; ++i) {
            const int here = std::popcount(bytes_[i]);
            if (k < here) {
                std::uint8_t b = bytes_[i];
                while (k-- > 0)
                    b &= static_cast<std::uint8_t>(b - 1);
                return i * 8 + std::countr_zero(b);
            }
            k -= here;
        }
        return -1;
    }

    // How many members lie below v: the position v has, or would have, in ascending order.
    int rank(int v) const
    {
        int n = 0;
        for (int i = 0; i < 16 && i * 8 < v; ++i) {
            const int below = v - i * 8; // bits of this byte that lie below v
            const std::uint8_t b =
                below >= 8 ? bytes_[i] : static_cast<std::uint8_t>(bytes_[i] & ((1u << below) - 1));
            n += std::popcount(b);
        }
        return n;
    }

    // Members in ascending order.
    std::vector<int> members() const
    {
        std::vector<int> out;
        for (int v = 0; v <= kMax; ++v)
            if (contains(v))
                out.push_back(v);
        return out;
    }

    friend constexpr bool operator==(const ValueSet &, const ValueSet &) = default;

private:
    static constexpr bool inRange(int v) { return v >= 0 && v <= kMax; }
    static constexpr std::uint8_t bit(int v) { return static_cast<std::uint8_t>(1u << (v & 7)); }

    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace tessivar
