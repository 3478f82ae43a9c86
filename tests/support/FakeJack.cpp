/*
 * Answers JACK's client calls from memory, so that a test runs a client's process callback itself,
 * on the thread that calls cycle(). The jack_* functions reach the server through get() and keep
 * what the client hands them in its _jack_client; cycle() then calls the stored callback and
 * copies each port's events into written and writtenAt. A client has to be opened, given a
 * callback and activated before cycle() does anything. A MIDI buffer is the port itself:
 * jack_port_get_buffer returns the port's address and the jack_midi_* calls cast it back.
 */
#include "FakeJack.h"

#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <memory>

namespace tessivar::testing {

namespace {
constexpr jack_nframes_t kFrames = kFakeJackFrames;
constexpr jack_nframes_t kRate = 48000;
std::unique_ptr<FakeJack> server;
} // namespace

FakeJack &FakeJack::reset()
{
    // The old server is destroyed here, so references from an earlier reset() or get() dangle
    // afterwards.
    server = std::make_unique<FakeJack>();
    return *server;
}

FakeJack &FakeJack::get()
{
    return server ? *server : reset();
}

void FakeJack::cycle(int count)
{
    for (int i = 0; i < count; ++i) {
        // Tested before each cycle: without a running server and an active client with a callback,
        // the remaining cycles are dropped and neither the clock nor frameTime moves.
        if (!running_ || client_ == nullptr || !client_->active || !client_->process)
            return;
        client_->process(frames, client_->processArg);
        for (_jack_port &port : client_->ports)
            for (const _jack_port::Event &event : port.buffer) {
                // The buffers are not emptied here. A client that skips jack_midi_clear_buffer in
                // its next callback has the same events recorded again.
                written[port.name].push_back(event.bytes);
                // event.time counts from the start of the cycle: in the third cycle of 256 frames,
                // an event at 10 is recorded at 512 + 10 = 522.
                writtenAt[port.name].push_back(client_->frameTime + event.time);
            }
        client_->frameTime += frames;
        now_ += jack_time_t(frames) * 1'000'000 / kRate;
    }
}

void FakeJack::catchUp(int count)
{
    const jack_time_t period = jack_time_t(frames) * 1'000'000 / kRate;
    now_ += period;
    sinceCycleStart_ = frames;
    for (int i = 0; i < count; ++i) {
        cycle();
        // cycle() has just moved the clock a whole period. With 256 frames a period is 5333
        // microseconds, so from T the callbacks start at T+5333, T+5343, T+5353, while frameTime
        // still grows by 256 each time.
        now_ -= period - 10; // the next begins 10 microseconds later
        sinceCycleStart_ = 0;
    }
    now_ += period;
}

void FakeJack::stop()
{
    // Cleared before the callback, so a client that tries to reopen from inside it is refused.
    // client_ stays set: the client must still close itself before another can open, even after
    // start().
    running_ = false;
    if (client_ != nullptr && client_->shutdown)
        client_->shutdown(JackServerError, "stopped", client_->shutdownArg);
}

} // namespace tessivar::testing

using tessivar::testing::FakeJack;

namespace {
_jack_port *portNamed(_jack_client &c, const std::string &name)
{
    for (_jack_port &p : c.ports)
        if (p.name == name)
            return &p;
    return nullptr;
}
} // namespace

extern "C" {

const char *jack_get_version_string(void)
{
    return "fake";
}

void jack_set_error_function(void (*)(const char *)) {}
void jack_set_info_function(void (*)(const char *)) {}

jack_client_t *jack_client_open(const char *name, jack_options_t, jack_status_t *status, ...)
{
    FakeJack &s = FakeJack::get();
    if (!s.running_ || s.client_ != nullptr) {
        if (status)
            *status = JackServerFailed;
        return nullptr;
    }
    ++s.opens;
    auto *c = new _jack_client;
    c->name = name;
    s.client_ = c;
    return c;
}

int jack_client_close(jack_client_t *c)
{
    FakeJack &s = FakeJack::get();
    // reset() may have put a new server in place since c was opened; only the server that holds c
    // forgets it.
    if (s.client_ == c)
        s.client_ = nullptr;
    delete c;
    return 0;
}

int jack_activate(jack_client_t *c)
{
    c->active = true;
    return 0;
}

int jack_set_process_callback(jack_client_t *c, JackProcessCallback f, void *arg)
{
    c->process = f;
    c->processArg = arg;
    return 0;
}

void jack_on_info_shutdown(jack_client_t *c, JackInfoShutdownCallback f, void *arg)
{
    c->shutdown = f;
    c->shutdownArg = arg;
}

int jack_set_port_connect_callback(jack_client_t *, JackPortConnectCallback, void *)
{
    return 0;
}

int jack_set_port_registration_callback(jack_client_t *, JackPortRegistrationCallback, void *)
{
    return 0;
}

int jack_set_xrun_callback(jack_client_t *, JackXRunCallback, void *)
{
    return 0;
}

jack_nframes_t jack_get_sample_rate(jack_client_t *)
{
    return tessivar::testing::kRate;
}

jack_time_t jack_get_time(void)
{
    return FakeJack::get().now_;
}

jack_nframes_t jack_frames_since_cycle_start(const jack_client_t *)
{
    return FakeJack::get().sinceCycleStart_;
}

char *jack_get_client_name(jack_client_t *c)
{
    return c->name.data();
}

const char **jack_get_ports(jack_client_t *, const char *, const char *, unsigned long flags)
{
    if (!(flags & JackPortIsInput))
        return nullptr;
    const std::vector<std::string> &inputs = FakeJack::get().inputs;
    // The extra zeroed entry ends the list. The caller frees the array with jack_free, but the
    // names belong to inputs and last only while that vector is unchanged.
    auto **list = static_cast<const char **>(std::calloc(inputs.size() + 1, sizeof(char *)));
    for (std::size_t i = 0; i < inputs.size(); ++i)
        list[i] = inputs[i].c_str();
    return list;
}

void jack_free(void *p)
{
    std::free(p);
}

jack_port_t *jack_port_register(jack_client_t *c, const char *name, const char *type, unsigned long,
                                unsigned long)
{
    c->ports.emplace_back();
    c->ports.back().name = c->name + ":" + name;
    // Filled once, at registration: a later change of audioLevel does not reach this port. A MIDI
    // port keeps audio empty, which is how jack_port_get_buffer tells the two apart.
    if (std::strcmp(type, JACK_DEFAULT_AUDIO_TYPE) == 0)
        c->ports.back().audio.assign(tessivar::testing::kFakeJackFrames,
                                     FakeJack::get().audioLevel);
    return &c->ports.back();
}

int jack_port_unregister(jack_client_t *, jack_port_t *)
{
    return 0; // the port stays in the list: addresses must not move
}

const char *jack_port_name(const jack_port_t *p)
{
    return p->name.c_str();
}

jack_port_t *jack_port_by_name(jack_client_t *c, const char *name)
{
    FakeJack &s = FakeJack::get();
    for (const auto *names : {&s.inputs, &s.outputs})
        for (const std::string &other : *names)
            if (other == name) {
                // The map creates the port at the first lookup and keeps its address, so asking
                // again for a name gives the same pointer.
                s.others_[name].name = name;
                return &s.others_[name];
            }
    return portNamed(*c, name);
}

int jack_connect(jack_client_t *, const char *, const char *)
{
    return 0;
}

int jack_port_disconnect(jack_client_t *, jack_port_t *)
{
    return 0;
}

int jack_port_connected_to(const jack_port_t *, const char *)
{
    return 1;
}

void *jack_port_get_buffer(jack_port_t *p, jack_nframes_t)
{
    if (!p->audio.empty())
        return p->audio.data();
    return p;
}

jack_nframes_t jack_last_frame_time(const jack_client_t *c)
{
    // cycle() adds the frames after the callback returns, so within a callback this is the cycle's
    // first frame.
    return c->frameTime;
}

void jack_midi_clear_buffer(void *buffer)
{
    static_cast<_jack_port *>(buffer)->buffer.clear();
}

size_t jack_midi_max_event_size(void *)
{
    return 4096;
}

jack_midi_data_t *jack_midi_event_reserve(void *buffer, jack_nframes_t time, size_t size)
{
    auto &events = static_cast<_jack_port *>(buffer)->buffer;
    events.push_back({time, std::vector<std::uint8_t>(size)});
    // The caller fills these bytes in place. The pointer survives further reservations, because
    // adding to the end of a deque moves no element.
    return events.back().bytes.data();
}

uint32_t jack_midi_get_event_count(void *buffer)
{
    return static_cast<uint32_t>(static_cast<_jack_port *>(buffer)->buffer.size());
}

int jack_midi_event_get(jack_midi_event_t *event, void *buffer, uint32_t index)
{
    auto &events = static_cast<_jack_port *>(buffer)->buffer;
    if (index >= events.size())
        return -1;
    event->time = events[index].time;
    event->size = events[index].bytes.size();
    event->buffer = events[index].bytes.data();
    return 0;
}

} // extern "C"
