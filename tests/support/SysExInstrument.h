#pragma once

// A test instrument that speaks System Exclusive, as a JACK client: it holds a value for each
// parameter of its map, applies the parameter messages it receives (Control Changes and the
// map's SysEx messages, on its channel), answers the map's dump request with what it holds,
// and sends a parameter's message when a knob on its "panel" is turned.

#include "params/Parameters.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tessivar::testing {

class SysExInstrument
{
public:
    // How it answers a dump request, for the cases a read must tell apart.
    enum class Answer {
        Right,
        WrongChecksum, // one more than it should be
        OtherDevice,   // its own device ID, one above the map's
        CutShort,      // the last value bytes left out
        Nothing,       // no answer at all
        SomethingElse, // another System Exclusive message instead
    };

    // mapText: a parameter file with a dump request; values start at each parameter's
    // lowest allowed value plus its place in the map, as far as its values go.
    SysExInstrument(const std::string &mapText, std::uint8_t channel,
                    const std::string &name = "sysex-synth");
    ~SysExInstrument();
    SysExInstrument(const SysExInstrument &) = delete;
    SysExInstrument &operator=(const SysExInstrument &) = delete;

    bool ok() const { return client_ != nullptr; }
    // "client:in" and "client:out".
    std::string inputName() const;
    std::string outputName() const;

    void SetAnswer(Answer answer) { answer_ = answer; }
    // The value the parameter named holds now.
    int Value(const std::string &name) const;
    std::map<std::string, int> Values() const;
    // Sets the value, as its knob does, and sends the parameter's message from "out".
    void Turn(const std::string &name, int value);
    // Dump requests answered (or not) so far.
    int requests() const { return requests_; }

private:
    static int process(std::uint32_t frames, void *arg);
    void work();
    void take(const std::vector<std::uint8_t> &message);
    std::vector<std::uint8_t> answer() const; // under mutex_
    void send(const std::vector<std::uint8_t> &message);

    ParameterSet map_;
    std::uint8_t channel_;
    mutable std::mutex mutex_;
    std::map<std::string, int> values_;
    std::atomic<Answer> answer_{Answer::Right};
    std::atomic<int> requests_{0};
    jack_client_t *client_ = nullptr;
    jack_port_t *in_ = nullptr;
    jack_port_t *out_ = nullptr;
    void *received_ = nullptr; // jack_ringbuffer_t: from the process thread to the worker
    void *toSend_ = nullptr;   // and back
    std::mutex sending_;       // the worker and Turn both write toSend_
    sem_t wake_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace tessivar::testing
