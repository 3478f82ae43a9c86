#pragma once

// One JACK MIDI output port: its queue, what a cycle may carry, the spacing of paced
// messages, and what it sent lately for sending again after an xrun.

#include "Ring.h"
#include "Timing.h"
#include "midi/MidiService.h"
#include "midi/RecentMessages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessivar::jack {

// What one cycle of one port carries at most. PipeWire's libjack turns a cycle's events
// into a sequence of at most 32 KiB, 16 bytes and the message padded to 8 bytes each, and
// when they do not fit the receiver gets none of them; jackd2 takes more. Half of PipeWire's
// room keeps well clear of that: some 680 short messages a cycle.
//
// It also keeps the frame of the last event written: events of a cycle go in time order.
class CycleBudget
{
public:
    bool take(std::size_t size)
    {
        const std::size_t cost = 16 + ((size + 7) & ~std::size_t(7));
        if (cost > left_)
            return false;
        left_ -= cost;
        return true;
    }

    jack_nframes_t frame = 0;

private:
    std::size_t left_ = 16 * 1024;
};

// Where in this cycle a paced message goes: where the time it was sent fell in the cycle
// before, so paced messages arrive one cycle later with their spacing kept to the frame.
// Any other message goes out at once, as early as the cycle's order allows.
struct CycleTimes
{
    std::int64_t previousStart = 0; // when the cycle before began, in steady nanoseconds
    std::uint64_t sampleRate = 48000;
    jack_nframes_t frames = 0;
    jack_nframes_t start = 0; // this cycle's first frame, counted as the server counts them

    // A least gap in whole frames, rounded up.
    jack_nframes_t framesOf(std::uint32_t microseconds) const
    {
        return static_cast<jack_nframes_t>((std::uint64_t(microseconds) * sampleRate + 999'999u) /
                                           1'000'000u);
    }

    jack_nframes_t frameFor(std::int64_t sentAt, jack_nframes_t earliest) const
    {
        if (previousStart == 0 || sentAt <= previousStart || frames == 0)
            return earliest;
        const auto frame =
            static_cast<std::uint64_t>(sentAt - previousStart) * sampleRate / 1'000'000'000u;
        if (frame >= 2u * frames) // cycles stalled in between: the time is lost anyway
            return earliest;
        return static_cast<jack_nframes_t>(std::clamp<std::uint64_t>(frame, earliest, frames - 1));
    }
};

// Each queued message: when it was queued, for which connection, its least gap after the
// paced message before it, and its length; then its bytes.
struct Header
{
    std::int64_t queuedAt;
    std::uint32_t connection;
    std::uint32_t leastGapUs;
    std::uint16_t size;
    bool paced; // sent by a pacer at its time
};

// One output port and the queue of what goes out on it.
struct JackPort
{
    jack_port_t *port = nullptr;
    jack_ringbuffer_t *ring = nullptr;
    std::string name;   // our port, "client:out"
    std::string target; // the input it feeds
    std::atomic<std::uint64_t> connectedCycle{0};
    std::atomic<std::int64_t> connectedAt{0};
    std::atomic<std::size_t> maxEvent{0};
    std::atomic<std::uint32_t> dropped{0}; // stale messages not yet reported
    // Counts new connections; what was queued for an earlier one is never sent on a later.
    std::atomic<std::uint32_t> connection{0};
    // Main thread only: connected as far as known, and the graph change last checked.
    bool connected = false;
    std::uint64_t checkedGraph = 0;
    // Process thread only.
    RecentMessages recent;
    bool pacedBefore = false;     // a paced message went out on this port
    jack_nframes_t lastPaced = 0; // the frame it went out at, as the server counts frames
    jack_nframes_t leastGap = 0;  // in frames, after it; 0 for a port sending directly

    ~JackPort()
    {
        if (ring)
            jack_ringbuffer_free(ring);
    }

    void markConnected(std::uint64_t cycle)
    {
        connectedCycle.store(cycle, std::memory_order_relaxed);
        connectedAt.store(nowNs(), std::memory_order_release);
    }

    bool settling(std::uint64_t cycle, std::int64_t now) const
    {
        const std::int64_t since = now - connectedAt.load(std::memory_order_acquire);
        return cycle < connectedCycle.load(std::memory_order_relaxed) + kSettleCycles &&
               since < ns(kSettleAtMost);
    }

    // Process thread: the earliest frame of this cycle, from earliest on, that keeps the least
    // gap after the last paced message; frames or more when none does.
    jack_nframes_t spacedFrom(jack_nframes_t earliest, jack_nframes_t gap,
                              const CycleTimes &times) const
    {
        if (!pacedBefore || gap == 0)
            return earliest;
        // The first frame allowed, from this cycle's start; the server's count wraps, and
        // the difference of two counts does too.
        const auto allowed = static_cast<std::int32_t>(lastPaced + gap - times.start);
        return allowed <= 0 ? earliest : std::max(earliest, jack_nframes_t(allowed));
    }

    // Process thread: a paced message written at frame.
    void wentOutPaced(jack_nframes_t frame, jack_nframes_t gap, const CycleTimes &times)
    {
        pacedBefore = true;
        lastPaced = times.start + frame;
        leastGap = gap;
    }

    // Process thread: copies of what an xrun may have swallowed, marked for a port that keeps
    // a spacing, as far as the spacing lets them go in this cycle; false while some wait.
    bool writeMarked(void *buffer, CycleBudget &budget, const CycleTimes &times)
    {
        recent.sendMarked([&](std::span<const std::uint8_t> bytes) {
            const jack_nframes_t frame = spacedFrom(budget.frame, leastGap, times);
            jack_midi_data_t *event = frame < times.frames && budget.take(bytes.size())
                                          ? jack_midi_event_reserve(buffer, frame, bytes.size())
                                          : nullptr;
            if (event == nullptr)
                return false;
            std::copy(bytes.begin(), bytes.end(), event);
            budget.frame = frame;
            wentOutPaced(frame, leastGap, times);
            return true;
        });
        return !recent.anyMarked();
    }

    // Process thread: the header of the first queued message that may still go out, past
    // those meant for a receiver that left (its sender was told then) and those too old
    // (counted, for the next send to tell); false while no whole message waits.
    bool nextToSend(Header &header, std::int64_t now)
    {
        for (;;) {
            const std::size_t available = RingReadSpace(ring);
            if (available < sizeof header)
                return false;
            RingPeek(ring, &header, sizeof header);
            if (available < sizeof header + header.size)
                return false; // the writer has not finished this message yet
            const bool current = header.connection == connection.load(std::memory_order_acquire);
            const bool stale = now - header.queuedAt > ns(kStale);
            if (current && !stale)
                return true;
            RingReadAdvance(ring, sizeof header + header.size);
            if (current)
                dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Process thread: moves queued messages into this cycle's buffer.
    void writeEvents(void *buffer, std::int64_t now, std::uint64_t cycle, CycleBudget &budget,
                     const CycleTimes &times)
    {
        if (!writeMarked(buffer, budget, times))
            return; // what is new waits behind the copies, which keep the spacing
        bool wroteAny = false;
        for (Header header{}; nextToSend(header, now);) {
            const jack_nframes_t gap = header.paced ? times.framesOf(header.leastGapUs) : 0;
            const jack_nframes_t frame =
                header.paced ? spacedFrom(times.frameFor(header.queuedAt, budget.frame), gap, times)
                             : budget.frame;
            if (frame >= times.frames)
                break; // too close to the paced message before it: it and what follows wait
            jack_midi_data_t *event = budget.take(header.size)
                                          ? jack_midi_event_reserve(buffer, frame, header.size)
                                          : nullptr;
            if (event != nullptr) {
                budget.frame = frame;
                if (header.paced)
                    wentOutPaced(frame, gap, times);
                else
                    leastGap = 0; // sent directly: the port keeps no spacing now
            }
            if (event == nullptr && wroteAny)
                break; // this cycle is full; the rest goes out in the next one
            RingReadAdvance(ring, sizeof header);
            if (event == nullptr) {
                // Cannot fit even an empty cycle: a message that outgrew a shrunken buffer.
                RingReadAdvance(ring, header.size);
                dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            RingRead(ring, event, header.size);
            recent.sent(std::span<const std::uint8_t>(event, header.size), cycle);
            wroteAny = true;
        }
    }

    // Process thread: after an xrun, what the last cycles sent that may have been lost.
    // The copies are not recorded: each message is sent again once at most. A port that keeps
    // a spacing sends them as the spacing allows, from the next cycle on.
    void resendRecent(void *buffer, std::uint64_t cycle, std::uint64_t window, CycleBudget &budget)
    {
        if (leastGap != 0) {
            recent.markSince(cycle > window ? cycle - window : 0);
            return;
        }
        recent.resendSince(
            cycle > window ? cycle - window : 0, [&](std::span<const std::uint8_t> bytes) {
                if (jack_midi_data_t *event =
                        budget.take(bytes.size())
                            ? jack_midi_event_reserve(buffer, budget.frame, bytes.size())
                            : nullptr)
                    std::copy(bytes.begin(), bytes.end(), event);
            });
    }
};

} // namespace tessivar::jack
