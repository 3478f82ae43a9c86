/*
 * Checks, without a real MIDI system, how the program decides that one may be present and when it
 * loads the service that talks to it. The first test builds device, socket and shared memory paths
 * in a temporary directory and probes them. The second drives a lazy service through callbacks
 * that read local flags, so flipping a flag changes what the next Refresh meets.
 */
#include "midi/SystemMidi.h"
#include "support/FakeMidiService.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::FakeMidiService;
using tessivar::testing::TempDir;

namespace {

TEST(SystemMidi, ASystemMayBeThereWhenItsDeviceServerFilesOrSocketAre)
{
    TempDir dir;
    const auto touch = [&](const std::string &name) {
        std::ofstream(dir.file(name)).put('x');
        return dir.file(name);
    };
    // The directory exists but is empty, so the first check shows that shared memory alone does
    // not count as a server.
    std::filesystem::create_directory(dir.file("shm"));
    MidiSystemPlaces none;
    none.sequencer = dir.file("no-seq");
    none.sharedMemory = dir.file("shm");
    none.pipeWireSocket = dir.file("no-pipewire-0");
    EXPECT_FALSE(MidiSystemMayBeThere(none)) << "nothing is there";

    // Each case copies the empty places and changes one field, so a true result can come only from
    // that field.
    MidiSystemPlaces sequencer = none;
    sequencer.sequencer = touch("seq");
    EXPECT_TRUE(MidiSystemMayBeThere(sequencer));

    MidiSystemPlaces pipeWire = none;
    pipeWire.pipeWireSocket = touch("pipewire-0");
    EXPECT_TRUE(MidiSystemMayBeThere(pipeWire));

    MidiSystemPlaces promiscuous = none;
    promiscuous.anyJackServer = true;
    EXPECT_TRUE(MidiSystemMayBeThere(promiscuous));

    // This has to follow the cases above: they share this directory, and the file would make them
    // true by itself.
    touch("shm/jack_default_0_0");
    EXPECT_TRUE(MidiSystemMayBeThere(none)) << "a jackd server named default";
    MidiSystemPlaces named = none;
    named.jackServer = "studio";
    EXPECT_FALSE(MidiSystemMayBeThere(named)) << "another server's files";
    touch("shm/jack_studio_0_0");
    EXPECT_TRUE(MidiSystemMayBeThere(named));
}

// The service is loaded once a system is there, once; a failure is told once and tried
// again on the next Refresh.
TEST(SystemMidi, TheServiceIsLoadedOnlyOnceASystemIsThere)
{
    bool there = false;
    bool failing = false;
    int loads = 0;
    std::vector<std::string> reports;
    // Not owned: the lazy service holds the fake, so this pointer is good only while that service
    // lives.
    FakeMidiService *loaded = nullptr;
    const auto service =
        CreateLazyMidiService([&] { return there; },
                              [&](std::string &error) -> std::unique_ptr<IMidiService> {
                                  ++loads;
                                  if (failing) {
                                      error = "no module";
                                      return nullptr;
                                  }
                                  auto fake = std::make_unique<FakeMidiService>();
                                  fake->devices = {{"Synth"}};
                                  loaded = fake.get();
                                  return fake;
                              },
                              [&](const std::string &error) { reports.push_back(error); });

    EXPECT_EQ(loads, 0) << "nothing is there to talk to";
    // These calls must not load anything either; the count of exactly 2 after the two Refresh
    // calls below covers them too.
    EXPECT_EQ(service->GetNumDevs(), 0u);
    service->RefreshSources();
    EXPECT_EQ(service->GetNumSources(), 0u);
    MidiHandle handle = 0;
    EXPECT_EQ(service->Open(0, handle), kBadDeviceId);
    EXPECT_EQ(service->ShortMsg(1, 0x90), kInvalidHandle);
    EXPECT_FALSE(service->IsOpen(1));

    there = failing = true;
    service->Refresh();
    service->Refresh();
    EXPECT_EQ(loads, 2) << "a failed load is tried again";
    EXPECT_EQ(reports, std::vector<std::string>{"no module"}) << "and told once";
    EXPECT_EQ(service->GetNumDevs(), 0u);

    failing = false;
    // The third load succeeds, and this same Refresh is passed on to the new service, hence its
    // single refresh.
    service->Refresh();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->refreshes, 1) << "the loaded service lists its devices";
    service->Refresh();
    EXPECT_EQ(loads, 3) << "loaded once";
    ASSERT_EQ(service->GetNumDevs(), 1u);
    ASSERT_EQ(service->Open(0, handle), kMidiOk);
    // The status is in the lowest byte: 0x90 is Note On for channel 0, 0x3C is note 60 and 0x7F is
    // velocity 127.
    EXPECT_EQ(service->ShortMsg(handle, 0x7F3C90), kMidiOk);
    EXPECT_EQ(loaded->words(), std::vector<std::uint32_t>{0x7F3C90});
}

} // namespace
