#include "JackClient.h"
#include "Ring.h"
#include "core/Files.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tessivar::jack {

namespace {

void silent(const char *) {}

} // namespace

// libjack reports on stderr unless told otherwise; the program shows its own errors.
void silenceJack()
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
bool serverMayRun()
{
    if (std::strstr(jack_get_version_string(), "PipeWire") != nullptr ||
        std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr)
        return true;
    const char *server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string prefix =
        std::string("jack_") + (server && *server ? server : "default") + "_";
    return AnyFileStartingWith("/dev/shm", prefix).value_or(true);
}

int JackClient::process(jack_nframes_t frames, void *arg)
{
    auto *self = static_cast<JackClient *>(arg);
    const GraphCycle inOrder;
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

bool JackClient::runsLate(jack_nframes_t frames)
{
    const jack_time_t start = jack_get_time();
    const jack_time_t period = jack_time_t(frames) * 1'000'000 / sampleRate;
    const bool rightBehind = lastStart && start - *lastStart < period / 2;
    lastStart = start;
    return rightBehind || jack_frames_since_cycle_start(client) >= frames;
}

void JackClient::drain(const Port &port) const
{
    const auto deadline = Clock::now() + kDrainDeadline;
    auto waitUntil = [&](auto done) {
        while (!done() && running() && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    waitUntil([&] { return RingReadSpace(port.ring) == 0; });
    // The cycle that took the last message must finish and pass it on; a receiver
    // running late in an asynchronous graph gets a few cycles more.
    const std::uint64_t seen = cycles.load(std::memory_order_acquire);
    waitUntil([&] { return cycles.load(std::memory_order_acquire) >= seen + kDrainCycles; });
}

std::vector<std::string> OthersOutputs(const JackClient &c, const char *type)
{
    std::vector<std::string> found;
    const std::string own = std::string(jack_get_client_name(c.client)) + ":";
    if (const char **ports = jack_get_ports(c.client, nullptr, type, JackPortIsOutput)) {
        for (const char **p = ports; *p != nullptr; ++p)
            if (!std::string_view(*p).starts_with(own))
                found.emplace_back(*p);
        jack_free(ports);
    }
    return found;
}

} // namespace tessivar::jack
