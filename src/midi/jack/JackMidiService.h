#pragma once

#include "midi/MidiService.h"
#include "midi/WireFormat.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessivar {

// The MIDI inputs of other JACK clients as output devices. Opening one creates a JACK
// client with one MIDI output port connected to that input. Sends are queued in a ring
// buffer that the JACK process cycle empties; they never block. With no JACK server
// there are no devices, and nothing is printed.
class JackMidiService final : public IMidiService
{
public:
    explicit JackMidiService(std::string clientName = "Tessivar");
    ~JackMidiService() override;

    unsigned GetNumDevs() override { return static_cast<unsigned>(inputs_.size()); }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override;
    MMResult Open(unsigned device, MidiHandle &handle) override;
    MMResult Close(MidiHandle handle) override;
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override;
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override;
    bool GetErrorText(MMResult code, std::string &text) override;
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override;
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override;

    struct Connection;

private:
    Connection *connection(MidiHandle handle) const;
    MMResult send(Connection &connection, std::span<const std::uint8_t> bytes);

    std::string clientName_;
    std::vector<std::string> inputs_; // full port names, as listed when created
    std::map<MidiHandle, std::unique_ptr<Connection>> open_;
    MidiHandle nextHandle_ = 1;
    bool serverStopped_ = false; // seen by a connection; this run stays without JACK
    ResultTexts texts_;
};

} // namespace tessivar
