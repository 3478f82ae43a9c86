#include "RtMidiService.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

namespace tessivar {

namespace {

const char *const kGone = "The MIDI port is no longer available: ";

#if defined(__linux__)
constexpr RtMidi::Api kApi = RtMidi::LINUX_ALSA;
#else
constexpr RtMidi::Api kApi = RtMidi::UNSPECIFIED;
#endif

// RtMidi prints failures and throws unless an error callback takes them; ours keeps the
// text of the latest failure for the call in progress.
void keepError(RtMidiError::Type type, const std::string &text, void *failure)
{
    if (type != RtMidiError::DEBUG_WARNING)
        *static_cast<std::string *>(failure) = text;
}

// Without the sequencer device ALSA would complain on stderr before RtMidi could fail.
bool sequencerPresent()
{
#if defined(__linux__)
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
#else
    return true;
#endif
}

// A new RtMidi output with our error callback, or nullptr with the reason in failure.
std::unique_ptr<RtMidiOut> createOut(const std::string &clientName, std::string &failure)
{
    try {
        auto out = std::make_unique<RtMidiOut>(kApi, clientName);
        out->setErrorCallback(keepError, &failure);
        return out;
    } catch (const RtMidiError &e) {
        failure = e.getMessage();
    } catch (const std::exception &e) {
        failure = e.what();
    }
    return nullptr;
}

} // namespace

struct RtMidiService::Port
{
    std::unique_ptr<RtMidiOut> out;
    std::string failure;
    ShortMessageDecoder decoder;
};

RtMidiService::RtMidiService(std::string clientName) : clientName_(std::move(clientName))
{
    Refresh();
}

void RtMidiService::Refresh()
{
    names_.clear();
    if (!sequencerPresent())
        return;
    std::string failure;
    const std::unique_ptr<RtMidiOut> probe = createOut(clientName_, failure);
    if (!probe)
        return;
    const unsigned count = probe->getPortCount();
    for (unsigned i = 0; i < count && failure.empty(); ++i)
        names_.push_back(probe->getPortName(i));
    if (!failure.empty())
        names_.clear();
}

RtMidiService::~RtMidiService() = default;

MMResult RtMidiService::GetDevCaps(unsigned device, MidiOutCaps &caps)
{
    return CapsFromNames(names_, device, caps);
}

RtMidiService::Port *RtMidiService::port(MidiHandle handle) const
{
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

MMResult RtMidiService::Open(unsigned device, MidiHandle &handle)
{
    if (device >= names_.size())
        return kBadDeviceId;
    auto port = std::make_unique<Port>();
    port->out = createOut(clientName_, port->failure);
    if (!port->out)
        return texts_.code(port->failure);
    // RtMidi opens whatever index it is given, so find the listed port where it is now.
    const unsigned count = port->out->getPortCount();
    unsigned index = count;
    for (unsigned i = 0; i < count && port->failure.empty(); ++i)
        if (port->out->getPortName(i) == names_[device])
            index = i;
    if (!port->failure.empty())
        return texts_.code(port->failure);
    if (index == count)
        return texts_.code(kGone + names_[device]);
    port->out->openPort(index, "out");
    if (!port->failure.empty())
        return texts_.code(port->failure);
    handle = nextHandle_++;
    open_[handle] = std::move(port);
    return kMidiOk;
}

MMResult RtMidiService::Close(MidiHandle handle)
{
    const auto it = open_.find(handle);
    if (it == open_.end())
        return kInvalidHandle;
    it->second->out->closePort();
    open_.erase(it);
    return kMidiOk;
}

MMResult RtMidiService::send(Port &port, const std::vector<unsigned char> &bytes)
{
    port.failure.clear();
    port.out->sendMessage(&bytes);
    return port.failure.empty() ? kMidiOk : texts_.code(port.failure);
}

MMResult RtMidiService::ShortMsg(MidiHandle handle, std::uint32_t word)
{
    Port *p = port(handle);
    if (p == nullptr)
        return kInvalidHandle;
    return SendShortMessage(p->decoder, texts_, word, [&](auto bytes) {
        return send(*p, {bytes.begin(), bytes.end()});
    });
}

MMResult RtMidiService::LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes)
{
    Port *p = port(handle);
    if (p == nullptr)
        return kInvalidHandle;
    return send(*p, {bytes.begin(), bytes.end()});
}

bool RtMidiService::GetErrorText(MMResult code, std::string &text)
{
    return texts_.text(code, text);
}

MMResult RtMidiService::GetVolume(MidiHandle, std::uint32_t &)
{
    return kNotSupported;
}
MMResult RtMidiService::SetVolume(MidiHandle, std::uint32_t)
{
    return kNotSupported;
}

} // namespace tessivar
