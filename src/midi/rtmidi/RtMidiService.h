#pragma once

#include "midi/MidiService.h"
#include "midi/WireFormat.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class RtMidiOut;

namespace tessivar {

// The output ports RtMidi offers: the ALSA sequencer on Linux, CoreMIDI and WinMM
// elsewhere. With no sequencer there are no devices, and nothing is printed; every RtMidi
// failure becomes a result code carrying RtMidi's own text.
class RtMidiService final : public IMidiService
{
public:
    explicit RtMidiService(std::string clientName = "Tessivar");
    ~RtMidiService() override;

    void Refresh() override;
    unsigned GetNumDevs() override { return static_cast<unsigned>(names_.size()); }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override;
    MMResult Open(unsigned device, MidiHandle &handle) override;
    MMResult Close(MidiHandle handle) override;
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override;
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override;
    bool GetErrorText(MMResult code, std::string &text) override;
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override;
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override;

    struct Port;

private:
    Port *port(MidiHandle handle) const;
    MMResult send(Port &port, const std::vector<unsigned char> &bytes);

    std::string clientName_;
    std::vector<std::string> names_; // port names, as last listed
    std::map<MidiHandle, std::unique_ptr<Port>> open_;
    MidiHandle nextHandle_ = 1;
    ResultTexts texts_;
};

} // namespace tessivar
