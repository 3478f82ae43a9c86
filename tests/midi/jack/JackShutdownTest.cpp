// The service's path through a server that stops, over a JACK server inside the test: the
// server's word that it stopped, and what sends, IsOpen and Refresh make of it.
#include "midi/jack/JackMidiService.h"
#include "support/FakeJack.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::FakeJack;

namespace {

std::string textOf(IMidiService &service, MMResult code)
{
    std::string text;
    return service.GetErrorText(code, text) ? text : "code " + std::to_string(code);
}

class JackShutdown : public ::testing::Test
{
protected:
    JackShutdown() { ::setenv("JACK_PROMISCUOUS_SERVER", "1", 1); } // no /dev/shm files here
    FakeJack &server = FakeJack::reset();
};

TEST_F(JackShutdown, AStoppedServerIsToldAtOnceAndARestartedOneIsUsed)
{
    JackMidiService service("Tessivar", false);
    ASSERT_EQ(service.GetNumDevs(), 1u);
    MidiHandle handle = 0;
    ASSERT_EQ(service.Open(0, handle), kMidiOk);
    ASSERT_EQ(service.ShortMsg(handle, 0x7F3C90), kMidiOk);
    server.cycle(8); // past the new connection's settling
    EXPECT_EQ(server.written["Tessivar:out"],
              (std::vector<std::vector<std::uint8_t>>{{0x90, 0x3C, 0x7F}}));
    EXPECT_TRUE(service.IsOpen(handle));

    server.stop();
    EXPECT_FALSE(service.IsOpen(handle)) << "the server's word was not heard";
    const MMResult refused = service.ShortMsg(handle, 0x7B00B0);
    EXPECT_EQ(textOf(service, refused), "The JACK server has stopped")
        << "a send after the server stopped must say so at once";
    MidiHandle another = 0;
    EXPECT_NE(service.Open(0, another), kMidiOk) << "no server to open a port on";

    // A server that runs again is found by the next Refresh, with a client of its own; the
    // old port still says its server stopped.
    server.start();
    service.Refresh();
    EXPECT_EQ(server.opens, 2);
    ASSERT_EQ(service.GetNumDevs(), 1u);
    EXPECT_EQ(textOf(service, service.ShortMsg(handle, 0x7B00B0)), "The JACK server has stopped");
    ASSERT_EQ(service.Open(0, another), kMidiOk);
    EXPECT_TRUE(service.IsOpen(another));
    EXPECT_EQ(service.Close(handle), kMidiOk);
}

} // namespace
