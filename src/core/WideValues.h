#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessivar {

// The values a parameter wider than 7 bits may take (0..16383 for 14 bits, up to 65535 for
// a SysEx parameter's four nibbles): a whole range low..high, kept as its bounds, or a short
// list kept sorted and without repeats. Positions count members in ascending order, as for
// ValueSet.
class WideValues
{
public:
    static constexpr int kMax = 16383;   // the largest 14-bit value
    static constexpr int kLimit = 65535; // the largest value held at all

    // low..high clipped to 0..kLimit; empty when nothing is left.
    static WideValues Range(int low, int high)
    {
        WideValues values;
        values.range_ = true;
        values.low_ = std::max(low, 0);
        values.high_ = std::min(high, kLimit);
        if (values.low_ > values.high_)
            values = WideValues();
        return values;
    }

    // Adds one listed value; a value outside 0..kLimit is left out.
    void add(int v)
    {
        if (v < 0 || v > kLimit || range_)
            return;
        const auto at = std::lower_bound(list_.begin(), list_.end(), v);
        if (at == list_.end() || *at != v)
            list_.insert(at, static_cast<std::uint16_t>(v));
    }

    bool isRange() const { return range_; }
    // The bounds of a non-empty range.
    int low() const { return low_; }
    int high() const { return high_; }

    bool empty() const { return count() == 0; }
    int count() const { return range_ ? high_ - low_ + 1 : static_cast<int>(list_.size()); }

    // The member at position k; k must be below count().
    int nth(int k) const { return range_ ? low_ + k : list_[static_cast<std::size_t>(k)]; }

    // How many members lie below v.
    int rank(int v) const
    {
        if (range_)
            return std::clamp(v - low_, 0, count());
        return static_cast<int>(std::lower_bound(list_.begin(), list_.end(), v) - list_.begin());
    }

    friend bool operator==(const WideValues &, const WideValues &) = default;

private:
    bool range_ = false;
    int low_ = 0;
    int high_ = -1;
    std::vector<std::uint16_t> list_;
};

} // namespace tessivar
