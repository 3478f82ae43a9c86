#pragma once

// The clock and the rules of timing the JACK client's ports keep.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessivar::jack {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Room for several cycles of dense controller traffic; a send waits while it is full.
constexpr std::size_t kRingBytes = 1 << 16;
// Output ports one client holds at most: the device in use, and the next while switching.
constexpr std::size_t kMaxPorts = 16;
// Input ports one client holds at most.
constexpr std::size_t kMaxSources = 4;
// A fresh connection settles into the graph's order before events go out on it: this many
// cycles counted from the connection, and never longer than kSettleAtMost (which only a
// server with long periods reaches). PipeWire runs 21 ms cycles and activates a new link
// within a cycle or two on a quiet machine; with both cores busy, two cycles (50 ms at
// most) lost the first messages of 31 connections in 1,000.
constexpr std::uint64_t kSettleCycles = 4;
constexpr auto kSettleAtMost = 150ms;
// Cycles closing lets pass after the last queued message went out.
constexpr std::uint64_t kDrainCycles = 4;
// How long closing waits at most for queued messages to reach the receiver.
constexpr auto kDrainDeadline = 1s;
// No process cycle for this long: the server has stopped or stopped running this client.
// Longer than the longest period a JACK server runs (8192 frames at 44.1 kHz: 186 ms).
constexpr auto kStalled = 400ms;
// The same while closing, before the calls that would block on a stalled server.
constexpr auto kStalledWhileClosing = 150ms;
// After the server reports an xrun, what went out in the last kResendCycles cycles, or in
// the last kResendTime when that is more, is sent once more (see RecentMessages). Measured
// against a receiver that misses cycles, 128 frames a cycle, 600 clicks each: one cycle left
// 4 to 12 clicks incomplete, two or three left one, five left none; a loaded machine reports
// the xrun later, which the time covers.
constexpr std::uint64_t kResendCycles = 5;
constexpr auto kResendTime = 50ms;
// The late client is often still busy when the xrun is reported; what is sent again waits
// this many cycles so it does not fall into the same gap. Measured as above, 300 clicks,
// with and without both cores busy: sent in the next cycle, 2 to 4 clicks stayed incomplete
// and the copies, also swallowed, were read up to 6 times; 4 cycles later, 0 or 1 stayed
// incomplete and a message arrived 4 times at most.
constexpr std::uint64_t kResendDelay = 4;
// How long after a connection was made the server's report of it may still lag.
constexpr auto kConnectionReported = 250ms;
// How often a send waiting for room in a full queue looks again.
constexpr auto kRoomPoll = 200us;
// A queued message that a cycle finds older than this is dropped, not sent late, and the
// next send reports it.
constexpr auto kStale = 300ms;
// The longest least gap between two paced messages a header carries, in microseconds.
constexpr std::int64_t kMaxGapUs = 1'000'000;

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t ns(std::chrono::nanoseconds d)
{
    return d.count();
}

} // namespace tessivar::jack
