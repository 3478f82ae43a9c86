#pragma once

#include "MidiService.h"
#include "WireFormat.h"

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessivar {

// What every backend on a MIDI library shares: the devices and sources listed by name, the
// tables of open handles (each output with what the backend keeps for it, Held, and its
// running status; each source with what it keeps for that, Source), the texts of result
// codes, the rules for short and empty messages, and no volume control. A backend lists its
// devices and sources, opens, closes, sends one complete message and reads.
template <class Held, class Source> class MidiBackend : public IMidiService
{
public:
    unsigned GetNumDevs() override { return static_cast<unsigned>(names_.size()); }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override
    {
        return CapsFromNames(names_, device, caps);
    }
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override
    {
        return shortMsg(handle, word, nullptr);
    }
    MMResult PacedShortMsg(MidiHandle handle, std::uint32_t word, const PacedTime &time) override
    {
        return shortMsg(handle, word, &time);
    }
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override
    {
        return longMsg(handle, bytes, nullptr);
    }
    MMResult PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                          const PacedTime &time) override
    {
        return longMsg(handle, bytes, &time);
    }
    bool GetErrorText(MMResult code, std::string &text) override { return texts_.text(code, text); }
    unsigned GetNumSources() override { return static_cast<unsigned>(sourceNames_.size()); }
    MMResult GetSourceName(unsigned source, std::string &name) override
    {
        if (source >= sourceNames_.size())
            return kBadDeviceId;
        name = sourceNames_[source];
        return kMidiOk;
    }
    MMResult GetVolume(MidiHandle, std::uint32_t &) override { return kNotSupported; }
    MMResult SetVolume(MidiHandle, std::uint32_t) override { return kNotSupported; }

protected:
    // Sends one complete message through what the backend keeps for an open handle; paced
    // tells when a pacer's message was due and its least gap, and is null for any other.
    virtual MMResult send(Held &held, std::span<const std::uint8_t> bytes,
                          const PacedTime *paced) = 0;

    // A new handle for held.
    MidiHandle addHandle(Held held)
    {
        const MidiHandle handle = nextHandle_++;
        open_.emplace(handle, Open{std::move(held), {}});
        return handle;
    }
    // What is kept for handle, or nullptr for a handle not open.
    Held *held(MidiHandle handle)
    {
        const auto it = open_.find(handle);
        return it == open_.end() ? nullptr : &it->second.held;
    }
    // Forgets handle; false when it was not open.
    bool removeHandle(MidiHandle handle) { return open_.erase(handle) == 1; }
    // Calls f(Held &) for every open handle.
    template <class F> void forEachHandle(F &&f)
    {
        for (auto &entry : open_)
            f(entry.second.held);
    }

    // The same for sources, whose handles are their own.
    MidiHandle addSource(Source source)
    {
        const MidiHandle handle = nextSource_++;
        sources_.emplace(handle, std::move(source));
        return handle;
    }
    Source *source(MidiHandle handle)
    {
        const auto it = sources_.find(handle);
        return it == sources_.end() ? nullptr : &it->second;
    }
    bool removeSource(MidiHandle handle) { return sources_.erase(handle) == 1; }
    template <class F> void forEachSource(F &&f)
    {
        for (auto &entry : sources_)
            f(entry.second);
    }

    std::vector<std::string> names_;       // the devices, as last listed
    std::vector<std::string> sourceNames_; // the sources, as last listed
    ResultTexts texts_;

private:
    MMResult longMsg(MidiHandle handle, std::span<const std::uint8_t> bytes, const PacedTime *paced)
    {
        const auto it = open_.find(handle);
        if (it == open_.end())
            return kInvalidHandle;
        // No library takes an empty message (RtMidi would throw std::out_of_range).
        if (bytes.empty())
            return texts_.code(kIncompleteMessage);
        return send(it->second.held, bytes, paced);
    }
    MMResult shortMsg(MidiHandle handle, std::uint32_t word, const PacedTime *paced)
    {
        const auto it = open_.find(handle);
        if (it == open_.end())
            return kInvalidHandle;
        return SendShortMessage(it->second.decoder, texts_, word,
                                [&](auto bytes) { return send(it->second.held, bytes, paced); });
    }

    struct Open
    {
        Held held;
        ShortMessageDecoder decoder;
    };
    std::map<MidiHandle, Open> open_;
    MidiHandle nextHandle_ = 1;
    std::map<MidiHandle, Source> sources_;
    MidiHandle nextSource_ = 1;
};

} // namespace tessivar
