/*
 * Joins several MIDI backends into one service by translating device numbers, handles and result
 * codes. Device and source numbers index flat lists gathered from the backends in order. Opening
 * an entry gives out a handle from this class's own counter and records the backend and local
 * handle behind it. Later calls look that record up, forward to the backend and tag its result, so
 * that GetErrorText can find the backend that produced the code.
 */
#include "CompositeMidiService.h"

namespace tessivar {

namespace {

// A backend's own codes (the fixed ones lie below) carry its position in the top byte.
constexpr MMResult kFirstOwnCode = 0x1000;
constexpr int kBackendShift = 24;

} // namespace

CompositeMidiService::CompositeMidiService(std::vector<std::unique_ptr<IMidiService>> backends)
    : backends_(std::move(backends))
{
    // The lists are filled from what the backends report already; no backend is refreshed here.
    listDevices();
    listSources();
}

void CompositeMidiService::Refresh()
{
    // The backends must refresh before the list is rebuilt, because their new counts shape it. A
    // device number from before may then mean another device, while open handles still work
    // through their own records in open_.
    for (const auto &backend : backends_)
        backend->Refresh();
    listDevices();
}

void CompositeMidiService::listDevices()
{
    // With backends of 2 and 3 devices, device 3 becomes {1, 1}: the second backend's second
    // device. The handle field holds a local device number here, not an open handle.
    devices_.clear();
    for (std::size_t b = 0; b < backends_.size(); ++b) {
        const unsigned count = backends_[b]->GetNumDevs();
        for (unsigned d = 0; d < count; ++d)
            devices_.push_back({b, d});
    }
}

MMResult CompositeMidiService::tagged(std::size_t backend, MMResult code) const
{
    // Codes below kFirstOwnCode mean the same in each backend, so they pass unchanged and carry no
    // position.
    if (code < kFirstOwnCode)
        return code;
    // The position is stored plus one, so that a zero top byte means no backend: code 0x1005 from
    // backend 1 becomes 0x02001005. A backend's own code has to fit in the low 24 bits, or it
    // would mix with the position.
    return code | static_cast<MMResult>(backend + 1) << kBackendShift;
}

template <class F> MMResult CompositeMidiService::onOpen(MidiHandle handle, F &&call)
{
    // Only open_ is searched, so a source's handle is refused here. Both maps draw on nextHandle_,
    // which keeps an output and a source from sharing a number.
    const auto it = open_.find(handle);
    if (it == open_.end())
        return kInvalidHandle;
    return tagged(it->second.backend, call(*backends_[it->second.backend], it->second.handle));
}

MMResult CompositeMidiService::GetDevCaps(unsigned device, MidiOutCaps &caps)
{
    if (device >= devices_.size())
        return kBadDeviceId;
    const Target &t = devices_[device];
    return tagged(t.backend, backends_[t.backend]->GetDevCaps(unsigned(t.handle), caps));
}

template <class F>
MMResult CompositeMidiService::openFrom(const std::vector<Target> &listed, unsigned index,
                                        std::map<MidiHandle, Target> &open, MidiHandle &handle,
                                        F &&openIn)
{
    if (index >= listed.size())
        return kBadDeviceId;
    const Target &t = listed[index];
    // Two backends may give out the same local handle, so it is kept in the record and the caller
    // gets a number from nextHandle_ instead. When opening fails, the caller's handle is left
    // unset and no record is made.
    MidiHandle local = 0;
    const MMResult result = openIn(*backends_[t.backend], unsigned(t.handle), local);
    if (result != kMidiOk)
        return tagged(t.backend, result);
    handle = nextHandle_++;
    open[handle] = {t.backend, local};
    return kMidiOk;
}

MMResult CompositeMidiService::Open(unsigned device, MidiHandle &handle)
{
    return openFrom(devices_, device, open_, handle,
                    [](IMidiService &s, unsigned d, MidiHandle &h) { return s.Open(d, h); });
}

MMResult CompositeMidiService::Close(MidiHandle handle)
{
    const MMResult result =
        onOpen(handle, [](IMidiService &s, MidiHandle h) { return s.Close(h); });
    // The record goes only after the call, which needs it to find the backend. It goes whatever
    // the result, so closing the handle again gives kInvalidHandle.
    open_.erase(handle);
    return result;
}

bool CompositeMidiService::IsOpen(MidiHandle handle)
{
    const auto it = open_.find(handle);
    return it != open_.end() && backends_[it->second.backend]->IsOpen(it->second.handle);
}

MMResult CompositeMidiService::PacedShortMsg(MidiHandle handle, std::uint32_t word,
                                             const PacedTime &time)
{
    // Capturing time by reference is enough, since onOpen runs the lambda before it returns.
    return onOpen(handle, [word, &time](IMidiService &s, MidiHandle h) {
        return s.PacedShortMsg(h, word, time);
    });
}

MMResult CompositeMidiService::ShortMsg(MidiHandle handle, std::uint32_t word)
{
    return onOpen(handle, [word](IMidiService &s, MidiHandle h) { return s.ShortMsg(h, word); });
}

MMResult CompositeMidiService::LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes)
{
    return onOpen(handle, [bytes](IMidiService &s, MidiHandle h) { return s.LongMsg(h, bytes); });
}

MMResult CompositeMidiService::PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                                            const PacedTime &time)
{
    return onOpen(handle, [bytes, &time](IMidiService &s, MidiHandle h) {
        return s.PacedLongMsg(h, bytes, time);
    });
}

bool CompositeMidiService::GetErrorText(MMResult code, std::string &text)
{
    // Undoes tagged: 0x02001005 gives 2 here, so backends_[1] is asked about 0x1005. A fixed code
    // gives 0 and has no backend to ask.
    const std::size_t backend = code >> kBackendShift;
    if (backend == 0 || backend > backends_.size())
        return false;
    return backends_[backend - 1]->GetErrorText(code & ((1u << kBackendShift) - 1), text);
}

MMResult CompositeMidiService::GetVolume(MidiHandle handle, std::uint32_t &volume)
{
    return onOpen(handle,
                  [&volume](IMidiService &s, MidiHandle h) { return s.GetVolume(h, volume); });
}

MMResult CompositeMidiService::SetVolume(MidiHandle handle, std::uint32_t volume)
{
    return onOpen(handle,
                  [volume](IMidiService &s, MidiHandle h) { return s.SetVolume(h, volume); });
}

} // namespace tessivar

namespace tessivar {

void CompositeMidiService::RefreshSources()
{
    for (const auto &backend : backends_)
        backend->RefreshSources();
    // Only the sources are listed again; the device list keeps its numbering until Refresh.
    listSources();
}

void CompositeMidiService::listSources()
{
    sources_.clear();
    for (std::size_t b = 0; b < backends_.size(); ++b) {
        const unsigned count = backends_[b]->GetNumSources();
        for (unsigned s = 0; s < count; ++s)
            sources_.push_back({b, s});
    }
}

MMResult CompositeMidiService::GetSourceName(unsigned source, std::string &name)
{
    if (source >= sources_.size())
        return kBadDeviceId;
    const Target &t = sources_[source];
    return tagged(t.backend, backends_[t.backend]->GetSourceName(unsigned(t.handle), name));
}

MMResult CompositeMidiService::OpenSource(unsigned source, MidiHandle &handle)
{
    return openFrom(sources_, source, openSources_, handle,
                    [](IMidiService &s, unsigned d, MidiHandle &h) { return s.OpenSource(d, h); });
}

MMResult CompositeMidiService::CloseSource(MidiHandle handle)
{
    const auto it = openSources_.find(handle);
    if (it == openSources_.end())
        return kInvalidHandle;
    // A copy is needed because erasing the entry invalidates the iterator before the backend is
    // called.
    const Target t = it->second;
    openSources_.erase(it);
    return tagged(t.backend, backends_[t.backend]->CloseSource(t.handle));
}

MMResult CompositeMidiService::ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages)
{
    // Source handles live in openSources_, so onOpen cannot serve here and the lookup is repeated.
    const auto it = openSources_.find(handle);
    if (it == openSources_.end())
        return kInvalidHandle;
    return tagged(it->second.backend,
                  backends_[it->second.backend]->ReadSource(it->second.handle, messages));
}

} // namespace tessivar
