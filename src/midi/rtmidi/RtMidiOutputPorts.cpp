#include "OutputPorts.h"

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

class RtMidiConnection final : public IOutputConnection
{
public:
    explicit RtMidiConnection(std::unique_ptr<RtMidiOut> out) : out_(std::move(out))
    {
        out_->setErrorCallback(keepError, &failure_);
    }
    ~RtMidiConnection() override { out_->closePort(); }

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

class RtMidiOutputPorts final : public IOutputPorts
{
public:
    explicit RtMidiOutputPorts(std::string clientName) : clientName_(std::move(clientName))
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
        auto connection = std::make_unique<RtMidiConnection>(std::move(out));
        failure = connection->openAt(index);
        if (!failure.empty())
            return nullptr;
        return connection;
    }

private:
    // A new RtMidi output with our error callback, or nullptr with the reason in failure.
    std::unique_ptr<RtMidiOut> create(std::string &failure)
    {
        if (!available())
            return nullptr;
        try {
            auto out = std::make_unique<RtMidiOut>(kApi, clientName_);
            out->setErrorCallback(keepError, &failure_);
            return out;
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
};

} // namespace

std::unique_ptr<IOutputPorts> CreateRtMidiOutputPorts(const std::string &clientName)
{
    return std::make_unique<RtMidiOutputPorts>(clientName);
}

} // namespace tessivar
