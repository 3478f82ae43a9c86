/*
 * Runs the instrument on two threads joined by two rings. The JACK process callback moves whole
 * messages between the ports and the rings, and a worker, woken by wake_, matches what arrived
 * against the map, changes values_ and queues an answer when a dump is asked for. Turn puts its
 * messages in the same outgoing ring from the caller's thread. mutex_ guards values_ and sending_
 * guards the writing end of toSend_; where both are held, mutex_ is taken first.
 */
#include "SysExInstrument.h"

#include "midi/jack/Ring.h"
#include "patch/Patch.h"
#include "patch/ReadBack.h"

#include <algorithm>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

namespace tessivar::testing {

namespace {

jack_ringbuffer_t *ring(void *r)
{
    return static_cast<jack_ringbuffer_t *>(r);
}

// Each message in a ring: its length, then its bytes.
bool putMessage(jack_ringbuffer_t *r, const std::uint8_t *bytes, std::uint32_t size)
{
    // Room for length and bytes is checked before either is written, so a full ring drops the
    // message whole and the reader never loses its place. A 3-byte message needs 7 bytes.
    if (jack::RingWriteSpace(r) < sizeof size + size)
        return false;
    jack::RingWrite(r, &size, sizeof size);
    jack::RingWrite(r, bytes, size);
    return true;
}

bool takeMessage(jack_ringbuffer_t *r, std::vector<std::uint8_t> &out)
{
    std::uint32_t size = 0;
    if (jack::RingReadSpace(r) < sizeof size)
        return false;
    // The length is only peeked at: the writer adds it and the bytes in two steps, so it must stay
    // in the ring until the whole message is there.
    jack::RingPeek(r, &size, sizeof size);
    if (jack::RingReadSpace(r) < sizeof size + size)
        return false;
    jack::RingReadAdvance(r, sizeof size);
    out.resize(size);
    jack::RingRead(r, out.data(), size);
    return true;
}

} // namespace

SysExInstrument::SysExInstrument(const std::string &mapText, std::uint8_t channel,
                                 const std::string &name)
    : channel_(channel)
{
    map_.LoadParameters(IniReader::FromText("instrument.ini", mapText));
    int place = 0;
    // The index grows by one for each parameter that has values and stops at that parameter's
    // last: with 128, 2 and 2 values they start at ValueAt(0), ValueAt(1) and ValueAt(1).
    // Parameters without values get no entry in values_.
    for (const auto &[parameter, p] : map_.parameterList())
        if (p->ValueCount() > 0)
            values_[parameter] = p->ValueAt(std::min(place++, p->ValueCount() - 1));
    sem_init(&wake_, 0, 0);
    received_ = jack_ringbuffer_create(1 << 16);
    toSend_ = jack_ringbuffer_create(1 << 16);
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_)
        return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &SysExInstrument::process, this);
    jack_on_info_shutdown(
        client_, [](jack_status_t, const char *, void *) {}, nullptr);
    // The semaphore, the rings and the worker exist before jack_activate, since the callback may
    // run as soon as that is called. If activation fails, the worker still waits and the
    // destructor ends it.
    worker_ = std::thread([this] { work(); });
    if (!in_ || !out_ || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

SysExInstrument::~SysExInstrument()
{
    // Closing the client first ends the callbacks, which use the rings and the semaphore freed
    // below.
    if (client_)
        jack_client_close(client_);
    // Set before the post, so that the worker, once woken, finds it true and leaves its loop; it
    // is joined before the rings go.
    stop_ = true;
    sem_post(&wake_);
    if (worker_.joinable())
        worker_.join();
    jack_ringbuffer_free(ring(received_));
    jack_ringbuffer_free(ring(toSend_));
    sem_destroy(&wake_);
}

std::string SysExInstrument::inputName() const
{
    return client_ ? jack_port_name(in_) : "";
}

std::string SysExInstrument::outputName() const
{
    return client_ ? jack_port_name(out_) : "";
}

int SysExInstrument::Value(const std::string &name) const
{
    const std::lock_guard lock(mutex_);
    const auto it = values_.find(name);
    // A name without a value gives -1.
    return it == values_.end() ? -1 : it->second;
}

std::map<std::string, int> SysExInstrument::Values() const
{
    const std::lock_guard lock(mutex_);
    return values_;
}

void SysExInstrument::Turn(const std::string &name, int value)
{
    for (const auto &[parameter, p] : map_.parameterList()) {
        if (parameter != name)
            continue;
        {
            // The lock covers just the change and is released before the message is built and
            // queued.
            const std::lock_guard lock(mutex_);
            values_[name] = value;
        }
        const PatchEntry entry = EntryFor(name, *p, value);
        if (entry.kind == EntryKind::SysEx) {
            send(entry.sysex->Bytes(value, channel_));
            return;
        }
        // One entry can need several Control Changes; each is queued as a message of its own, in
        // order. On channel_ 2 the status byte is 0xB2.
        for (const ControlMessage &m : ControlMessagesOf(entry))
            send({std::uint8_t(0xB0 | channel_), m.controller, m.value});
        return;
    }
}

void SysExInstrument::send(const std::vector<std::uint8_t> &message)
{
    // A JACK ring buffer allows one writer at a time, and both the worker and Turn's caller come
    // through here.
    const std::lock_guard lock(sending_);
    putMessage(ring(toSend_), message.data(), std::uint32_t(message.size()));
}

int SysExInstrument::process(std::uint32_t frames, void *arg)
{
    const jack::GraphCycle inOrder;
    auto *self = static_cast<SysExInstrument *>(arg);
    void *in = jack_port_get_buffer(self->in_, frames);
    bool any = false;
    for (std::uint32_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
        jack_midi_event_t event{};
        // putMessage stands left of the || so that it runs for every event; the other way round,
        // the first success would skip the rest.
        if (jack_midi_event_get(&event, in, i) == 0)
            any = putMessage(ring(self->received_), event.buffer, std::uint32_t(event.size)) || any;
    }
    // One post serves the whole cycle, as the worker empties the ring each time it wakes.
    if (any)
        sem_post(&self->wake_);
    void *out = jack_port_get_buffer(self->out_, frames);
    // JACK wants the output buffer cleared in each cycle before events are reserved in it.
    jack_midi_clear_buffer(out);
    for (std::uint32_t size = 0; jack::RingReadSpace(ring(self->toSend_)) >= sizeof size;) {
        jack::RingPeek(ring(self->toSend_), &size, sizeof size);
        if (jack::RingReadSpace(ring(self->toSend_)) < sizeof size + size)
            break;
        // Space is reserved before anything is taken from the ring, so a message that does not fit
        // stays there complete.
        jack_midi_data_t *event = jack_midi_event_reserve(out, 0, size);
        if (event == nullptr)
            break; // the next cycle takes it
        jack::RingReadAdvance(ring(self->toSend_), sizeof size);
        jack::RingRead(ring(self->toSend_), event, size);
    }
    return 0;
}

void SysExInstrument::work()
{
    std::vector<std::uint8_t> message;
    while (!stop_) {
        sem_wait(&wake_);
        while (takeMessage(ring(received_), message))
            take(message);
    }
}

void SysExInstrument::take(const std::vector<std::uint8_t> &message)
{
    const std::optional<DumpRequest> &dump = map_.dump();
    if (dump && message == dump->request.Bytes(0, channel_)) {
        // Counted before the kind of answer is looked at, so a request left unanswered counts too.
        ++requests_;
        switch (answer_.load()) {
        case Answer::Nothing:
            return;
        case Answer::SomethingElse:
            send({0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x01, 0xF7});
            return;
        default:
            break;
        }
        // Held for answer(), which reads values_.
        const std::lock_guard lock(mutex_);
        send(answer());
        return;
    }
    const std::lock_guard lock(mutex_);
    // The loop goes on after a match, so parameters that share a message all take its value.
    for (const auto &[name, p] : map_.parameterList()) {
        if (p->Target.kind == ParameterKind::SysEx) {
            if (const std::optional<int> v = p->Target.sysex->ValueIn(message, channel_))
                values_[name] = *v;
        } else if (p->Target.kind == ParameterKind::Controller && message.size() == 3 &&
                   message[0] == (0xB0 | channel_) && message[1] == ControllerOf(*p)) {
            values_[name] = message[2];
        }
    }
}

std::vector<std::uint8_t> SysExInstrument::answer() const
{
    const DumpRequest &dump = *map_.dump();
    std::vector<std::uint8_t> start = dump.start.Bytes(0, channel_);
    std::vector<std::uint8_t> bytes(dump.AnswerLength(DumpedValueEnds(map_.parameterList())), 0);
    std::copy(start.begin(), start.end(), bytes.begin());
    // Bytes that no parameter fills stay zero. The count check keeps at() from throwing for a
    // parameter that has no value.
    for (const auto &[name, p] : map_.parameterList())
        if (p->DumpAt >= 0 && values_.count(name))
            Pack(bytes, std::size_t(p->DumpAt), p->DumpAs, values_.at(name));
    // Worked out after the values are packed, over the bytes from checksumFrom up to but not
    // including checksumAt: 5 and 20 would cover bytes 5 to 19.
    if (dump.checksumAt >= 0)
        bytes[std::size_t(dump.checksumAt)] = Checksum7(std::span(bytes).subspan(
            std::size_t(dump.checksumFrom), std::size_t(dump.checksumAt - dump.checksumFrom)));
    bytes.back() = 0xF7;
    switch (answer_.load()) {
    case Answer::WrongChecksum:
        // The mask keeps it a 7-bit data byte: 0x7F becomes 0.
        bytes[std::size_t(dump.checksumAt)] = (bytes[std::size_t(dump.checksumAt)] + 1) & 0x7F;
        break;
    case Answer::OtherDevice: {
        // Where the device ID stands: the one byte of the start that another ID changes.
        const SysExTemplate other =
            SysExTemplate::ParseStart(dump.start.Text(), dump.start.DeviceId() + 1, "other");
        const std::vector<std::uint8_t> theirs = other.Bytes(0, channel_);
        std::copy(theirs.begin(), theirs.end(), bytes.begin());
        break;
    }
    case Answer::CutShort:
        // Takes out the three bytes before the closing 0xF7, which stays: 20 bytes become 17.
        bytes.erase(bytes.end() - 4, bytes.end() - 1);
        break;
    default:
        break;
    }
    return bytes;
}

} // namespace tessivar::testing
