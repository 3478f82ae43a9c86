#pragma once

#include "midi/MidiService.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessivar::testing {

// A MIDI service that records every call and fails the calls a test tells it to.
class FakeMidiService final : public IMidiService
{
public:
    struct Device
    {
        std::string name;
        std::uint32_t support = 0;
        MMResult capsResult = kMidiOk;
        MMResult openResult = kMidiOk;
    };
    struct Call
    {
        std::string what; // "open", "close", "short", "long", "getvolume", "setvolume"
        MidiHandle handle = 0;
        std::uint32_t value = 0; // device, word or volume
        std::vector<std::uint8_t> bytes;
    };

    std::vector<Device> devices;
    std::vector<Call> calls;
    std::map<MMResult, std::string> texts;
    // Called before each short or long message; a non-zero result fails it.
    std::function<MMResult(const Call &)> failSend;
    std::uint32_t deviceVolume = 0x12345678;
    MMResult setVolumeResult = kMidiOk;

    int refreshes = 0;
    // Handles that no longer reach their device, as after a server that stopped.
    std::set<MidiHandle> gone;

    // Sources, read live like devices; an open source's handle is 200 + its position.
    std::vector<Device> sources;
    std::set<MidiHandle> openSources;
    int sourceRefreshes = 0;
    // What the next read of any open source hands over, and the code it returns.
    std::vector<MidiInMessage> arriving;
    MMResult readResult = kMidiOk;

    // The list is read live from devices; a refresh is only counted.
    void Refresh() override { ++refreshes; }
    unsigned GetNumDevs() override { return static_cast<unsigned>(devices.size()); }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override
    {
        if (device >= devices.size())
            return kBadDeviceId;
        if (devices[device].capsResult != kMidiOk)
            return devices[device].capsResult;
        caps = {devices[device].name, devices[device].support};
        return kMidiOk;
    }
    MMResult Open(unsigned device, MidiHandle &handle) override
    {
        if (device >= devices.size())
            return kBadDeviceId;
        if (devices[device].openResult != kMidiOk)
            return devices[device].openResult;
        handle = 100 + device;
        gone.erase(handle);
        calls.push_back({"open", handle, device, {}});
        return kMidiOk;
    }
    MMResult Close(MidiHandle handle) override
    {
        calls.push_back({"close", handle, 0, {}});
        return kMidiOk;
    }
    bool IsOpen(MidiHandle handle) override { return gone.count(handle) == 0; }
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override
    {
        return send({"short", handle, word, {}});
    }
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override
    {
        return send({"long", handle, 0, {bytes.begin(), bytes.end()}});
    }
    bool GetErrorText(MMResult code, std::string &text) override
    {
        const auto it = texts.find(code);
        if (it == texts.end())
            return false;
        text = it->second;
        return true;
    }
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override
    {
        calls.push_back({"getvolume", handle, deviceVolume, {}});
        volume = deviceVolume;
        return kMidiOk;
    }
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override
    {
        calls.push_back({"setvolume", handle, volume, {}});
        if (setVolumeResult == kMidiOk)
            deviceVolume = volume;
        return setVolumeResult;
    }

    void RefreshSources() override { ++sourceRefreshes; }
    unsigned GetNumSources() override { return static_cast<unsigned>(sources.size()); }
    MMResult GetSourceName(unsigned source, std::string &name) override
    {
        if (source >= sources.size())
            return kBadDeviceId;
        name = sources[source].name;
        return kMidiOk;
    }
    MMResult OpenSource(unsigned source, MidiHandle &handle) override
    {
        if (source >= sources.size())
            return kBadDeviceId;
        if (sources[source].openResult != kMidiOk)
            return sources[source].openResult;
        handle = 200 + source;
        openSources.insert(handle);
        return kMidiOk;
    }
    MMResult CloseSource(MidiHandle handle) override
    {
        return openSources.erase(handle) == 1 ? kMidiOk : kInvalidHandle;
    }
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override
    {
        if (openSources.count(handle) == 0)
            return kInvalidHandle;
        messages.insert(messages.end(), arriving.begin(), arriving.end());
        arriving.clear();
        return readResult;
    }

    // The short-message words sent, in order.
    std::vector<std::uint32_t> words() const
    {
        std::vector<std::uint32_t> out;
        for (const Call &c : calls)
            if (c.what == "short")
                out.push_back(c.value);
        return out;
    }
    int count(const std::string &what) const
    {
        int n = 0;
        for (const Call &c : calls)
            n += c.what == what;
        return n;
    }

private:
    MMResult send(Call call)
    {
        if (failSend) {
            const MMResult result = failSend(call);
            if (result != kMidiOk)
                return result;
        }
        calls.push_back(std::move(call));
        return kMidiOk;
    }
};

} // namespace tessivar::testing
