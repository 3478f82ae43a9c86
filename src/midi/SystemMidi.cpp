/*
 * Provides a MIDI service that costs little until a MIDI system seems to be present.
 * CreateSystemMidiService joins three functions: a probe of files and environment variables, a
 * loader that takes the real service from a shared module, and a reporter that prints a load
 * failure to stderr. LazyMidiService holds them and forwards to the loaded service. Only Refresh,
 * RefreshSources and AudioInput can trigger a load; the other calls answer with zero, false or an
 * error code until one has succeeded.
 */
#include "SystemMidi.h"

#include "core/Files.h"
#include "core/Modules.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace tessivar {

namespace {

const char *const kModuleName = "libtessivar-system-midi.so";

// An empty path counts as absent. F_OK asks for presence alone, so a device this user may not open
// still counts as there.
bool exists(const std::string &path)
{
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

std::string environment(const char *name)
{
    // getenv gives null for an unset variable, which a std::string must not be built from. Unset
    // and empty look the same to the callers.
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Until a system is there: no devices, no sources; once one is, the loaded service.
class LazyMidiService final : public IMidiService
{
public:
    LazyMidiService(std::function<bool()> mayBeThere, MidiServiceLoader load,
                    std::function<void(const std::string &)> report)
        : mayBeThere_(std::move(mayBeThere)), load_(std::move(load)), report_(std::move(report))
    {
        // Runs after the three functions are in place, as loaded() calls them. A system already
        // present is therefore loaded during construction.
        Refresh();
    }

    void Refresh() override
    {
        // The call that first loads the service also refreshes it straight away.
        if (loaded())
            inner_->Refresh();
    }
    unsigned GetNumDevs() override { return inner_ ? inner_->GetNumDevs() : 0; }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override
    {
        return inner_ ? inner_->GetDevCaps(device, caps) : kBadDeviceId;
    }
    MMResult Open(unsigned device, MidiHandle &handle) override
    {
        return inner_ ? inner_->Open(device, handle) : kBadDeviceId;
    }
    // A handle exists only once the service is loaded.
    MMResult Close(MidiHandle handle) override
    {
        return inner_ ? inner_->Close(handle) : kInvalidHandle;
    }
    bool IsOpen(MidiHandle handle) override { return inner_ && inner_->IsOpen(handle); }
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override
    {
        return inner_ ? inner_->ShortMsg(handle, word) : kInvalidHandle;
    }
    MMResult PacedShortMsg(MidiHandle handle, std::uint32_t word, const PacedTime &time) override
    {
        return inner_ ? inner_->PacedShortMsg(handle, word, time) : kInvalidHandle;
    }
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override
    {
        return inner_ ? inner_->LongMsg(handle, bytes) : kInvalidHandle;
    }
    MMResult PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                          const PacedTime &time) override
    {
        return inner_ ? inner_->PacedLongMsg(handle, bytes, time) : kInvalidHandle;
    }
    bool GetErrorText(MMResult code, std::string &text) override
    {
        return inner_ && inner_->GetErrorText(code, text);
    }
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override
    {
        return inner_ ? inner_->GetVolume(handle, volume) : kInvalidHandle;
    }
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override
    {
        return inner_ ? inner_->SetVolume(handle, volume) : kInvalidHandle;
    }

    void RefreshSources() override
    {
        if (loaded())
            inner_->RefreshSources();
    }
    unsigned GetNumSources() override { return inner_ ? inner_->GetNumSources() : 0; }
    MMResult GetSourceName(unsigned source, std::string &name) override
    {
        return inner_ ? inner_->GetSourceName(source, name) : kBadDeviceId;
    }
    MMResult OpenSource(unsigned source, MidiHandle &handle) override
    {
        return inner_ ? inner_->OpenSource(source, handle) : kBadDeviceId;
    }
    MMResult CloseSource(MidiHandle handle) override
    {
        return inner_ ? inner_->CloseSource(handle) : kInvalidHandle;
    }
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override
    {
        return inner_ ? inner_->ReadSource(handle, messages) : kInvalidHandle;
    }
    // May load the service itself, so audio can be asked for without a Refresh in between; null as
    // long as there is no service.
    IAudioInput *AudioInput() override { return loaded() ? inner_->AudioInput() : nullptr; }

private:
    // Loads the service when a system has come; true once there is one.
    bool loaded()
    {
        // Once inner_ is set the probe is no longer asked and nothing here clears it, so the
        // service stays even if the system goes away.
        if (inner_ || !mayBeThere_())
            return inner_ != nullptr;
        std::string error;
        inner_ = load_(error);
        // A failed load is tried again at the next call, but reported_ is never reset, so the user
        // is told once per service object.
        if (!inner_ && !reported_) {
            reported_ = true;
            report_(error);
        }
        return inner_ != nullptr;
    }

    std::function<bool()> mayBeThere_;
    MidiServiceLoader load_;
    std::function<void(const std::string &)> report_;
    std::unique_ptr<IMidiService> inner_;
    bool reported_ = false;
};

// The module beside the program, or else where the program's search path finds it (the
// build tree's benchmark and tools). It stays loaded for the rest of the run.
std::unique_ptr<IMidiService> loadModule(std::string &error)
{
    using Create = IMidiService *();
    // The cast checks nothing: Create must match the signature of the module's extern "C"
    // function, and the string its unmangled name.
    auto *create = reinterpret_cast<Create *>(
        LoadModuleSymbol(kModuleName, "TessivarCreateSystemMidiService", error));
    // The module's function allocates with new, and the unique_ptr takes over that ownership here.
    return create == nullptr ? nullptr : std::unique_ptr<IMidiService>(create());
}

} // namespace

MidiSystemPlaces MidiSystemPlaces::OfThisProcess()
{
    MidiSystemPlaces places;
    places.jackServer = environment("JACK_DEFAULT_SERVER");
    // Asks getenv directly, because a variable that is set but empty counts as set here.
    places.anyJackServer = std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr;
    // PipeWire's socket: its own runtime folder, else the user's.
    std::string folder = environment("PIPEWIRE_RUNTIME_DIR");
    if (folder.empty())
        folder = environment("XDG_RUNTIME_DIR");
    if (folder.empty())
        folder = "/run/user/" + std::to_string(::getuid());
    std::string remote = environment("PIPEWIRE_REMOTE");
    if (remote.empty())
        remote = "pipewire-0";
    // An absolute PIPEWIRE_REMOTE is taken as the whole path. With none of the three variables
    // set, user 1000 gets /run/user/1000/pipewire-0.
    places.pipeWireSocket = remote.starts_with('/') ? remote : folder + "/" + remote;
    return places;
}

bool MidiSystemMayBeThere(const MidiSystemPlaces &places)
{
    // An empty server name gives "jack_default_". The closing underscore keeps a server named "a"
    // from matching the files of one named "ab".
    const std::string jackPrefix =
        "jack_" + (places.jackServer.empty() ? std::string("default") : places.jackServer) + "_";
    // The folder is searched last, only when the cheaper tests have failed. If that search gives
    // no answer, it counts as no server.
    return exists(places.sequencer) || places.anyJackServer || exists(places.pipeWireSocket) ||
           AnyFileStartingWith(places.sharedMemory, jackPrefix).value_or(false);
}

std::unique_ptr<IMidiService> CreateLazyMidiService(std::function<bool()> mayBeThere,
                                                    MidiServiceLoader load,
                                                    std::function<void(const std::string &)> report)
{
    return std::make_unique<LazyMidiService>(std::move(mayBeThere), std::move(load),
                                             std::move(report));
}

std::unique_ptr<IMidiService> CreateSystemMidiService()
{
    // The places are worked out anew at each probe, so they follow the environment and user at
    // that moment.
    return CreateLazyMidiService(
        [] { return MidiSystemMayBeThere(MidiSystemPlaces::OfThisProcess()); }, loadModule,
        [](const std::string &error) {
            std::fprintf(stderr, "Tessivar: MIDI support could not be loaded: %s\n", error.c_str());
        });
}

} // namespace tessivar
