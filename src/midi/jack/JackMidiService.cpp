#include "JackMidiService.h"

#include <atomic>
#include <chrono>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <thread>

namespace tessivar {

namespace {

// Room for a few seconds of dense controller traffic; a full buffer refuses the send.
constexpr std::size_t kRingBytes = 1 << 16;
// Cycles a connection must have been live before events go out on it.
constexpr int kSettleCycles = 3;
// Cycles closing lets pass after the last queued message went out.
constexpr std::uint64_t kDrainCycles = 4;
// How long closing waits at most for queued messages to reach the receiver.
constexpr auto kDrainDeadline = std::chrono::seconds(1);

const char *const kServerStopped = "The JACK server has stopped";
const char *const kNoServer = "Cannot connect to the JACK server";
const char *const kNoPort = "Cannot create a JACK MIDI output port";
const char *const kNoActivate = "Cannot activate the JACK client";
const char *const kNoConnect = "Cannot connect to the JACK MIDI input ";
const char *const kBufferFull = "The MIDI output buffer is full; the message was not sent";
const char *const kTooLong = "The MIDI message is too long for one JACK cycle";

void silent(const char *) {}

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

using Header = std::uint16_t; // each queued message: its length, then its bytes

} // namespace

struct JackMidiService::Connection
{
    jack_client_t *client = nullptr;
    jack_port_t *port = nullptr;
    jack_ringbuffer_t *ring = nullptr;
    std::atomic<bool> serverGone{false};
    std::atomic<std::size_t> maxEvent{0};
    std::atomic<std::uint64_t> cycles{0};
    int liveCycles = 0; // process thread only: cycles since the connection went live
    ShortMessageDecoder decoder;

    ~Connection()
    {
        if (client)
            jack_client_close(client);
        if (ring)
            jack_ringbuffer_free(ring);
    }

    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<Connection *>(arg);
        void *buffer = jack_port_get_buffer(self->port, frames);
        jack_midi_clear_buffer(buffer);
        self->maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
        // A new connection takes a cycle or two to settle into the graph's order; events
        // sent before then can miss the receiver, so they wait in the ring.
        if (jack_port_connected(self->port) <= 0)
            self->liveCycles = 0;
        else if (self->liveCycles < kSettleCycles)
            ++self->liveCycles;
        bool wroteAny = false;
        while (self->liveCycles >= kSettleCycles) {
            const std::size_t available = jack_ringbuffer_read_space(self->ring);
            Header size = 0;
            if (available < sizeof size)
                break;
            jack_ringbuffer_peek(self->ring, reinterpret_cast<char *>(&size), sizeof size);
            if (available < sizeof size + size)
                break; // the writer has not finished this message yet
            jack_midi_data_t *event = jack_midi_event_reserve(buffer, 0, size);
            if (event == nullptr && wroteAny)
                break; // this cycle is full; the rest goes out in the next one
            jack_ringbuffer_read_advance(self->ring, sizeof size);
            if (event != nullptr) {
                jack_ringbuffer_read(self->ring, reinterpret_cast<char *>(event), size);
                wroteAny = true;
            } else {
                // Cannot fit even an empty cycle; the sender checks, so this is a
                // message that outgrew a shrunken buffer.
                jack_ringbuffer_read_advance(self->ring, size);
            }
        }
        self->cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    static void shutdown(jack_status_t, const char *, void *arg)
    {
        static_cast<Connection *>(arg)->serverGone.store(true);
    }

    // Waits until what was queued has gone out in a finished cycle, or the deadline.
    void drain()
    {
        const auto deadline = std::chrono::steady_clock::now() + kDrainDeadline;
        auto waitUntil = [&](auto done) {
            while (!done() && !serverGone.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        waitUntil([&] { return jack_ringbuffer_read_space(ring) == 0; });
        // The cycle that took the last message must finish and pass it to the receiver; a
        // receiver running late in an asynchronous graph gets a few cycles more.
        const std::uint64_t seen = cycles.load(std::memory_order_acquire);
        waitUntil([&] { return cycles.load(std::memory_order_acquire) >= seen + kDrainCycles; });
    }
};

JackMidiService::JackMidiService(std::string clientName) : clientName_(std::move(clientName))
{
    silenceJack();
    jack_status_t status{};
    jack_client_t *client = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        return;
    if (const char **ports =
            jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char **p = ports; *p != nullptr; ++p)
            inputs_.emplace_back(*p);
        jack_free(ports);
    }
    jack_client_close(client);
}

JackMidiService::~JackMidiService() = default;

MMResult JackMidiService::GetDevCaps(unsigned device, MidiOutCaps &caps)
{
    return CapsFromNames(inputs_, device, caps);
}

JackMidiService::Connection *JackMidiService::connection(MidiHandle handle) const
{
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

MMResult JackMidiService::Open(unsigned device, MidiHandle &handle)
{
    if (device >= inputs_.size())
        return kBadDeviceId;
    // libjack 1.9.21 crashes when a client that outlived its server is closed after a
    // failed attempt to open another one, so once the server is gone we stop trying.
    for (const auto &open : open_)
        serverStopped_ = serverStopped_ || open.second->serverGone.load();
    if (serverStopped_)
        return texts_.code(kServerStopped);
    auto c = std::make_unique<Connection>();
    jack_status_t status{};
    c->client = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    if (c->client == nullptr)
        return texts_.code(kNoServer);
    c->port = jack_port_register(c->client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    c->ring = jack_ringbuffer_create(kRingBytes);
    if (c->port == nullptr || c->ring == nullptr)
        return texts_.code(kNoPort);
    jack_set_process_callback(c->client, &Connection::process, c.get());
    jack_on_info_shutdown(c->client, &Connection::shutdown, c.get());
    if (jack_activate(c->client) != 0)
        return texts_.code(kNoActivate);
    const int connected = jack_connect(c->client, jack_port_name(c->port), inputs_[device].c_str());
    if (connected != 0 && connected != EEXIST)
        return texts_.code(kNoConnect + inputs_[device]);
    handle = nextHandle_++;
    open_[handle] = std::move(c);
    return kMidiOk;
}

MMResult JackMidiService::Close(MidiHandle handle)
{
    const auto it = open_.find(handle);
    if (it == open_.end())
        return kInvalidHandle;
    it->second->drain();
    serverStopped_ = serverStopped_ || it->second->serverGone.load();
    open_.erase(it);
    return kMidiOk;
}

MMResult JackMidiService::send(Connection &c, std::span<const std::uint8_t> bytes)
{
    const std::size_t size = bytes.size();
    if (c.serverGone.load())
        return texts_.code(kServerStopped);
    const std::size_t cycleLimit = c.maxEvent.load(std::memory_order_relaxed);
    if ((cycleLimit != 0 && size > cycleLimit) || size > kRingBytes / 2)
        return texts_.code(kTooLong);
    const Header header = static_cast<Header>(size);
    if (jack_ringbuffer_write_space(c.ring) < sizeof header + size)
        return texts_.code(kBufferFull);
    jack_ringbuffer_write(c.ring, reinterpret_cast<const char *>(&header), sizeof header);
    jack_ringbuffer_write(c.ring, reinterpret_cast<const char *>(bytes.data()), size);
    return kMidiOk;
}

MMResult JackMidiService::ShortMsg(MidiHandle handle, std::uint32_t word)
{
    Connection *c = connection(handle);
    if (c == nullptr)
        return kInvalidHandle;
    return SendShortMessage(c->decoder, texts_, word, [&](auto bytes) { return send(*c, bytes); });
}

MMResult JackMidiService::LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes)
{
    Connection *c = connection(handle);
    if (c == nullptr)
        return kInvalidHandle;
    if (bytes.empty())
        return texts_.code(kIncompleteMessage);
    return send(*c, bytes);
}

bool JackMidiService::GetErrorText(MMResult code, std::string &text)
{
    return texts_.text(code, text);
}

MMResult JackMidiService::GetVolume(MidiHandle, std::uint32_t &)
{
    return kNotSupported;
}
MMResult JackMidiService::SetVolume(MidiHandle, std::uint32_t)
{
    return kNotSupported;
}

} // namespace tessivar
