#pragma once

#include <jack/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// libjack's client and port, as the fake keeps them.
struct _jack_port
{
    std::string name;
    struct Event
    {
        jack_nframes_t time;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Event> buffer; // what was written in this cycle
    std::vector<float> audio; // an audio port's samples for this cycle; empty for MIDI
};

struct _jack_client
{
    std::string name;
    JackProcessCallback process = nullptr;
    void *processArg = nullptr;
    JackInfoShutdownCallback shutdown = nullptr;
    void *shutdownArg = nullptr;
    std::deque<_jack_port> ports; // addresses stay put
    jack_nframes_t frameTime = 0;
    bool active = false;
};

namespace tessivar::testing {

// Frames a process cycle of the fake server runs.
constexpr jack_nframes_t kFakeJackFrames = 256;

// A JACK server inside the test: linked into a test program, its jack_* functions take the
// place of libjack's client calls (the ring buffer stays libjack's own). One client at a
// time; the test runs its process cycles and stops or restarts the server.
class FakeJack
{
public:
    // The one server, as a fresh one.
    static FakeJack &reset();
    static FakeJack &get();

    // Other clients' MIDI inputs, listed as devices.
    std::vector<std::string> inputs = {"synth:midi_in"};
    // Other clients' audio outputs, found by name.
    std::vector<std::string> outputs = {"synth:out"};
    // What each of the client's ports wrote, by port name, in the order of the cycles.
    std::map<std::string, std::vector<std::vector<std::uint8_t>>> written;
    // The server's frame each of them was written at, in the same order.
    std::map<std::string, std::vector<jack_nframes_t>> writtenAt;
    int opens = 0;

    // What an audio input of the client holds in each cycle.
    float audioLevel = 0.25f;
    // Frames each process cycle runs, kFakeJackFrames at most.
    jack_nframes_t frames = kFakeJackFrames;
    // Runs count process cycles of the open client, if any.
    void cycle(int count = 1);
    // Runs count cycles as a client held up catches up: the first starts a period late, the
    // others right behind it.
    void catchUp(int count);
    // The server stops: tells the client as libjack does, and refuses new clients.
    void stop();
    void start() { running_ = true; }

    // What libjack's calls reach; not for tests.
    bool running_ = true;
    jack_time_t now_ = 1'000'000;        // the server's clock, in microseconds
    jack_nframes_t sinceCycleStart_ = 0; // how late the cycle under way began
    _jack_client *client_ = nullptr;
    std::map<std::string, _jack_port> others_; // other clients' ports looked up by name
};

} // namespace tessivar::testing
