#pragma once

// Sessions over a recording MIDI service, and the maps they send, for the tests of patches.

#include "core/Error.h"
#include "midi/SerializedMidiService.h"
#include "params/DefaultIni.h"
#include "patch/PatchSession.h"
#include "support/FakeMidiService.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace tessivar::testing {

inline std::uint32_t word(unsigned status, unsigned data1, unsigned data2 = 0)
{
    return status | data1 << 8 | data2 << 16;
}

struct Map
{
    explicit Map(const std::string &text, const std::string &name = "map.ini")
    {
        set.LoadParameters(IniReader::FromText(name, text));
    }
    const ParameterList &list() const { return set.parameterList(); }
    ParameterSet set;
};

inline const Map &defaultMap()
{
    static const Map map(DefaultIniText(), "tessivar.ini");
    return map;
}

// Keeps locks in memory, as the settings store would between runs.
class MemoryLockStore final : public LockStore
{
public:
    std::set<std::string> Load(const std::string &file) override { return kept[file]; }
    bool Knows(const std::string &file) override { return kept.count(file) != 0; }
    void Save(const std::string &file, const std::set<std::string> &names) override
    {
        if (fail)
            throw Error("cannot keep");
        kept[file] = names;
    }
    std::set<std::string> LoadSectionsInUse(const std::string &file) override
    {
        return inUse[file];
    }
    void SaveSectionsInUse(const std::string &file, const std::set<std::string> &sections) override
    {
        if (fail)
            throw Error("cannot keep");
        inUse[file] = sections;
    }
    std::map<std::string, std::set<std::string>> kept, inUse;
    bool fail = false;
};

// A port over the recording service, and a session that draws from a fixed seed sequence.
struct Rig
{
    Rig() : port((service.devices = {{"Synth"}}, serialized), 0) {}
    std::vector<std::uint32_t> sent() const { return service.words(); }
    void clear() { service.calls.clear(); }

    FakeMidiService service;
    SerializedMidiService serialized{service};
    TMIDIOut port;
    MemoryLockStore store;
    std::uint32_t nextSeed = 1;
    PatchSession session{store, [this] { return nextSeed++; }};
};

// A port with a spacing over the recording service, which the pacer's thread reaches one
// call at a time.
struct PacedRig
{
    explicit PacedRig(std::chrono::milliseconds spacing)
        : port((service.devices = {{"Synth"}}, serialized), 0)
    {
        port.SetSpacing(spacing);
    }
    // Takes what the port sent until the session has nothing going out, or the deadline.
    void settle()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session.IsSending() && std::chrono::steady_clock::now() < end) {
            session.Poll(port);
            std::this_thread::yield();
        }
        ASSERT_FALSE(session.IsSending()) << "still sending after 10 s";
    }
    // What reached the service, read one call at a time with the pacer's sends.
    std::vector<std::uint32_t> sent()
    {
        std::vector<std::uint32_t> words;
        serialized.call([&] { words = service.words(); });
        return words;
    }

    FakeMidiService service;
    SerializedMidiService serialized{service};
    TMIDIOut port;
    MemoryLockStore store;
    std::uint32_t nextSeed = 1;
    PatchSession session{store, [this] { return nextSeed++; }};
};

} // namespace tessivar::testing
