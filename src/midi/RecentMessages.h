#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tessivar {

// The last channel messages one output sent, with the cycle each went out in, so that what
// a skipped cycle may have swallowed can be sent once more. Only messages that set state are
// sent again (Control Change, Program Change, Note Off, pitch wheel), never a Note On, and
// none that a later message for the same channel and controller (or note) has replaced; a
// later Note On on the channel also replaces an All Notes Off or All Sound Off. Fixed size:
// nothing allocates, so the process thread may use it.
class RecentMessages
{
public:
    static constexpr std::size_t kCapacity = 256;

    // Records a message that went out in cycle; anything but a channel message is ignored.
    void sent(std::span<const std::uint8_t> bytes, std::uint64_t cycle);

    // Calls resend(std::span<const std::uint8_t>) for each message to send again from those
    // that went out in cycle from or later, in the order they first went out. Returns how many.
    template <class Resend> std::size_t resendSince(std::uint64_t from, Resend &&resend) const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const Entry &e = at(i);
            if (e.cycle >= from && e.repeatable && !replacedAfter(i)) {
                resend(std::span<const std::uint8_t>(e.bytes.data(), e.size));
                ++count;
            }
        }
        return count;
    }

private:
    struct Entry
    {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t size = 0;
        bool repeatable = false;
        std::uint64_t cycle = 0;
    };

    // Oldest first.
    const Entry &at(std::size_t i) const { return entries_[(first_ + i) % kCapacity]; }
    bool replacedAfter(std::size_t i) const;

    std::array<Entry, kCapacity> entries_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

} // namespace tessivar
