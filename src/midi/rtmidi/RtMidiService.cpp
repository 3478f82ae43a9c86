#include "RtMidiService.h"

#include "midi/InputRing.h"

#include <algorithm>
#include <regex>

namespace tessivar {

namespace {

const char *const kGone = "The MIDI port is no longer available: ";
const char *const kWrongPort = "Another MIDI port opened in place of ";

bool isThrough(const std::string &name)
{
    return name.starts_with("Midi Through");
}

} // namespace

std::string StablePortName(const std::string &name)
{
    static const std::regex numbers(R"( [0-9]+:[0-9]+$)");
    return std::regex_replace(name, numbers, "");
}

RtMidiService::RtMidiService(std::string clientName) : RtMidiService(CreateRtMidiPorts(clientName))
{}

RtMidiService::RtMidiService(std::unique_ptr<IMidiPorts> ports, Clock clock)
    : ports_(std::move(ports)), clock_(std::move(clock))
{
    Refresh();
}

RtMidiService::~RtMidiService() = default;

namespace {

// The names of count ports, as nameAt gives them: an unreadable name leaves out that port
// alone, and "Midi Through" ports come last. A port that makes no sound is never the device
// opened at start when a real one exists, nor the first source offered.
template <class NameAt> std::vector<std::string> listed(unsigned count, NameAt &&nameAt)
{
    std::vector<std::string> names, through;
    for (unsigned i = 0; i < count; ++i)
        if (const auto name = nameAt(i))
            (isThrough(*name) ? through : names).push_back(*name);
    names.insert(names.end(), through.begin(), through.end());
    return names;
}

} // namespace

void RtMidiService::Refresh()
{
    names_ = listed(ports_->count(), [&](unsigned i) { return ports_->name(i); });
}

namespace {

// Where the port of that name, numbers aside, is in a list of count ports named by nameAt.
template <class NameAt>
std::optional<unsigned> findIn(unsigned count, NameAt &&nameAt, const std::string &name)
{
    const std::string wanted = StablePortName(name);
    for (unsigned i = 0; i < count; ++i)
        if (const auto listed = nameAt(i); listed && StablePortName(*listed) == wanted)
            return i;
    return std::nullopt;
}

} // namespace

std::optional<unsigned> RtMidiService::find(const std::string &name)
{
    return findIn(
        ports_->count(), [&](unsigned i) { return ports_->name(i); }, name);
}

std::optional<unsigned> RtMidiService::findSource(const std::string &name)
{
    return findIn(
        ports_->sourceCount(), [&](unsigned i) { return ports_->sourceName(i); }, name);
}

MMResult RtMidiService::connect(const std::string &name,
                                std::unique_ptr<IOutputConnection> &connection)
{
    // The library opens whatever index it is given: find the port where it is now, and
    // make sure the port opened is still that one.
    const auto index = find(name);
    if (!index)
        return texts_.code(kGone + name);
    std::string failure;
    auto opened = ports_->open(*index, failure);
    if (!opened)
        return texts_.code(failure.empty() ? kGone + name : failure);
    const auto now = ports_->name(*index);
    if (!now || StablePortName(*now) != StablePortName(name))
        return texts_.code(kWrongPort + name);
    connection = std::move(opened);
    return kMidiOk;
}

MMResult RtMidiService::Open(unsigned device, MidiHandle &handle)
{
    if (device >= names_.size())
        return kBadDeviceId;
    RtMidiPort p;
    p.name = names_[device];
    if (const MMResult result = connect(p.name, p.connection); result != kMidiOk)
        return result;
    p.checked = clock_();
    handle = addHandle(std::move(p));
    return kMidiOk;
}

MMResult RtMidiService::Close(MidiHandle handle)
{
    return removeHandle(handle) ? kMidiOk : kInvalidHandle;
}

bool RtMidiService::IsOpen(MidiHandle handle)
{
    // An unplugged port stays open: it is opened again once the device is back.
    return held(handle) != nullptr;
}

MMResult RtMidiService::send(RtMidiPort &p, std::span<const std::uint8_t> bytes, const PacedTime *)
{
    // A send to a port the synthesizer left reaches nobody and still succeeds, so the
    // port is looked for in the system's list now and then.
    const auto now = clock_();
    if (!p.connection || now - p.checked >= kRecheck) {
        p.checked = now;
        if (!find(p.name)) {
            p.connection.reset();
            return texts_.code(kGone + p.name);
        }
        if (!p.connection) // back: open it again
            if (const MMResult result = connect(p.name, p.connection); result != kMidiOk)
                return result;
    }
    std::string failure;
    if (!p.connection->send(bytes, failure))
        return texts_.code(failure);
    return kMidiOk;
}

} // namespace tessivar

namespace tessivar {

void RtMidiService::RefreshSources()
{
    sourceNames_ = listed(ports_->sourceCount(), [&](unsigned i) { return ports_->sourceName(i); });
}

MMResult RtMidiService::OpenSource(unsigned source, MidiHandle &handle)
{
    if (source >= sourceNames_.size())
        return kBadDeviceId;
    RtMidiSource s{sourceNames_[source], nullptr, clock_()};
    const auto index = findSource(s.name);
    if (!index)
        return texts_.code(kGone + s.name);
    std::string failure;
    s.connection = ports_->openSource(*index, failure);
    if (!s.connection)
        return texts_.code(failure.empty() ? kGone + s.name : failure);
    const auto now = ports_->sourceName(*index);
    if (!now || StablePortName(*now) != StablePortName(s.name))
        return texts_.code(kWrongPort + s.name);
    handle = addSource(std::move(s));
    return kMidiOk;
}

MMResult RtMidiService::CloseSource(MidiHandle handle)
{
    return removeSource(handle) ? kMidiOk : kInvalidHandle;
}

MMResult RtMidiService::ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages)
{
    RtMidiSource *found = source(handle);
    if (found == nullptr)
        return kInvalidHandle;
    RtMidiSource &s = *found;
    const bool whole = s.connection->read(messages);
    if (const auto now = clock_(); now - s.checked >= kRecheck) {
        s.checked = now;
        if (!findSource(s.name))
            return texts_.code(kGone + s.name);
    }
    return whole ? kMidiOk : texts_.code(kInputLostText);
}

} // namespace tessivar
