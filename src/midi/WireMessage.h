#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessivar {

// One complete message as a port sends it: a short message as IMidiService::ShortMsg takes it
// (status lowest, then the data bytes), or a System Exclusive message from F0 to F7.
struct WireMessage
{
    // A short message is its word, so a list of words makes a list of messages.
    WireMessage(std::uint32_t shortMessage = 0) : word(shortMessage) {}
    explicit WireMessage(std::vector<std::uint8_t> systemExclusive)
        : sysex(std::move(systemExclusive))
    {}

    bool IsSysEx() const { return !sysex.empty(); }

    // What a System Exclusive message adds to the spacing after it: its time on a MIDI
    // cable, 320 us a byte (ten bits at 31,250 baud), as the receiver has it only once its
    // last byte came. A short message adds nothing: the spacing counts from its start.
    std::chrono::microseconds CableTime() const
    {
        return std::chrono::microseconds(320 * static_cast<std::int64_t>(sysex.size()));
    }

    std::uint32_t word = 0;
    std::vector<std::uint8_t> sysex;

    bool operator==(const WireMessage &) const = default;
};

// Messages that go out whole, one after the other: one parameter's value.
using WireGroup = std::vector<WireMessage>;

} // namespace tessivar
