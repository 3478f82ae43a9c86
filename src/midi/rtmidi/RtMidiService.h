#pragma once

#include "midi/MidiBackend.h"
#include "midi/rtmidi/MidiPorts.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// The output ports RtMidi offers: the ALSA sequencer on Linux. With no sequencer there are
// no devices, and nothing is printed; every library failure becomes a result code carrying
// the library's own text.
//
// Ports are known by name without their client and port numbers, so a synthesizer that is
// unplugged and plugged in again is the same device. The list puts "Midi Through" ports,
// which make no sound, after all others. An open port is checked against the system's list
// before a send, at most every kRecheck: a port that is gone refuses the send with an error
// naming it, and one that is back is opened again for the send. Sources (the ports that send)
// are listed and known the same way; a source that is gone is reported by the next read
// after kRecheck.
struct RtMidiPort
{
    std::string name;                              // as listed when opened
    std::unique_ptr<IOutputConnection> connection; // none while the port is gone
    std::chrono::steady_clock::time_point checked;
};

struct RtMidiSource
{
    std::string name;
    std::unique_ptr<IInputConnection> connection;
    std::chrono::steady_clock::time_point checked;
};

class RtMidiService final : public MidiBackend<RtMidiPort, RtMidiSource>
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRecheck{250};

    explicit RtMidiService(std::string clientName = "Tessivar");
    explicit RtMidiService(std::unique_ptr<IMidiPorts> ports,
                           Clock clock = std::chrono::steady_clock::now);
    ~RtMidiService() override;

    void Refresh() override;
    MMResult Open(unsigned device, MidiHandle &handle) override;
    MMResult Close(MidiHandle handle) override;
    bool IsOpen(MidiHandle handle) override;

    void RefreshSources() override;
    MMResult OpenSource(unsigned source, MidiHandle &handle) override;
    MMResult CloseSource(MidiHandle handle) override;
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override;

private:
    MMResult send(RtMidiPort &port, std::span<const std::uint8_t> bytes,
                  const PacedTime *paced) override;
    // Where the port of that name, numbers aside, is listed now.
    std::optional<unsigned> find(const std::string &name);
    std::optional<unsigned> findSource(const std::string &name);
    // Opens the port listed now under name; the connection, or a result code.
    MMResult connect(const std::string &name, std::unique_ptr<IOutputConnection> &connection);

    std::unique_ptr<IMidiPorts> ports_;
    Clock clock_;
};

// A port name without the client and port numbers ALSA appends ("Synth:Synth MIDI 1 24:0"
// is "Synth:Synth MIDI 1").
std::string StablePortName(const std::string &name);

} // namespace tessivar
