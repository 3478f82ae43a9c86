#pragma once

#include "TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tessivar::testing {

// A synthesizer nobody here wrote, from Debian, run as a JACK client under the server this
// process's environment names (the tests' private one), with a map of its own controllers
// written here from what the instrument documents. Its settings live in a folder of its own,
// so nothing of a user's is read or changed.
class RealInstrument
{
public:
    enum class Kind {
        Organ, // setBfree: the upper manual's drawbars, percussion and vibrato (channel 1)
        Synth, // amsynth: oscillators, filter and envelopes on controllers 102 to 116
    };
    struct Description
    {
        const char *program; // on PATH
        const char *name;    // as figures name it
        const char *map;     // the parameter file
    };
    static const Description &Of(Kind kind);
    // Whether the program is installed.
    static bool Installed(Kind kind);

    // Starts the instrument under clientName (setBfree names itself) and waits until its ports are
    // there; ok() is false when it could not start within 20 s.
    RealInstrument(Kind kind, const std::string &clientName);
    ~RealInstrument();
    RealInstrument(const RealInstrument &) = delete;
    RealInstrument &operator=(const RealInstrument &) = delete;

    bool ok() const { return ok_; }
    const Description &description() const { return Of(kind_); }
    // "client:port" of its MIDI input and its two audio outputs.
    const std::string &midiInput() const { return midiInput_; }
    const std::vector<std::string> &outputs() const { return outputs_; }
    // What the instrument printed, for a failing test to show.
    std::string log() const;

private:
    bool waitForPorts();

    Kind kind_;
    TempDir home_;
    std::string midiInput_;
    std::vector<std::string> outputs_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

} // namespace tessivar::testing
