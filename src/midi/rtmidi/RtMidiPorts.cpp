#include "MidiPorts.h"

#include "midi/InputRing.h"

#include <algorithm>
#include <rtmidi/RtMidi.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

namespace tessivar {

namespace {

#if defined(__linux__)
constexpr RtMidi::Api kApi = RtMidi::LINUX_ALSA;
#elif defined(__APPLE__)
constexpr RtMidi::Api kApi = RtMidi::MACOSX_CORE;
#else
constexpr RtMidi::Api kApi = RtMidi::WINDOWS_MM;
#endif

// RtMidi prints failures and throws unless an error callback takes them; ours keeps the
// text of the latest failure for the call in progress.
void keepError(RtMidiError::Type type, const std::string &text, void *failure)
{
    if (type != RtMidiError::DEBUG_WARNING)
        *static_cast<std::string *>(failure) = text;
}

#if defined(__linux__)
void silentAlsa(const char *, int, const char *, int, const char *, ...) {}
#endif

// Whether the library can reach the sequencer at all, checked before anything is built:
// alsa-lib and RtMidi would otherwise print their complaints, and an RtMidi without the
// ALSA API would fall back on another API and list JACK's ports a second time.
bool available()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    if (std::find(apis.begin(), apis.end(), kApi) == apis.end())
        return false;
#if defined(__linux__)
    static const bool quiet = [] {
        snd_lib_error_set_handler(silentAlsa);
        return true;
    }();
    (void)quiet;
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
#else
    return true;
#endif
}

class RtMidiOutputConnection final : public IOutputConnection
{
public:
    explicit RtMidiOutputConnection(std::unique_ptr<RtMidiOut> out) : out_(std::move(out))
    {
        out_->setErrorCallback(keepError, &failure_);
    }
    ~RtMidiOutputConnection() override { out_->closePort(); }

    // Opens the port at index; the failure text, empty on success.
    std::string openAt(unsigned index)
    {
        failure_.clear();
        out_->openPort(index, "out");
        return failure_;
    }

    bool send(std::span<const std::uint8_t> bytes, std::string &failure) override
    {
        failure_.clear();
        const std::vector<unsigned char> message(bytes.begin(), bytes.end());
        out_->sendMessage(&message);
        failure = failure_;
        return failure_.empty();
    }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::string failure_;
};

// An input port: RtMidi's thread hands each message to the ring as it comes.
class RtMidiInputConnection final : public IInputConnection
{
public:
    explicit RtMidiInputConnection(std::unique_ptr<RtMidiIn> in) : in_(std::move(in))
    {
        in_->setErrorCallback(keepError, &failure_);
        in_->ignoreTypes(false, false, false); // everything is kept, System Exclusive too
        in_->setCallback(received, &ring_);
    }
    ~RtMidiInputConnection() override
    {
        in_->cancelCallback();
        in_->closePort();
    }

    std::string openAt(unsigned index)
    {
        failure_.clear();
        in_->openPort(index, "in");
        return failure_;
    }

    bool read(std::vector<MidiInMessage> &messages) override { return ring_.take(messages); }

private:
    static void received(double, std::vector<unsigned char> *bytes, void *ring)
    {
        if (bytes == nullptr || bytes->empty())
            return;
        if (bytes->front() == 0xF0) { // RtMidi hands System Exclusive over whole
            if (bytes->size() >= 2 && bytes->back() == 0xF7)
                static_cast<InputRing *>(ring)->pushSysEx(*bytes, std::chrono::steady_clock::now());
            return;
        }
        if (bytes->size() > 3)
            return;
        MidiInMessage message;
        std::copy(bytes->begin(), bytes->end(), message.bytes.begin());
        message.size = static_cast<std::uint8_t>(bytes->size());
        message.at = std::chrono::steady_clock::now();
        static_cast<InputRing *>(ring)->push(message);
    }

    std::unique_ptr<RtMidiIn> in_;
    std::string failure_;
    InputRing ring_;
};

class RtMidiPorts final : public IMidiPorts
{
public:
    explicit RtMidiPorts(std::string clientName) : clientName_(std::move(clientName))
    {
        probe_ = create(failure_);
    }

    unsigned count() override { return probe_ ? probe_->getPortCount() : 0; }

    std::optional<std::string> name(unsigned index) override
    {
        if (!probe_)
            return std::nullopt;
        failure_.clear();
        std::string text = probe_->getPortName(index);
        if (!failure_.empty() || text.empty())
            return std::nullopt;
        return text;
    }

    std::unique_ptr<IOutputConnection> open(unsigned index, std::string &failure) override
    {
        std::unique_ptr<RtMidiOut> out = create(failure);
        if (!out)
            return nullptr;
        auto connection = std::make_unique<RtMidiOutputConnection>(std::move(out));
        failure = connection->openAt(index);
        if (!failure.empty())
            return nullptr;
        return connection;
    }

    unsigned sourceCount() override
    {
        // Made when first asked: an input is one more client in the sequencer's list.
        if (!inputProbe_)
            inputProbe_ = create<RtMidiIn>(failure_);
        return inputProbe_ ? inputProbe_->getPortCount() : 0;
    }

    // Nothing for the program's own ports: its outputs can be read too.
    std::optional<std::string> sourceName(unsigned index) override
    {
        if (!inputProbe_)
            return std::nullopt;
        failure_.clear();
        std::string text = inputProbe_->getPortName(index);
        if (!failure_.empty() || text.empty() || text.starts_with(clientName_ + ":"))
            return std::nullopt;
        return text;
    }

    std::unique_ptr<IInputConnection> openSource(unsigned index, std::string &failure) override
    {
        std::unique_ptr<RtMidiIn> in = create<RtMidiIn>(failure);
        if (!in)
            return nullptr;
        auto connection = std::make_unique<RtMidiInputConnection>(std::move(in));
        failure = connection->openAt(index);
        if (!failure.empty())
            return nullptr;
        return connection;
    }

private:
    // A new RtMidi output (or input) with our error callback, or nullptr with the reason in
    // failure.
    template <class Port = RtMidiOut> std::unique_ptr<Port> create(std::string &failure)
    {
        if (!available())
            return nullptr;
        try {
            auto port = std::make_unique<Port>(kApi, clientName_);
            port->setErrorCallback(keepError, &failure_);
            return port;
        } catch (const RtMidiError &e) {
            failure = e.getMessage();
        } catch (const std::exception &e) {
            failure = e.what();
        }
        return nullptr;
    }

    std::string clientName_;
    std::string failure_;
    std::unique_ptr<RtMidiOut> probe_;
    std::unique_ptr<RtMidiIn> inputProbe_;
};

} // namespace

std::unique_ptr<IMidiPorts> CreateRtMidiPorts(const std::string &clientName)
{
    return std::make_unique<RtMidiPorts>(clientName);
}

} // namespace tessivar
