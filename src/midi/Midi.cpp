/*
 * Sends MIDI messages to an open output device and keeps the list of devices such ports are opened
 * from. Channel messages pass through sendChannelMessage to sendShortMessage, System Exclusive and
 * tuning messages through sendLongMessage. Both ends either call the service directly and raise
 * its failure, or hand the message to the pacer, whose failures come back through TakePacedEvents.
 * The port remembers sounding notes, the last status byte and the volume. MidiOutputDevices holds
 * its ports weakly, so a port closes when its last user lets go.
 */
#include "Midi.h"

#include "MMSysError.h"
#include "MidiBytes.h"

#include <cassert>

namespace tessivar {

void CheckMIDIResult(IMidiService &service, MMResult code, bool input)
{
    if (code == kMidiOk)
        return;
    std::string text;
    if (service.GetErrorText(code, text)) {
        // The limit applies to the service's text alone; the prefix is added after the cut.
        if (text.size() > 255)
            text.resize(255);
        throw EMIDIError((input ? "(MIDI Input:) " : "(MIDI Output:) ") + text);
    }
    std::rethrow_exception(CreateMMSysError(code));
}

void IMIDIOut::ControlChanges(std::uint8_t channel, const ControlSequence &messages)
{
    // On a port without a pacer a failure raises out of the loop, so the remaining messages of the
    // sequence are not sent.
    for (const ControlMessage &m : messages)
        ControlChange(channel, m.controller, m.value);
}

TMIDIOut::TMIDIOut(SerializedMidiService &service, unsigned device) : service_(service)
{
    // Capabilities are read before opening: a failure in either call leaves the constructor, and
    // the destructor, which would close the handle, does not run.
    CheckMIDIResult(service_, service_.GetDevCaps(device, caps_));
    CheckMIDIResult(service_, service_.Open(device, handle_));
}

TMIDIOut::~TMIDIOut()
{
    // What still waits is dropped: All Notes Off goes out at once.
    if (pacer_)
        pacer_->DropWaiting();
    // Nobody is left to tell when silencing fails here; closing the device must go on.
    try {
        // Needs the pacer still alive, since on a paced port the Note Offs are handed to it.
        SwitchAllNotesOff();
    } catch (const std::exception &) {
    }
    pacer_.reset(); // sends the All Notes Off, then ends its thread
    // Closing comes last because the pacer's thread sends through this same handle until it has
    // ended.
    service_.Close(handle_);
}

void TMIDIOut::SetSpacing(std::chrono::microseconds spacing)
{
    // Kept apart from the pacer so that TakePacedEvents can tell a pacer that is only finishing
    // its patch from one still wanted.
    spacing_ = spacing;
    if (spacing.count() > 0) {
        if (pacer_)
            pacer_->SetSpacing(spacing);
        else
            pacer_ = std::make_unique<Pacer>(
                [this](const WireMessage &message, const PacedTime &time) {
                    // Runs for the pacer and reaches service_ and handle_ through this, so the
                    // port must outlive its pacer and stay at the same address.
                    return message.IsSysEx() ? service_.PacedLongMsg(handle_, message.sysex, time)
                                             : service_.PacedShortMsg(handle_, message.word, time);
                },
                spacing);
        return;
    }
    if (!pacer_)
        return;
    if (pacer_->Idle())
        pacer_.reset();
    else
        pacer_->SetSpacing(spacing);
}

std::uint64_t TMIDIOut::QueueBurst(std::vector<WireGroup> groups)
{
    assert(pacer_ && "a burst needs a spacing");
    return pacer_->Queue(std::move(groups));
}

void TMIDIOut::DropWaiting()
{
    if (pacer_)
        pacer_->DropWaiting();
}

std::vector<PacedEvent> TMIDIOut::TakePacedEvents()
{
    if (!pacer_)
        return {};
    // Events are fetched before the pacer may be destroyed below, as they could not be asked for
    // afterwards.
    std::vector<PacedEvent> events = pacer_->TakeEvents();
    if (spacing_.count() == 0 && pacer_->Idle())
        pacer_.reset(); // set to 0 while a patch went out, which now has gone
    for (PacedEvent &event : events) {
        if (event.kind != PacedEvent::Kind::Failed)
            continue;
        try {
            // Called for the error it raises: the handler keeps only the text, so a paced failure
            // reads the same as one raised by a direct send.
            CheckMIDIResult(service_, event.code);
        } catch (const std::exception &e) {
            event.message = e.what();
        }
    }
    return events;
}

bool TMIDIOut::GetNoteState(std::uint8_t channel, std::uint8_t note) const
{
    return channel < notes_.size() && notes_[channel].contains(note);
}

std::uint16_t TMIDIOut::GetChannelVolume(int side)
{
    service_.GetVolume(handle_, volume_);
    // The left level is the low 16 bits and the right the high 16: 0x80004000 gives 0x4000 for
    // side 0 and 0x8000 for side 1.
    return static_cast<std::uint16_t>(side == 0 ? volume_ & 0xFFFFu : volume_ >> 16);
}

void TMIDIOut::SetRunningStatus(bool on)
{
    runningStatus_ = on;
    // No channel message has status 0, so the next one is sure to carry its status byte.
    lastStatus_ = 0;
}

void TMIDIOut::SetChannelVolume(int side, std::uint16_t level)
{
    // The service takes both sides in one value, so the other side is read first and passed back
    // unchanged.
    if (side == 0)
        setStereoVolume(level, GetChannelVolume(1));
    else
        setStereoVolume(GetChannelVolume(0), level);
}

void TMIDIOut::NoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity)
{
    sendChannelMessage(kNoteOn, channel, note, velocity);
    // The check keeps the index inside the 16 sets. On a paced port the note is recorded once
    // handed over, before the outcome of sending is known.
    if (channel < notes_.size())
        notes_[channel].add(note);
}

void TMIDIOut::NoteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity)
{
    sendChannelMessage(kNoteOff, channel, note, velocity);
    if (channel < notes_.size())
        notes_[channel].remove(note);
}

void TMIDIOut::PitchWheelChange(std::uint8_t channel, std::int16_t value)
{
    // Shifts the signed range to 0..16383, then sends the low 7 bits first. The centre 0 becomes
    // 8192, sent as 0 and 64; 8191 becomes 16383, sent as 127 and 127.
    const auto v = static_cast<std::uint16_t>(value + 8192);
    sendChannelMessage(kPitchWheel, channel, static_cast<std::uint8_t>(v & 0x7F),
                       static_cast<std::uint8_t>(v >> 7));
}

void TMIDIOut::ControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value)
{
    sendChannelMessage(kControlChange, channel, controller, value);
}

void TMIDIOut::AllNotesOff(std::uint8_t channel)
{
    ControlChange(channel, kAllNotesOff, 0);
    if (channel < notes_.size())
        notes_[channel].clear();
}

void TMIDIOut::SwitchAllNotesOff()
{
    // Some instruments ignore All Notes Off: each sounding note gets its own Note Off first.
    for (std::uint8_t channel = 0; channel < notes_.size(); ++channel) {
        if (notes_[channel].empty())
            continue;
        // NoteOff removes the note from the set being searched, so the loop counts note numbers
        // instead of iterating over the set.
        for (int note = 0; note <= ValueSet::kMax; ++note)
            if (notes_[channel].contains(note))
                NoteOff(channel, static_cast<std::uint8_t>(note), kReleaseVelocity);
        AllNotesOff(channel);
    }
}

void TMIDIOut::ProgramChange(std::uint8_t channel, std::uint8_t program)
{
    // The message has a single data byte; the 0 only fills the unused place.
    sendChannelMessage(kProgramChange, channel, program, 0);
}

void TMIDIOut::SendNoteTuning(std::span<const std::uint32_t> entries)
{
    // The count travels in one data byte, which has 7 bits.
    if (entries.size() > 127)
        throw EMIDIError("A note tuning message holds at most 127 entries");
    std::vector<std::uint8_t> bytes = {
        0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, static_cast<std::uint8_t>(entries.size())};
    // Each entry goes out lowest byte first, so 0x04030201 is sent as 01 02 03 04. The bytes are
    // not masked, so callers keep each below 0x80.
    for (std::uint32_t entry : entries)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(entry >> shift));
    bytes.push_back(0xF7);
    sendLongMessage(bytes);
}

void TMIDIOut::SystemExclusive(std::span<const std::uint8_t> bytes)
{
    // The size test must come first, as front and back may not be called on an empty span.
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
        throw EMIDIError("A System Exclusive message runs from F0 to F7");
    sendLongMessage(bytes);
}

void TMIDIOut::sendShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint32_t d1 = data1 & 0x7Fu;
    const std::uint32_t d2 = data2 & 0x7Fu;
    if (pacer_) { // whole messages: what the pacer sends between them is not ours to know
        pacer_->SendNow({status | d1 << 8 | d2 << 16});
        lastStatus_ = 0;
        return;
    }
    const bool continues = runningStatus_ && status == lastStatus_;
    // The first byte to send sits lowest. Status 0x90 with data 60 and 100 makes 0x643C90;
    // repeated under running status it shrinks to 0x643C.
    const std::uint32_t word = continues ? d1 | d2 << 8 : status | d1 << 8 | d2 << 16;
    CheckMIDIResult(service_, service_.ShortMsg(handle_, word));
    // Only a status byte the device has received may be left out of the next message.
    lastStatus_ = status;
}

void TMIDIOut::sendChannelMessage(std::uint8_t kind, std::uint8_t channel, std::uint8_t data1,
                                  std::uint8_t data2)
{
    assert((kind & 0x0F) == 0 && "Invalid MIDI Channel Message");
    // The channel fills the low four bits that the assertion requires to be clear: 0xB0 on channel
    // 3 becomes 0xB3.
    sendShortMessage(static_cast<std::uint8_t>(kind | channel), data1, data2);
}

void TMIDIOut::sendLongMessage(std::span<const std::uint8_t> bytes)
{
    // The span only views the caller's bytes; the copy can be moved into the pacer, which may send
    // it after this call has returned.
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    if (pacer_) { // after what the pacer holds, as a short message would be
        pacer_->SendNow({WireMessage(std::move(buffer))});
        lastStatus_ = 0;
        return;
    }
    // A System Exclusive message ends running status: the next short message carries its own.
    lastStatus_ = 0;
    CheckMIDIResult(service_, service_.LongMsg(handle_, buffer));
}

void TMIDIOut::setStereoVolume(std::uint16_t left, std::uint16_t right)
{
    const std::uint32_t w = std::uint32_t(right) << 16 | left;
    if (w == volume_)
        return;
    // Without volume support nothing is sent and the level is merely remembered. If the service
    // fails, the error leaves before volume_ changes.
    if (caps_.support & kSupportsVolume)
        CheckMIDIResult(service_, service_.SetVolume(handle_, w));
    volume_ = w;
}

MidiOutputDevices::MidiOutputDevices(IMidiService &system) : service_(system)
{
    list();
}

void MidiOutputDevices::Refresh()
{
    // Links are saved by name because list() empties ports_ and device numbers may shift. They
    // stay weak, so saving them keeps no port open.
    std::vector<std::pair<std::string, std::weak_ptr<TMIDIOut>>> links;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (!ports_[i].expired())
            links.emplace_back(names_[i], ports_[i]);
    service_.Refresh();
    list();
    for (const auto &[name, port] : links) {
        const auto held = port.lock();
        if (!held || !held->IsOpen())
            continue; // choosing the entry opens a port that works on the system as it is now
        // With two devices of one name, the first port takes the first free entry and the second
        // the next, as a linked entry no longer counts as expired.
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name && ports_[i].expired()) {
                ports_[i] = port;
                break;
            }
    }
}

void MidiOutputDevices::list()
{
    names_.clear();
    devices_.clear();
    ports_.clear();
    const unsigned count = service_.GetNumDevs();
    for (unsigned device = 0; device < count; ++device) {
        MidiOutCaps caps;
        if (service_.GetDevCaps(device, caps) != kMidiOk)
            continue;
        names_.push_back(caps.productName);
        // Positions and device numbers part once a device is skipped: if device 1 of 0, 1 and 2
        // cannot be read, position 1 means device 2. The three vectors must stay equally long.
        devices_.push_back(device);
    }
    ports_.resize(names_.size());
}

std::shared_ptr<IMIDIOut> MidiOutputDevices::OpenMIDIOutput(int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= names_.size())
        return nullptr;
    std::weak_ptr<TMIDIOut> &link = ports_[static_cast<std::size_t>(position)];
    std::shared_ptr<TMIDIOut> port = link.lock();
    if (!port || !port->IsOpen()) {
        port = std::make_shared<TMIDIOut>(service_, devices_[static_cast<std::size_t>(position)]);
        // Set only after opening succeeded. An unreachable port it replaces lives on with whoever
        // still holds it.
        link = port;
    }
    return port;
}

IMIDIOut &OpenOutput(IMIDIOut *out)
{
    if (out == nullptr)
        throw Error("No MIDI output device is open: choose one in the list first");
    return *out;
}

} // namespace tessivar
