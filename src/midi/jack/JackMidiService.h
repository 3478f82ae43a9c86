#pragma once

#include "JackAudioService.h"
#include "midi/MidiBackend.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessivar {

// The MIDI inputs of other JACK clients as output devices. The service is one JACK client
// for the whole run, named clientName (the server makes the name unique when another
// client has it); opening a device adds one MIDI output port connected to that input.
//
// Delivery: a send is queued for the next process cycle. It is refused with a result code,
// never queued, when the server has stopped or stopped running this client's process cycle,
// or when the port's input is no longer connected and cannot be connected again. Queued
// messages go out in the next cycle (a fresh connection first settles for a few
// milliseconds); none is held to go out later. A burst longer than one cycle carries (a
// patch file of thousands of messages) goes out across as many cycles as it needs: a send
// that finds the queue full waits while the cycles take from it. A send may also ask the
// server to connect the port again, which takes a round trip.
//
// Sources are the MIDI outputs of other JACK clients; opening one adds a MIDI input port
// ("in") connected to it. Each process cycle moves what the port received into a ring the
// reader empties, with the time each message arrived.
//
// The audio input (JackAudioService) is the same client's: what a process cycle takes in for
// it goes through a ring of its own.
//
// With no JACK server there are no devices, and nothing is printed. After the server
// stopped, the next Refresh or Open connects to whatever server runs then.
namespace jack {
struct JackPort;
struct JackSource;
struct JackClient;
} // namespace jack

class JackMidiService final : public MidiBackend<jack::JackPort *, jack::JackSource *>
{
public:
    // resendAfterXruns: what may have been lost in a skipped cycle is sent once more (see
    // RecentMessages); a test that counts every message exactly once turns it off.
    explicit JackMidiService(std::string clientName = "Tessivar", bool resendAfterXruns = true);
    ~JackMidiService() override;

    void Refresh() override;
    MMResult Open(unsigned device, MidiHandle &handle) override;
    MMResult Close(MidiHandle handle) override;
    bool IsOpen(MidiHandle handle) override;

    void RefreshSources() override;
    MMResult OpenSource(unsigned source, MidiHandle &handle) override;
    MMResult CloseSource(MidiHandle handle) override;
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override;

    IAudioInput *AudioInput() override { return &audio_; }

    // The name the server gave this run's client; empty while there is none.
    std::string clientName() const;

    using Client = jack::JackClient;
    using Port = jack::JackPort;

private:
    friend class JackAudioService; // the audio inputs are the client's too

    // The client, opened when there is none or the one there is lost its server.
    Client *liveClient();
    void dropClient();
    static bool stillConnected(const Client &c, const Port &p);
    // port is nullptr for a port that went with an earlier client.
    MMResult send(Port *&port, std::span<const std::uint8_t> bytes,
                  const PacedTime *paced) override;

    std::string clientName_;
    bool resendAfterXruns_;
    std::unique_ptr<Client> client_;
    JackAudioService audio_{*this};
    // The handles hold the ports (and sources) of client_; a handle of an earlier client
    // holds nullptr.
};

} // namespace tessivar
