/*
 * Polls one MIDI input for two purposes: the answer to a dump request and the movements of the
 * instrument's panel. RequestDump sends the request and notes what is awaited; later Poll calls
 * compare arriving messages with that note, parse the answer through ReadDump and give the patch
 * to the session. When following is on, the same loop passes the other messages to the session. An
 * input must be opened before a request, and opening or closing drops an awaited answer and an
 * untold program change.
 */
#include "InstrumentSource.h"

#include "ReadBack.h"
#include "core/Error.h"
#include "midi/Midi.h"
#include "midi/MidiBytes.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tessivar {

namespace {

// True when a SysEx parameter of list finds its own value in message. The kind is tested first
// because sysex is dereferenced only for that kind.
bool isParameterMessage(const ParameterList &list, std::span<const std::uint8_t> message,
                        std::uint8_t channel)
{
    return std::any_of(list.begin(), list.end(), [&](const auto &item) {
        const WireTarget &t = item.second->Target;
        return t.kind == ParameterKind::SysEx && t.sysex->ValueIn(message, channel);
    });
}

} // namespace

InstrumentSource::~InstrumentSource()
{
    Close();
}

std::vector<std::string> InstrumentSource::ListSources()
{
    service_.RefreshSources();
    names_.clear();
    const unsigned count = service_.GetNumSources();
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        // A source whose name cannot be read keeps its place with an empty name, so an index into
        // names_ stays the position that Open passes to the service.
        names_.push_back(service_.GetSourceName(i, name) == kMidiOk ? name : std::string());
    }
    return names_;
}

void InstrumentSource::Open(unsigned position)
{
    Close();
    MidiHandle handle = 0;
    CheckMIDIResult(service_, service_.OpenSource(position, handle), true);
    // Set only once the check has passed, so a failed opening leaves no handle to close.
    handle_ = handle;
    name_ = position < names_.size() ? names_[position] : std::string();
}

void InstrumentSource::Close()
{
    reading_.reset();
    newProgram_ = false;
    // The exchange empties handle_ before the service is called, so closing again, as the
    // destructor does, finds nothing to close.
    if (handle_)
        service_.CloseSource(*std::exchange(handle_, std::nullopt));
    name_.clear();
}

void InstrumentSource::RequestDump(IMIDIOut &out, std::uint8_t channel, const DumpRequest &dump,
                                   Clock::time_point now)
{
    if (!handle_)
        throw Error("Choose the MIDI input the instrument's MIDI output reaches first: the "
                    "program reads its answer there.");
    reading_.reset();
    out.SystemExclusive(dump.request.Bytes(0, channel));
    // now was taken before the request was sent, so an answer stamped during the sending still
    // passes the test against sent in Poll.
    reading_ = Reading{dump, channel, now, now + answerLimit_};
}

InstrumentSource::Polled InstrumentSource::Poll(PatchSession &session, const ParameterList &list,
                                                std::uint8_t channel, bool follow,
                                                Clock::time_point now)
{
    Polled polled;
    if (!handle_)
        return polled;
    arrived_.clear();
    const MMResult result = service_.ReadSource(*handle_, arrived_);
    std::optional<Error> unread; // told once everything that came was taken
    for (const MidiInMessage &m : arrived_) {
        const std::span<const std::uint8_t> message = m.message();
        if (reading_ && m.at >= reading_->sent) {
            // An instrument may answer in the form its parameter messages take (a data set of
            // its memory): what one of the map's parameters makes came from the panel.
            if (LooksLikeAnswer(reading_->dump, message, reading_->channel) &&
                !isParameterMessage(list, message, reading_->channel)) {
                const Reading answered = std::move(*reading_);
                reading_.reset(); // a failed read is over too
                try {
                    Patch patch = ReadDump(answered.dump, list, message, answered.channel);
                    session.Adopt(answered.channel, patch);
                    polled.read = std::move(patch);
                } catch (const Error &e) {
                    unread = e;
                }
                continue;
            }
            // Counted for the time-out text only; the message still goes on to the follow step, so
            // a knob turned during the wait is not lost.
            ++reading_->others;
            reading_->last.assign(message.begin(), message.end());
        }
        if (!follow)
            continue;
        // The low four bits of the status byte are the channel, so a program change on another
        // channel does not match.
        if (message.size() == 2 && message[0] == (kProgramChange | (channel & 0x0F)))
            newProgram_ = true;
        else if (session.Heard(channel, message, list))
            ++polled.followed;
    }
    // Looked at after the loop, so messages delivered along with a failure are still taken. Close
    // comes first because the check raises.
    if (result != kMidiOk) {
        Close();
        CheckMIDIResult(service_, result, true);
    }
    if (unread)
        throw *unread;
    // Tested after the messages were taken, so an answer found in this same poll counts even when
    // now is past due.
    if (reading_ && now >= reading_->due) {
        const Reading missed = std::move(*reading_);
        reading_.reset();
        char limit[32];
        // The limit is shown in seconds without trailing zeros: 3000 ms gives 3, 2500 ms gives
        // 2.5.
        std::snprintf(limit, sizeof limit, "%g", double(answerLimit_.count()) / 1000);
        if (missed.others == 0)
            throw Error(std::string("The instrument did not answer within ") + limit + " s on \"" +
                        name_ +
                        "\": check that its MIDI output reaches that input, that it answers dump "
                        "requests, and that its device ID is the map's.");
        throw Error("The instrument sent " + std::to_string(missed.others) +
                    (missed.others == 1 ? " message" : " messages") + " within " + limit +
                    " s on \"" + name_ +
                    "\", none of them the answer to the map's dump request "
                    "(the last: " +
                    MessageInBrief(missed.last) + ").");
    }
    // Told once no answer is awaited: one under way may hold the program before.
    if (newProgram_ && !reading_) {
        polled.newProgram = true;
        newProgram_ = false;
    }
    return polled;
}

} // namespace tessivar
