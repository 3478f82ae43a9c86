#pragma once

#include "MidiService.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessivar {

// What a source's read says when its ring overflowed.
inline constexpr const char *kInputLostText =
    "MIDI input arrived faster than the program could read it; some of it was lost";

// What a source received, on its way from the thread that receives (a JACK process cycle,
// the MIDI library's input thread) to the thread that reads. One thread pushes and one
// takes; neither ever waits for the other, and pushing never allocates. A System Exclusive
// message's bytes wait in a byte ring of their own, its place among the others marked in the
// first. A message that finds a ring full is dropped and counted, so the reader can tell the
// user.
class InputRing
{
public:
    // Room for capacity short messages, and sysexBytes of System Exclusive messages, each
    // rounded up to a power of two.
    explicit InputRing(std::size_t capacity = 4096, std::size_t sysexBytes = 64 * 1024)
    {
        slots_ = std::make_unique<Slot[]>(powerOfTwo(capacity));
        mask_ = powerOfTwo(capacity) - 1;
        bytes_ = std::make_unique<std::uint8_t[]>(powerOfTwo(sysexBytes));
        byteMask_ = powerOfTwo(sysexBytes) - 1;
    }

    // Receiving thread: a short message (its sysex is not looked at).
    void push(const MidiInMessage &message)
    {
        pushSlot({message.bytes, message.size, false, message.at});
    }

    // Receiving thread: a System Exclusive message, F0 to F7.
    void pushSysEx(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point at)
    {
        const std::size_t head = byteHead_.load(std::memory_order_relaxed);
        const std::size_t room = byteMask_ + 1 - (head - byteTail_.load(std::memory_order_acquire));
        const std::size_t need = sizeof(std::uint32_t) + message.size();
        if (need > room || !slotFree()) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const auto size = static_cast<std::uint32_t>(message.size());
        for (std::size_t i = 0; i < sizeof size; ++i)
            bytes_[(head + i) & byteMask_] = static_cast<std::uint8_t>(size >> (8 * i));
        for (std::size_t i = 0; i < message.size(); ++i)
            bytes_[(head + sizeof size + i) & byteMask_] = message[i];
        byteHead_.store(head + need, std::memory_order_release);
        pushSlot({{}, 0, true, at});
    }

    // Reading thread: appends what waits, oldest first; false when some was lost since the
    // last call.
    bool take(std::vector<MidiInMessage> &messages)
    {
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) {
            const Slot &slot = slots_[tail & mask_];
            MidiInMessage &m = messages.emplace_back();
            m.bytes = slot.bytes;
            m.size = slot.size;
            m.at = slot.at;
            if (slot.sysex)
                m.sysex = takeSysEx();
        }
        tail_.store(tail, std::memory_order_release);
        return lost_.exchange(0, std::memory_order_relaxed) == 0;
    }

private:
    struct Slot
    {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t size = 0;
        bool sysex = false; // the next message of the byte ring stands here
        std::chrono::steady_clock::time_point at;
    };

    static std::size_t powerOfTwo(std::size_t atLeast)
    {
        std::size_t size = 1;
        while (size < atLeast)
            size *= 2;
        return size;
    }
    bool slotFree() const
    {
        return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) <=
               mask_;
    }
    void pushSlot(const Slot &slot)
    {
        if (!slotFree()) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const std::size_t head = head_.load(std::memory_order_relaxed);
        slots_[head & mask_] = slot;
        head_.store(head + 1, std::memory_order_release);
    }
    std::vector<std::uint8_t> takeSysEx()
    {
        const std::size_t tail = byteTail_.load(std::memory_order_relaxed);
        std::uint32_t size = 0;
        for (std::size_t i = 0; i < sizeof size; ++i)
            size |= std::uint32_t(bytes_[(tail + i) & byteMask_]) << (8 * i);
        std::vector<std::uint8_t> message(size);
        for (std::size_t i = 0; i < size; ++i)
            message[i] = bytes_[(tail + sizeof size + i) & byteMask_];
        byteTail_.store(tail + sizeof size + size, std::memory_order_release);
        return message;
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_{0}; // the next slot to fill
    std::atomic<std::size_t> tail_{0}; // the next slot to take
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t byteMask_ = 0;
    std::atomic<std::size_t> byteHead_{0};
    std::atomic<std::size_t> byteTail_{0};
    std::atomic<std::size_t> lost_{0};
};

} // namespace tessivar
