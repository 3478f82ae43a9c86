#pragma once

#include "midi/Midi.h"
#include "midi/SerializedMidiService.h"

#include <benchmark/benchmark.h>

namespace tessivar {

// A MIDI service that takes every message and keeps nothing, so what is measured is our own
// time.
class NullMidiService : public IMidiService
{
public:
    void Refresh() override {}
    unsigned GetNumDevs() override { return 1; }
    MMResult GetDevCaps(unsigned, MidiOutCaps &caps) override
    {
        caps.productName = "null";
        return kMidiOk;
    }
    MMResult Open(unsigned, MidiHandle &handle) override
    {
        handle = 1;
        return kMidiOk;
    }
    MMResult Close(MidiHandle) override { return kMidiOk; }
    bool IsOpen(MidiHandle) override { return true; }
    MMResult ShortMsg(MidiHandle, std::uint32_t word) override
    {
        benchmark::DoNotOptimize(word);
        return kMidiOk;
    }
    MMResult LongMsg(MidiHandle, std::span<const std::uint8_t>) override { return kMidiOk; }
    bool GetErrorText(MMResult, std::string &) override { return false; }
    MMResult GetVolume(MidiHandle, std::uint32_t &) override { return kNotSupported; }
    MMResult SetVolume(MidiHandle, std::uint32_t) override { return kNotSupported; }
};

// A MIDI port over the service that keeps nothing.
struct NullPort
{
    NullMidiService null;
    SerializedMidiService service{null};
    TMIDIOut port{service, 0};
};

} // namespace tessivar
