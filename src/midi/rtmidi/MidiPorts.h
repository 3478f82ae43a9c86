#pragma once

#include "midi/MidiService.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

// One open output port of the MIDI library.
class IOutputConnection
{
public:
    // Closes the port.
    virtual ~IOutputConnection() = default;
    // Hands one complete message to the library; false with its text in failure.
    virtual bool send(std::span<const std::uint8_t> bytes, std::string &failure) = 0;
};

// One open input port of the MIDI library.
class IInputConnection
{
public:
    // Closes the port.
    virtual ~IInputConnection() = default;
    // Appends what arrived since the last call, oldest first; false when some was lost.
    virtual bool read(std::vector<MidiInMessage> &messages) = 0;
};

// What the RtMidi service needs of the MIDI library: its output ports and its input ports
// as the system lists them now, and opening one. The service keeps every rule of its own above
// this, so a recording fake can stand in for the library in tests.
class IMidiPorts
{
public:
    virtual ~IMidiPorts() = default;

    virtual unsigned count() = 0;
    // The name of the port at index; nothing when it cannot be read.
    virtual std::optional<std::string> name(unsigned index) = 0;
    // Opens the port at index; nullptr with the library's text in failure.
    virtual std::unique_ptr<IOutputConnection> open(unsigned index, std::string &failure) = 0;

    // The same for the ports that send: an instrument's output. A library without input
    // lists none.
    virtual unsigned sourceCount() { return 0; }
    virtual std::optional<std::string> sourceName(unsigned index)
    {
        (void)index;
        return std::nullopt;
    }
    virtual std::unique_ptr<IInputConnection> openSource(unsigned index, std::string &failure)
    {
        (void)index, (void)failure;
        return nullptr;
    }
};

// RtMidi's ALSA sequencer ports (CoreMIDI and WinMM elsewhere), or none when the system has
// no sequencer or RtMidi was built without its API. Prints nothing.
std::unique_ptr<IMidiPorts> CreateRtMidiPorts(const std::string &clientName);

} // namespace tessivar
