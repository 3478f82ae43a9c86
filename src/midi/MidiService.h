#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

class IAudioInput;

using MMResult = std::uint32_t;
using MidiHandle = std::uint64_t;

// When a pacer sends a message, and the least time there must be at the receiver between it
// and the paced message before it.
struct PacedTime
{
    std::chrono::steady_clock::time_point due;
    std::chrono::microseconds leastGap{0};
};

// Result codes with a fixed meaning for every service; a service has codes of its own
// besides, and describes those through GetErrorText.
enum : MMResult {
    kMidiOk = 0,
    kBadDeviceId = 2,   // "Device ID out of range"
    kInvalidHandle = 5, // "Device handle is invalid"
    kNotSupported = 8,  // "Function isn't supported"
};

// Capabilities of one output device.
struct MidiOutCaps
{
    std::string productName;
    std::uint32_t support = 0; // kSupportsVolume when the device has a volume control
};
inline constexpr std::uint32_t kSupportsVolume = 1;

// One message from a MIDI source and when it arrived: a channel message, a system message of
// up to three bytes, or a whole System Exclusive message (F0 to F7) in sysex.
struct MidiInMessage
{
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint8_t> sysex = {};

    std::span<const std::uint8_t> message() const
    {
        return sysex.empty() ? std::span<const std::uint8_t>(bytes.data(), size)
                             : std::span<const std::uint8_t>(sysex);
    }
};

// What the MIDI port and the learning session need from the system's MIDI service: outputs
// (devices, numbered 0..GetNumDevs()-1) and sources to read from. Every call returns 0 on
// success or a result code.
class IMidiService
{
public:
    virtual ~IMidiService() = default;

    // Reads the list of devices again. Open handles stay valid; device numbers may change.
    virtual void Refresh() = 0;
    virtual unsigned GetNumDevs() = 0;
    virtual MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) = 0;
    virtual MMResult Open(unsigned device, MidiHandle &handle) = 0;
    // Delivers everything sent before it, then closes.
    virtual MMResult Close(MidiHandle handle) = 0;
    // False for a handle that can never send again: closed, or opened on a system that has
    // gone since (a JACK server that stopped, even when another one runs now).
    virtual bool IsOpen(MidiHandle handle) = 0;
    // word: status byte lowest, then the data bytes; a word whose lowest byte is a data
    // byte continues the last status sent (running status).
    virtual MMResult ShortMsg(MidiHandle handle, std::uint32_t word) = 0;
    // ShortMsg for a complete message a pacer sends at the time it is due (now, or a moment
    // ago). A service that sends in cycles places it in the next cycle where that time fell
    // in the one before, and never closer than the least gap after the paced message before
    // it, however late a cycle starts, so the spacing holds to the frame at the receiver;
    // others send it as ShortMsg does.
    virtual MMResult PacedShortMsg(MidiHandle handle, std::uint32_t word, const PacedTime &time)
    {
        (void)time;
        return ShortMsg(handle, word);
    }
    // Returns once the device has taken the bytes.
    virtual MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) = 0;
    // LongMsg for a System Exclusive message a pacer sends at its time, placed as
    // PacedShortMsg places a short one.
    virtual MMResult PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                                  const PacedTime &time)
    {
        (void)time;
        return LongMsg(handle, bytes);
    }
    // The service's text for one of its codes; false when it has none.
    virtual bool GetErrorText(MMResult code, std::string &text) = 0;
    // Left level in the low 16 bits, right in the high 16 bits.
    virtual MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) = 0;
    virtual MMResult SetVolume(MidiHandle handle, std::uint32_t volume) = 0;

    // Sources: what sends MIDI to the program (an instrument's output), numbered
    // 0..GetNumSources()-1 as RefreshSources last listed them. Their handles are their own:
    // never given to the output calls. A service without input lists none.
    virtual void RefreshSources() {}
    virtual unsigned GetNumSources() { return 0; }
    virtual MMResult GetSourceName(unsigned source, std::string &name)
    {
        (void)source, (void)name;
        return kBadDeviceId;
    }
    virtual MMResult OpenSource(unsigned source, MidiHandle &handle)
    {
        (void)source, (void)handle;
        return kBadDeviceId;
    }
    virtual MMResult CloseSource(MidiHandle handle)
    {
        (void)handle;
        return kInvalidHandle;
    }
    // Appends what arrived since the last call, oldest first. A result code when some of it
    // was lost (more arrived between two calls than the service keeps) or when the source
    // can send no more (it left, or its server stopped); what did arrive is appended even so.
    virtual MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages)
    {
        (void)handle, (void)messages;
        return kInvalidHandle;
    }

    // The audio the service's system brings in, where it does (JACK); nullptr otherwise.
    virtual IAudioInput *AudioInput() { return nullptr; }
};

} // namespace tessivar
