#pragma once

// The JACK client behind JackMidiService: its lifetime, the server's reports, and the process
// cycle that serves the output ports (OutputPort.h), the MIDI sources (MidiSource.h) and the
// audio capture (AudioCapture.h). Used by the service alone.

#include "AudioCapture.h"
#include "MidiSource.h"
#include "OutputPort.h"
#include "Timing.h"

#include <array>
#include <atomic>
#include <jack/jack.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessivar::jack {

// libjack reports on stderr unless told otherwise; the program shows its own errors.
void silenceJack();

// Whether a server may be there to open a client on (see JackClient.cpp).
bool serverMayRun();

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

    // The process callback: takes audio and MIDI in, then serves each live output port.
    static int process(jack_nframes_t frames, void *arg);

    // Process thread: whether this cycle runs too late for what it writes to be read. A client
    // held up catches up on the cycles it missed one right after another, and PipeWire lets
    // the graph go on without it and tells no one: what those cycles write, the receivers
    // have already read past. Measured with a long burst on a starved machine: every cycle
    // lost had started a period or more late, or within a fraction of a millisecond of the
    // one before it; none that started on time was lost.
    bool runsLate(jack_nframes_t frames);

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
    void drain(const Port &port) const;
};

// The outputs of the other clients of a type (JACK_DEFAULT_AUDIO_TYPE, the MIDI type), by
// full name.
std::vector<std::string> OthersOutputs(const JackClient &c, const char *type);

} // namespace tessivar::jack
