#pragma once

#include "TestSynth.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tessivar::testing {

// A private JACK server, so tests never touch a user's own server: jackd2 on the dummy
// driver under a private name (found through JACK_DEFAULT_SERVER), or, when LD_LIBRARY_PATH
// leads to PipeWire's libjack, a headless PipeWire daemon in a runtime folder of its own
// (found through XDG_RUNTIME_DIR).
class JackServer
{
public:
    // Starts the server and waits until it takes clients; available() is false when it
    // could not. A synchronous jackd waits for late clients; an asynchronous one, as most
    // users run it, skips their cycles (xruns). jackd runs period frames a cycle (PipeWire
    // its own).
    explicit JackServer(bool synchronous = true, unsigned period = 128);
    ~JackServer();
    JackServer(const JackServer &) = delete;
    JackServer &operator=(const JackServer &) = delete;

    // True when this process is meant to run on PipeWire's libjack.
    static bool pipeWire();
    bool available() const { return pid_ > 0; }
    const std::string &name() const { return name_; }
    // Ends the server at once, as a crash would, and waits until it is gone.
    void kill();
    // Starts it again after kill; true once it takes clients.
    bool restart();
    // Stops and continues the server's process, as a graph that stalls would.
    void pause();
    void resume();

private:
    bool start();
    void stop(int signal);

    std::string name_;
    std::string runtimeDir_; // PipeWire's
    bool synchronous_ = true;
    std::string period_;
    pid_t pid_ = -1;
    int lock_ = -1; // holds jackd's name while it runs
};

// A JACK client with one MIDI input that records every message it receives. A late receiver
// busy-waits in its process callback for two periods every 100 ms, as a receiver under load
// would, so the server skips cycles (xruns).
class JackReceiver
{
public:
    explicit JackReceiver(const std::string &name = "receiver", bool late = false);
    ~JackReceiver();
    JackReceiver(const JackReceiver &) = delete;
    JackReceiver &operator=(const JackReceiver &) = delete;

    bool ok() const { return client_ != nullptr; }
    // The name the server gave the client.
    std::string clientName() const;
    // "client:port", as the device list names it.
    std::string portName() const;
    // The messages received so far, once at least count have arrived or the deadline passed.
    std::vector<std::vector<std::uint8_t>>
    waitFor(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Leaves the server, as a receiving program that quits would.
    void close();
    // Forgets what was received so far.
    void clear();
    // The frame each message received so far arrived at, in the order of waitFor's messages.
    const std::vector<std::uint32_t> &arrivalFrames() const { return frames_; }
    std::uint32_t sampleRate() const;
    // Frames a cycle.
    std::uint32_t bufferSize() const;
    // Xruns the server reported to this client.
    int xruns() const;
    // Cycles that started late: half a period or more into their own time, or with the time
    // since the one before off a period by half of one. A graph that runs late this way may
    // skip a sender's cycle without reporting an xrun to anyone.
    int lateCycles() const;

private:
    static int process(std::uint32_t frames, void *arg);
    void collect();

    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
    void *ring_ = nullptr; // jack_ringbuffer_t, an anonymous struct that cannot be declared here
    bool late_ = false;
    std::int64_t nextStall_ = 0; // process thread: steady clock nanoseconds
    std::int64_t stallFor_ = 0;
    std::atomic<int> xruns_{0};
    std::atomic<int> lateCycles_{0};
    std::uint64_t lastStart_ = 0; // process thread: jack_get_time of the cycle before
    std::uint32_t rate_ = 48000;
    std::vector<std::vector<std::uint8_t>> received_;
    std::vector<std::uint32_t> frames_;
};

// A JACK client with one MIDI output ("out") that plays a recording: each message at its
// time after play() was called, to the frame. Stands in for an instrument whose knobs are
// turned.
class JackPlayer
{
public:
    struct Event
    {
        std::chrono::microseconds at;
        std::vector<std::uint8_t> bytes;
    };

    explicit JackPlayer(const std::string &name = "player");
    ~JackPlayer();
    JackPlayer(const JackPlayer &) = delete;
    JackPlayer &operator=(const JackPlayer &) = delete;

    bool ok() const { return client_ != nullptr; }
    // "client:out", as the source list names it.
    std::string portName() const;
    // Starts playing events, in the order of their times, from the next cycle on.
    void play(std::vector<Event> events);
    // True once every event went out, or false when the deadline passed first.
    bool waitDone(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    static int process(std::uint32_t frames, void *arg);

    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
    std::vector<Event> events_;            // set before playing starts
    std::vector<std::uint64_t> dueFrames_; // each event's frame counted from the start
    std::atomic<bool> playing_{false};
    std::atomic<std::size_t> next_{0};
    std::uint64_t frame_ = 0; // process thread: frames played since the start
};

// The test instrument (TestVoice) as a JACK client: a MIDI input "in" and an audio output
// "out", each message taken at its frame in the cycle.
class JackSynth
{
public:
    explicit JackSynth(const std::string &name = "synth");
    ~JackSynth();
    JackSynth(const JackSynth &) = delete;
    JackSynth &operator=(const JackSynth &) = delete;

    bool ok() const { return client_ != nullptr; }
    // "client:in" and "client:out".
    std::string inputName() const;
    std::string outputName() const;
    // Leaves the server, as an instrument's program that quits would.
    void close();

private:
    static int process(std::uint32_t frames, void *arg);

    jack_client_t *client_ = nullptr;
    jack_port_t *in_ = nullptr;
    jack_port_t *out_ = nullptr;
    std::unique_ptr<TestVoice> voice_;
};

// An instrument behind a DIN link that cannot keep up with a flood: its input buffer holds
// capacity messages and gives up one every drainEvery; a message arriving at a full buffer
// is lost. Keeps() says what it would keep of messages that arrived at the frames given.
struct SlowInstrument
{
    std::size_t capacity = 16;
    std::chrono::microseconds drainEvery{2000};

    std::vector<std::vector<std::uint8_t>>
    Keeps(const std::vector<std::vector<std::uint8_t>> &messages,
          const std::vector<std::uint32_t> &frames, std::uint32_t sampleRate) const;
};

// Keeps threads busy computing until it goes out of scope, so that a test sees what a loaded
// machine does (process cycles that start late).
class BusyCores
{
public:
    explicit BusyCores(unsigned threads);
    ~BusyCores();
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;
    // Stops the threads; the processor time they took, in seconds.
    double Stop();

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> spentNs_{0};
    std::vector<std::thread> threads_;
};

// The processor time this process took so far, every thread's, in seconds.
double ProcessCpuSeconds();

// "B0 4A 40": how a failing test shows a message.
std::string hex(const std::vector<std::uint8_t> &bytes);

} // namespace tessivar::testing
