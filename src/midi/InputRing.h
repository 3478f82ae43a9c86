#pragma once

#include "MidiService.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace tessivar {

// What a source's read says when its ring overflowed.
inline constexpr const char *kInputLostText =
    "MIDI input arrived faster than the program could read it; some of it was lost";

// What a source received, on its way from the thread that receives (a JACK process cycle,
// the MIDI library's input thread) to the thread that reads. One thread pushes and one
// takes; neither ever waits for the other. A message that finds the ring full is dropped and
// counted, so the reader can tell the user.
class InputRing
{
public:
    // Room for capacity messages, rounded up to a power of two.
    explicit InputRing(std::size_t capacity = 4096)
    {
        std::size_t size = 1;
        while (size < capacity)
            size *= 2;
        slots_ = std::make_unique<MidiInMessage[]>(size);
        mask_ = size - 1;
    }

    // Receiving thread.
    void push(const MidiInMessage &message)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) > mask_) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        slots_[head & mask_] = message;
        head_.store(head + 1, std::memory_order_release);
    }

    // Reading thread: appends what waits, oldest first; false when some was lost since the
    // last call.
    bool take(std::vector<MidiInMessage> &messages)
    {
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (; tail != head; ++tail)
            messages.push_back(slots_[tail & mask_]);
        tail_.store(tail, std::memory_order_release);
        return lost_.exchange(0, std::memory_order_relaxed) == 0;
    }

private:
    std::unique_ptr<MidiInMessage[]> slots_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_{0}; // the next slot to fill
    std::atomic<std::size_t> tail_{0}; // the next slot to take
    std::atomic<std::size_t> lost_{0};
};

} // namespace tessivar
