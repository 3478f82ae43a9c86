#pragma once

// The JACK client behind JackMidiService and what its process cycle serves: the ports of both
// directions, their queues and rings, and the rules of timing they keep. Used by the service
// alone.

#include "core/Files.h"
#include "midi/InputRing.h"
#include "midi/MidiService.h"
#include "midi/RecentMessages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

inline void silent(const char *) {}

// libjack reports on stderr unless told otherwise; the program shows its own errors.
inline void silenceJack()
{
    static const bool once = [] {
        jack_set_error_function(silent);
        jack_set_info_function(silent);
        return true;
    }();
    (void)once;
}

// Whether a server may be there to open a client on. jackd2's libjack sets up its metadata
// database (some 2 MiB) on every client open, even with no server running; a jackd2 server
// has a socket in /dev/shm named after the server, so without one nothing is opened.
// PipeWire's libjack is always asked.
inline bool serverMayRun()
{
    if (std::strstr(jack_get_version_string(), "PipeWire") != nullptr ||
        std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr)
        return true;
    const char *server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string prefix =
        std::string("jack_") + (server && *server ? server : "default") + "_";
    return AnyFileStartingWith("/dev/shm", prefix).value_or(true);
}

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t ns(std::chrono::nanoseconds d)
{
    return d.count();
}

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
            const std::size_t available = jack_ringbuffer_read_space(ring);
            if (available < sizeof header)
                return false;
            jack_ringbuffer_peek(ring, reinterpret_cast<char *>(&header), sizeof header);
            if (available < sizeof header + header.size)
                return false; // the writer has not finished this message yet
            const bool current = header.connection == connection.load(std::memory_order_acquire);
            const bool stale = now - header.queuedAt > ns(kStale);
            if (current && !stale)
                return true;
            jack_ringbuffer_read_advance(ring, sizeof header + header.size);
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
            jack_ringbuffer_read_advance(ring, sizeof header);
            if (event == nullptr) {
                // Cannot fit even an empty cycle: a message that outgrew a shrunken buffer.
                jack_ringbuffer_read_advance(ring, header.size);
                dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            jack_ringbuffer_read(ring, reinterpret_cast<char *>(event), header.size);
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

// "out", "out-2", ...: the lowest name none of the ports owned has, so switching back and
// forth keeps the names a patchbay sees.
template <class Owned> std::string freePortName(const Owned &owned, const std::string &base)
{
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        bool used = false;
        for (const auto &port : owned)
            used = used || port->name.ends_with(":" + candidate);
        if (!used)
            return candidate;
    }
}

// Lets go of port among those owned; one a stalled cycle may still hold is left alive.
template <class Owned, class Port> void forget(Owned &owned, Port *port, bool unused)
{
    for (auto it = owned.begin(); it != owned.end(); ++it)
        if (it->get() == port) {
            if (!unused)
                it->release();
            owned.erase(it);
            return;
        }
}

// One input port and the ring of what it received.
struct JackSource
{
    jack_port_t *port = nullptr;
    std::string name;   // our port, "client:in"
    std::string source; // the output it listens to
    InputRing ring;

    // Process thread: what the port received this cycle, timed from the cycle's start.
    void readEvents(jack_nframes_t frames, std::int64_t cycleStart, std::uint64_t sampleRate)
    {
        void *buffer = jack_port_get_buffer(port, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || event.size > 3 ||
                event.buffer[0] == 0xF0)
                continue;
            MidiInMessage message;
            std::copy_n(event.buffer, event.size, message.bytes.begin());
            message.size = static_cast<std::uint8_t>(event.size);
            message.at = Clock::time_point(std::chrono::nanoseconds(
                cycleStart + std::int64_t(event.time * 1'000'000'000ull / sampleRate)));
            ring.push(message);
        }
    }
};

// Room for 2^22 bytes of audio blocks: over 10 s of stereo at 48 kHz, so a window that is busy
// for a moment during a recording loses nothing.
constexpr std::size_t kAudioRingBytes = 1 << 22;

// The client's two audio inputs and the ring of what they took. The process thread writes
// a block a cycle while they are connected and a recording is under way; the other side
// reads.
struct JackAudioInput
{
    // A block in the ring: this header, then frames samples of the left input and, when
    // stereo, as many of the right.
    struct Block
    {
        std::uint32_t frameTime = 0; // of the block's first frame; the server's count wraps
        std::uint32_t frames = 0;
        std::uint32_t stereo = 0;
        std::uint32_t recording = 0; // the recording it belongs to
    };

    std::atomic<jack_port_t *> left{nullptr}, right{nullptr};
    std::atomic<bool> capturing{false}; // connected
    std::atomic<bool> stereo{false};
    // The recording under way, 0 for none. Each recording has a number of its own, so a
    // block the process thread wrote for one before it ended is told apart from the next's.
    std::atomic<std::uint32_t> recording{0};
    std::uint32_t lastRecording = 0;      // the reading side's count
    std::atomic<std::uint32_t> lostIn{0}; // the recording the ring last had no room for
    jack_ringbuffer_t *ring = nullptr;
    std::string leftSource, rightSource; // the reading side's
    std::int64_t connectedAt = 0;        // when they were connected, steady nanoseconds

    JackAudioInput() = default;
    JackAudioInput(const JackAudioInput &) = delete;
    JackAudioInput &operator=(const JackAudioInput &) = delete;
    ~JackAudioInput()
    {
        if (ring != nullptr)
            jack_ringbuffer_free(ring);
    }

    // Process thread: copies this cycle's frames into the ring, whole or not at all.
    void capture(jack_nframes_t frames, jack_nframes_t frameTime)
    {
        if (!capturing.load(std::memory_order_acquire))
            return;
        const std::uint32_t now = recording.load(std::memory_order_acquire);
        if (now == 0)
            return;
        jack_port_t *l = left.load(std::memory_order_acquire);
        jack_port_t *r = stereo.load(std::memory_order_acquire)
                             ? right.load(std::memory_order_acquire)
                             : nullptr;
        if (l == nullptr)
            return;
        const std::size_t bytes = frames * sizeof(float);
        const Block block{frameTime, frames, r != nullptr, now};
        if (jack_ringbuffer_write_space(ring) < sizeof block + bytes * (r != nullptr ? 2 : 1)) {
            lostIn.store(now, std::memory_order_release);
            return;
        }
        jack_ringbuffer_write(ring, reinterpret_cast<const char *>(&block), sizeof block);
        jack_ringbuffer_write(ring, static_cast<const char *>(jack_port_get_buffer(l, frames)),
                              bytes);
        if (r != nullptr)
            jack_ringbuffer_write(ring, static_cast<const char *>(jack_port_get_buffer(r, frames)),
                                  bytes);
    }
};

// One JACK client for the whole run: its process cycle, the server's reports, and the ports
// of both directions it serves.
struct JackClient
{
    using Port = JackPort;

    jack_client_t *client = nullptr;
    std::atomic<bool> serverGone{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> xrun{false};        // reported, and not yet seen by a cycle
    std::uint64_t resendAt = 0;           // process thread: the cycle that sends again; 0 for none
    std::optional<jack_time_t> lastStart; // process thread: when the last cycle began
    std::uint64_t sampleRate = 48000;
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::int64_t> lastCycle{0};
    std::atomic<std::uint64_t> graphChanges{0}; // connections made or broken, ports come or gone
    std::array<std::atomic<Port *>, kMaxPorts> live{}; // what the process thread serves
    std::vector<std::unique_ptr<Port>> owned;
    std::array<std::atomic<JackSource *>, kMaxSources> sources{}; // the same for input
    std::vector<std::unique_ptr<JackSource>> ownedSources;
    JackAudioInput audio;

    ~JackClient()
    {
        if (client)
            jack_client_close(client);
    }

    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<JackClient *>(arg);
        self->busy.store(true);
        const std::int64_t now = nowNs();
        const std::uint64_t cycle = self->cycles.load(std::memory_order_relaxed);
        const jack_nframes_t frameTime = jack_last_frame_time(self->client);
        const bool late = self->runsLate(frames);
        if (self->xrun.exchange(false) && self->resendAt == 0)
            self->resendAt = cycle + kResendDelay;
        const bool xrun = !late && self->resendAt != 0 && cycle >= self->resendAt;
        if (xrun)
            self->resendAt = 0;
        const std::uint64_t perWindow =
            (self->sampleRate * std::uint64_t(kResendTime.count()) / 1000 + frames - 1) / frames;
        const std::uint64_t window = std::max(kResendCycles, perWindow) + kResendDelay;
        const CycleTimes times{self->lastCycle.load(std::memory_order_relaxed), self->sampleRate,
                               frames, frameTime};
        self->audio.capture(frames, frameTime);
        for (std::atomic<JackSource *> &slot : self->sources)
            if (JackSource *source = slot.load(std::memory_order_acquire))
                source->readEvents(frames, now, self->sampleRate);
        for (std::atomic<Port *> &slot : self->live) {
            Port *port = slot.load(std::memory_order_acquire);
            if (port == nullptr)
                continue;
            void *buffer = jack_port_get_buffer(port->port, frames);
            jack_midi_clear_buffer(buffer);
            port->maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
            if (late) {
                Header next{};
                port->nextToSend(next, now); // what is too old is told all the same
                continue;
            }
            if (port->settling(cycle, now))
                continue;
            CycleBudget budget;
            port->writeEvents(buffer, now, cycle, budget, times);
            if (xrun)
                port->resendRecent(buffer, cycle, window, budget);
        }
        self->lastCycle.store(now, std::memory_order_release);
        self->cycles.fetch_add(1, std::memory_order_release);
        self->busy.store(false);
        return 0;
    }

    // Process thread: whether this cycle runs too late for what it writes to be read. A client
    // held up catches up on the cycles it missed one right after another, and PipeWire lets
    // the graph go on without it and tells no one: what those cycles write, the receivers
    // have already read past. Measured with a long burst on a starved machine: every cycle
    // lost had started a period or more late, or within a fraction of a millisecond of the
    // one before it; none that started on time was lost.
    bool runsLate(jack_nframes_t frames)
    {
        const jack_time_t start = jack_get_time();
        const jack_time_t period = jack_time_t(frames) * 1'000'000 / sampleRate;
        const bool rightBehind = lastStart && start - *lastStart < period / 2;
        lastStart = start;
        return rightBehind || jack_frames_since_cycle_start(client) >= frames;
    }

    static void shutdown(jack_status_t, const char *, void *arg)
    {
        static_cast<JackClient *>(arg)->serverGone.store(true);
    }

    static int xrunReported(void *arg)
    {
        static_cast<JackClient *>(arg)->xrun.store(true);
        return 0;
    }

    static void portConnected(jack_port_id_t, jack_port_id_t, int, void *arg)
    {
        static_cast<JackClient *>(arg)->graphChanges.fetch_add(1);
    }

    static void portRegistered(jack_port_id_t, int, void *arg)
    {
        static_cast<JackClient *>(arg)->graphChanges.fetch_add(1);
    }

    // True while process cycles run; false after the server stopped or for a stalled graph.
    bool running(std::chrono::nanoseconds stalledAfter = kStalled) const
    {
        return !serverGone.load() &&
               nowNs() - lastCycle.load(std::memory_order_acquire) < ns(stalledAfter);
    }

    // What the process thread serves of each direction.
    std::array<std::atomic<Port *>, kMaxPorts> &slots(Port *) { return live; }
    std::array<std::atomic<JackSource *>, kMaxSources> &slots(JackSource *) { return sources; }

    // Puts a port (or source) into the process cycle; false when all places are taken.
    template <class P> bool add(P *port)
    {
        for (std::atomic<P *> &slot : slots(port)) {
            P *empty = nullptr;
            if (slot.compare_exchange_strong(empty, port))
                return true;
        }
        return false;
    }

    // Takes it out of the process cycle; true once no cycle can be using it.
    template <class P> bool remove(P *port)
    {
        for (std::atomic<P *> &slot : slots(port)) {
            P *expected = port;
            slot.compare_exchange_strong(expected, nullptr);
        }
        return cycleLeft();
    }

    // A port that could not be connected goes back to the server; one a cycle may still hold
    // is left alive.
    template <class P> void discard(std::unique_ptr<P> port)
    {
        if (remove(port.get()))
            jack_port_unregister(client, port->port);
        else
            port.release();
    }

    // Disconnects and unregisters a port owned in owned, and lets go of it; a server that
    // stalled is not asked, as it would block.
    template <class P> void close(P *port, std::vector<std::unique_ptr<P>> &owned)
    {
        const bool serving = running(kStalledWhileClosing);
        // Disconnected first, so no cycle leaves the port's last buffer in the receiver's view.
        if (serving)
            jack_port_disconnect(client, port->port);
        const bool unused = remove(port);
        if (serving)
            jack_port_unregister(client, port->port);
        forget(owned, port, unused);
    }

    // Waits for a cycle under way to finish; false when it does not in time.
    bool cycleLeft() const
    {
        const std::uint64_t seen = cycles.load();
        const auto deadline = Clock::now() + 200ms;
        while (busy.load() && cycles.load() == seen) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(100us);
        }
        return true;
    }

    // Waits until the port's queue has gone out in finished cycles, or the deadline, or the
    // server stops running. A busy machine can hold PipeWire's cycles back for a few hundred
    // milliseconds: only the stall that sends refuse on ends the wait.
    void drain(const Port &port) const
    {
        const auto deadline = Clock::now() + kDrainDeadline;
        auto waitUntil = [&](auto done) {
            while (!done() && running() && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        };
        waitUntil([&] { return jack_ringbuffer_read_space(port.ring) == 0; });
        // The cycle that took the last message must finish and pass it on; a receiver
        // running late in an asynchronous graph gets a few cycles more.
        const std::uint64_t seen = cycles.load(std::memory_order_acquire);
        waitUntil([&] { return cycles.load(std::memory_order_acquire) >= seen + kDrainCycles; });
    }
};

} // namespace tessivar::jack
