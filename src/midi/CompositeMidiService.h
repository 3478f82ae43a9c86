#pragma once

#include "MidiService.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tessivar {

// Several services seen as one: the devices (and the sources) of the first, then those of
// the next, as they were when this was created or last refreshed.
class CompositeMidiService final : public IMidiService
{
public:
    explicit CompositeMidiService(std::vector<std::unique_ptr<IMidiService>> backends);

    void Refresh() override;
    unsigned GetNumDevs() override { return static_cast<unsigned>(devices_.size()); }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override;
    MMResult Open(unsigned device, MidiHandle &handle) override;
    MMResult Close(MidiHandle handle) override;
    bool IsOpen(MidiHandle handle) override;
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override;
    MMResult PacedShortMsg(MidiHandle handle, std::uint32_t word, const PacedTime &time) override;
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override;
    MMResult PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                          const PacedTime &time) override;
    bool GetErrorText(MMResult code, std::string &text) override;
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override;
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override;

    void RefreshSources() override;
    unsigned GetNumSources() override { return static_cast<unsigned>(sources_.size()); }
    MMResult GetSourceName(unsigned source, std::string &name) override;
    MMResult OpenSource(unsigned source, MidiHandle &handle) override;
    MMResult CloseSource(MidiHandle handle) override;
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override;
    // The first backend's that brings audio in.
    IAudioInput *AudioInput() override
    {
        for (const auto &backend : backends_)
            if (IAudioInput *input = backend->AudioInput())
                return input;
        return nullptr;
    }

private:
    struct Target
    {
        std::size_t backend;
        MidiHandle handle; // or device
    };
    void listDevices();
    void listSources();
    MMResult tagged(std::size_t backend, MMResult code) const;
    template <class F> MMResult onOpen(MidiHandle handle, F &&call);
    // Opens the entry at index of listed through openIn and keeps its handle in open.
    template <class F>
    MMResult openFrom(const std::vector<Target> &listed, unsigned index,
                      std::map<MidiHandle, Target> &open, MidiHandle &handle, F &&openIn);

    std::vector<std::unique_ptr<IMidiService>> backends_;
    std::vector<Target> devices_;
    std::map<MidiHandle, Target> open_;
    std::vector<Target> sources_;
    std::map<MidiHandle, Target> openSources_;
    MidiHandle nextHandle_ = 1;
};

} // namespace tessivar
