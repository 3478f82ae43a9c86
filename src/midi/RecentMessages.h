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
// later Note On on the channel also replaces an All Notes Off or All Sound Off. A message is
// sent again once at most, so xruns in a row never pile up copies. A Program Change makes
// many instruments load a whole program, which undoes the controllers set after it, so it
// is never sent again without the messages that followed it on its channel. A System
// Exclusive message of up to kLongestSysEx bytes (a parameter's) is sent again too, unless
// the same message went out again later. Fixed size: nothing allocates, so the process
// thread may use it.
class RecentMessages
{
public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kLongestSysEx = 32;

    // Records a message that went out in cycle; anything but a channel message or a short
    // System Exclusive message is ignored.
    void sent(std::span<const std::uint8_t> bytes, std::uint64_t cycle);

    // Calls resend(std::span<const std::uint8_t>) for each message to send again from those
    // that went out in cycle from or later, in the order they first went out, and marks them
    // sent again. Returns how many.
    template <class Resend> std::size_t resendSince(std::uint64_t from, Resend &&resend)
    {
        return forEachDue(
            from, [&](Entry &e) { resend(std::span<const std::uint8_t>(e.bytes.data(), e.size)); });
    }

    // The same, for an output that must keep a spacing: the messages are only marked, and
    // go out through sendMarked as the spacing allows. Returns how many.
    std::size_t markSince(std::uint64_t from)
    {
        return forEachDue(from, [this](Entry &e) {
            if (!e.marked) {
                e.marked = true;
                ++marked_;
            }
        });
    }

    // Calls send(std::span<const std::uint8_t>) for the marked messages, oldest first, for
    // as long as it returns true (the message went out); a marked message that a later one
    // has replaced meanwhile is unmarked unsent, as the receiver holds the newer value.
    template <class Send> void sendMarked(Send &&send)
    {
        for (std::size_t i = 0; i < size_ && marked_ != 0; ++i) {
            Entry &e = at(i);
            if (!e.marked)
                continue;
            if (!replacedAfter(i) && !send(std::span<const std::uint8_t>(e.bytes.data(), e.size)))
                return;
            e.marked = false;
            --marked_;
        }
    }

    // Whether marked messages wait for sendMarked.
    bool anyMarked() const { return marked_ != 0; }

private:
    struct Entry
    {
        std::array<std::uint8_t, kLongestSysEx> bytes{};
        std::uint8_t size = 0;
        bool repeatable = false;
        bool resent = false;
        bool marked = false; // to send again as the spacing allows
        std::uint64_t cycle = 0;
    };

    // Calls f(Entry &) for each message to send again from those that went out in cycle from
    // or later, as resendSince describes, and marks them sent again. Returns how many.
    template <class F> std::size_t forEachDue(std::uint64_t from, F &&f)
    {
        // Where each channel's first Program Change to send again lies; kCapacity for none.
        std::array<std::size_t, 16> programAt;
        programAt.fill(kCapacity);
        std::size_t count = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            Entry &e = at(i);
            if (!e.repeatable || replacedAfter(i))
                continue;
            const std::size_t channel = e.bytes[0] & 0x0F;
            const bool due = e.cycle >= from && !e.resent;
            if (!due && programAt[channel] > i)
                continue;
            if (isProgramChange(e) && programAt[channel] > i)
                programAt[channel] = i;
            e.resent = true;
            f(e);
            ++count;
        }
        return count;
    }

    // Oldest first.
    const Entry &at(std::size_t i) const { return entries_[(first_ + i) % kCapacity]; }
    Entry &at(std::size_t i) { return entries_[(first_ + i) % kCapacity]; }
    static bool isProgramChange(const Entry &e) { return (e.bytes[0] & 0xF0) == 0xC0; }
    static bool isSysEx(const Entry &e) { return e.bytes[0] == 0xF0; }
    bool replacedAfter(std::size_t i) const;

    std::array<Entry, kCapacity> entries_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    std::size_t marked_ = 0; // entries marked
};

} // namespace tessivar
