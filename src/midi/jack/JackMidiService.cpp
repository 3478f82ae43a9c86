#include "JackMidiService.h"
#include "JackAudioService.h"
#include "JackClient.h"
#include "Messages.h"
#include "Ring.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace tessivar {

using namespace jack;

namespace {

const char *const kServerStalled =
    "The JACK server has stopped running the MIDI output; the message was not sent";
const char *const kNoPort = "Cannot create a JACK MIDI output port";
const char *const kTooManyPorts = "Too many JACK MIDI outputs are open";
const char *const kNoConnect = "Cannot connect to the JACK MIDI input ";
std::string notConnected(const std::string &target)
{
    return Gone("The MIDI output device ", target) + "; the message was not sent";
}
const char *const kBufferFull = "The MIDI output buffer is full; the message was not sent";
const char *const kTooLong = "The MIDI message is too long for one JACK cycle";
const char *const kNoInputPort = "Cannot create a JACK MIDI input port";
const char *const kTooManySources = "Too many JACK MIDI sources are open";
const char *const kNoConnectSource = "Cannot connect to the JACK MIDI output ";
const char *const kInputStalled = "The JACK server has stopped running the MIDI input";
const char *const kLate = "MIDI messages were dropped because the JACK server did not take them in "
                          "time; the message was not sent";

} // namespace

JackMidiService::JackMidiService(std::string clientName, bool resendAfterXruns)
    : clientName_(std::move(clientName)), resendAfterXruns_(resendAfterXruns)
{
    silenceJack();
    Refresh();
}

JackMidiService::~JackMidiService()
{
    dropClient();
}

std::string JackMidiService::clientName() const
{
    return client_ ? jack_get_client_name(client_->client) : "";
}

JackMidiService::Client *JackMidiService::liveClient()
{
    // A client whose server stopped is closed before anything else is opened: libjack
    // 1.9.21 crashes closing it after a failed attempt to open another one.
    if (client_ && !client_->running())
        dropClient();
    if (client_)
        return client_.get();
    if (!serverMayRun())
        return nullptr;
    auto c = std::make_unique<Client>();
    jack_status_t status{};
    c->client = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    if (c->client == nullptr)
        return nullptr;
    jack_set_process_callback(c->client, &Client::process, c.get());
    jack_on_info_shutdown(c->client, &Client::shutdown, c.get());
    jack_set_port_connect_callback(c->client, &Client::portConnected, c.get());
    jack_set_port_registration_callback(c->client, &Client::portRegistered, c.get());
    if (resendAfterXruns_)
        jack_set_xrun_callback(c->client, &Client::xrunReported, c.get());
    c->sampleRate = jack_get_sample_rate(c->client);
    c->lastCycle.store(nowNs());
    if (jack_activate(c->client) != 0)
        return nullptr;
    client_ = std::move(c);
    return client_.get();
}

void JackMidiService::dropClient()
{
    forEachHandle([](Port *&p) { p = nullptr; }); // its sends now report the stopped server
    forEachSource([](JackSource *&s) { s = nullptr; });
    // Closing ends the process thread, so the ports go after the client.
    std::unique_ptr<Client> gone = std::move(client_);
    if (!gone)
        return;
    std::vector<std::unique_ptr<Port>> ports = std::move(gone->owned);
    std::vector<std::unique_ptr<JackSource>> sources = std::move(gone->ownedSources);
    // The process thread reads the handle until the close has stopped it.
    jack_client_close(gone->client);
    gone->client = nullptr;
}

void JackMidiService::Refresh()
{
    names_.clear();
    Client *c = liveClient();
    if (c == nullptr)
        return;
    if (const char **ports =
            jack_get_ports(c->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char **p = ports; *p != nullptr; ++p)
            names_.emplace_back(*p);
        jack_free(ports);
    }
}

void JackMidiService::RefreshSources()
{
    sourceNames_.clear();
    if (Client *c = liveClient())
        sourceNames_ = OthersOutputs(*c, JACK_DEFAULT_MIDI_TYPE);
}

MMResult JackMidiService::OpenSource(unsigned source, MidiHandle &handle)
{
    if (source >= sourceNames_.size())
        return kBadDeviceId;
    const std::string from = sourceNames_[source];
    Client *c = liveClient();
    if (c == nullptr)
        return texts_.code(kNoServer);
    const std::string shortName = freePortName(c->ownedSources, "in");
    auto s = std::make_unique<JackSource>();
    s->source = from;
    s->port = jack_port_register(c->client, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                 JackPortIsInput, 0);
    if (s->port == nullptr)
        return texts_.code(kNoInputPort);
    s->name = jack_port_name(s->port);
    if (!c->add(s.get())) {
        jack_port_unregister(c->client, s->port);
        return texts_.code(kTooManySources);
    }
    const int connected = jack_connect(c->client, from.c_str(), s->name.c_str());
    if (connected != 0 && connected != EEXIST) {
        c->discard(std::move(s));
        return texts_.code(kNoConnectSource + from);
    }
    handle = addSource(s.get());
    c->ownedSources.push_back(std::move(s));
    return kMidiOk;
}

MMResult JackMidiService::CloseSource(MidiHandle handle)
{
    JackSource **slot = source(handle);
    if (slot == nullptr)
        return kInvalidHandle;
    JackSource *s = *slot;
    removeSource(handle);
    if (s == nullptr || !client_)
        return kMidiOk; // it went with its client
    client_->close(s, client_->ownedSources);
    return kMidiOk;
}

MMResult JackMidiService::ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages)
{
    JackSource **slot = source(handle);
    if (slot == nullptr)
        return kInvalidHandle;
    JackSource *s = *slot;
    if (s == nullptr || !client_ || client_->serverGone.load())
        return texts_.code(kServerStopped);
    const bool whole = s->ring.take(messages);
    if (!client_->running())
        return texts_.code(kInputStalled);
    if (jack_port_by_name(client_->client, s->source.c_str()) == nullptr)
        return texts_.code(Gone("The MIDI input ", s->source));
    return whole ? kMidiOk : texts_.code(kInputLostText);
}

MMResult JackMidiService::Open(unsigned device, MidiHandle &handle)
{
    if (device >= names_.size())
        return kBadDeviceId;
    const std::string target = names_[device];
    Client *c = liveClient();
    if (c == nullptr)
        return texts_.code(kNoServer);

    const std::string shortName = freePortName(c->owned, "out");
    auto p = std::make_unique<Port>();
    p->target = target;
    p->port = jack_port_register(c->client, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                 JackPortIsOutput, 0);
    if (p->port == nullptr)
        return texts_.code(kNoPort);
    p->name = jack_port_name(p->port);
    p->ring = jack_ringbuffer_create(kRingBytes);
    // The process cycle clears the port's buffer from now on, before anything can read it.
    if (p->ring == nullptr || !c->add(p.get())) {
        jack_port_unregister(c->client, p->port);
        return texts_.code(p->ring == nullptr ? kNoPort : kTooManyPorts);
    }
    const int connected = jack_connect(c->client, p->name.c_str(), target.c_str());
    if (connected != 0 && connected != EEXIST) {
        c->discard(std::move(p));
        return texts_.code(kNoConnect + target);
    }
    p->markConnected(c->cycles.load());
    p->connected = true;
    p->checkedGraph = c->graphChanges.load();
    handle = addHandle(p.get());
    c->owned.push_back(std::move(p));
    return kMidiOk;
}

MMResult JackMidiService::Close(MidiHandle handle)
{
    Port **slot = held(handle);
    if (slot == nullptr)
        return kInvalidHandle;
    Port *p = *slot;
    removeHandle(handle);
    if (p == nullptr || !client_)
        return kMidiOk; // it went with its client
    client_->drain(*p);
    client_->close(p, client_->owned);
    return kMidiOk;
}

bool JackMidiService::IsOpen(MidiHandle handle)
{
    // A port of a client whose server stopped goes with that client at the next Refresh or
    // Open; until then it reports the stopped server.
    Port **slot = held(handle);
    return slot != nullptr && *slot != nullptr && client_ && !client_->serverGone.load();
}

bool JackMidiService::stillConnected(const Client &c, const Port &p)
{
    if (jack_port_by_name(c.client, p.target.c_str()) == nullptr)
        return false; // the receiver left
    // The server applies a new connection within a cycle or two, and reports it only then;
    // until some time after, an answer of "not connected" may just be late.
    const bool settled = c.cycles.load() >= p.connectedCycle.load() + kSettleCycles &&
                         nowNs() - p.connectedAt.load() > ns(kConnectionReported);
    return !settled || jack_port_connected_to(p.port, p.target.c_str()) != 0;
}

MMResult JackMidiService::send(Port *&port, std::span<const std::uint8_t> bytes,
                               const PacedTime *paced)
{
    if (port == nullptr)
        return texts_.code(kServerStopped);
    Port &p = *port;
    Client &c = *client_;
    if (c.serverGone.load())
        return texts_.code(kServerStopped);
    // Asked only after the server told of a change since the port last looked.
    const std::uint64_t changes = c.graphChanges.load();
    if (p.connected && changes != p.checkedGraph) {
        p.checkedGraph = changes;
        p.connected = stillConnected(c, p);
    }
    // Connecting asks the server, which would block for as long as a stalled one stalls.
    if (!p.connected && c.running()) {
        // The receiver went away; once it is back, a send connects to it again.
        const int made = jack_port_by_name(c.client, p.target.c_str()) == nullptr
                             ? -1
                             : jack_connect(c.client, p.name.c_str(), p.target.c_str());
        if (made != 0 && made != EEXIST)
            return texts_.code(notConnected(p.target));
        p.connected = true;
        if (made == 0) {
            p.connection.fetch_add(1, std::memory_order_release);
            p.markConnected(c.cycles.load());
            c.lastCycle.store(nowNs(), std::memory_order_release); // cycles resume with a link
        }
    }
    if (!c.running())
        return texts_.code(kServerStalled);
    if (!p.connected)
        return texts_.code(notConnected(p.target));
    if (p.dropped.exchange(0) != 0)
        return texts_.code(kLate);
    const std::size_t size = bytes.size();
    const std::size_t cycleLimit = p.maxEvent.load(std::memory_order_relaxed);
    if ((cycleLimit != 0 && size > cycleLimit) || !CycleBudget().take(size))
        return texts_.code(kTooLong);
    // A burst larger than the queue (a long patch file) waits for the cycles to take what is
    // ahead of it, for as long as they run and the receiver stays. The queue is full when
    // cycles go on running but take nothing of this port's; one cycle that was under way
    // when the server stopped is no sign of that: the stall is told once it shows.
    std::size_t room = RingWriteSpace(p.ring);
    auto progress = Clock::now();
    std::uint64_t cyclesAtProgress = c.cycles.load();
    while (room < sizeof(Header) + size) {
        if (c.serverGone.load())
            return texts_.code(kServerStopped);
        if (!c.running())
            return texts_.code(kServerStalled);
        if (Clock::now() - progress > kStalled && c.cycles.load() >= cyclesAtProgress + 2)
            return texts_.code(kBufferFull);
        std::this_thread::sleep_for(kRoomPoll);
        if (const std::size_t now = RingWriteSpace(p.ring); now > room) {
            room = now;
            progress = Clock::now();
            cyclesAtProgress = c.cycles.load();
        }
    }
    const std::int64_t queuedAt =
        paced ? std::chrono::duration_cast<std::chrono::nanoseconds>(paced->due.time_since_epoch())
                    .count()
              : nowNs();
    const auto leastGap = paced ? std::min<std::int64_t>(paced->leastGap.count(), kMaxGapUs) : 0;
    const Header header{queuedAt, p.connection.load(std::memory_order_relaxed),
                        static_cast<std::uint32_t>(leastGap), static_cast<std::uint16_t>(size),
                        paced != nullptr};
    RingWrite(p.ring, &header, sizeof header);
    RingWrite(p.ring, bytes.data(), size);
    return kMidiOk;
}

} // namespace tessivar
