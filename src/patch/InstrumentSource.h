#pragma once

#include "PatchSession.h"
#include "midi/MidiService.h"
#include "params/DumpRequest.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// The instrument's MIDI output as the program reads it outside learning: its answer to the
// map's dump request ("Read from Instrument"), and its panel, followed while the musician
// turns its knobs. One source of the service, opened by its place in the list; the caller
// polls it.
class InstrumentSource
{
public:
    using Clock = std::chrono::steady_clock;
    // How long an answer may take: a few hundred bytes at DIN speed, and an instrument that
    // finishes what it was doing first.
    static constexpr std::chrono::milliseconds kAnswerLimit{3000};

    explicit InstrumentSource(IMidiService &service,
                              std::chrono::milliseconds answerLimit = kAnswerLimit)
        : service_(service), answerLimit_(answerLimit)
    {}
    ~InstrumentSource();
    InstrumentSource(const InstrumentSource &) = delete;
    InstrumentSource &operator=(const InstrumentSource &) = delete;

    // Lists the sources again and returns their names; Open takes a place in this list.
    std::vector<std::string> ListSources();
    // Listens to the source at position from now on. Raises EMIDIError when it cannot be
    // opened; then none is open.
    void Open(unsigned position);
    void Close();
    bool IsOpen() const { return handle_.has_value(); }
    // The source open, "" for none.
    const std::string &SourceName() const { return name_; }

    // Sends dump's request on out for channel; the answer is read by Poll. Raises Error when
    // no input is open, and the port's error when the request cannot be sent.
    void RequestDump(IMIDIOut &out, std::uint8_t channel, const DumpRequest &dump,
                     Clock::time_point now = Clock::now());
    // Whether an answer is awaited.
    bool IsReading() const { return reading_.has_value(); }

    // What Poll did: the patch read from the instrument (adopted by the session already), how
    // many messages of the panel moved what the session holds, and whether the followed
    // instrument changed its program, so that what the session holds is no longer its sound.
    // A program changed while an answer is awaited is told once the reading is over, as the
    // answer may hold the program before.
    struct Polled
    {
        std::optional<Patch> read;
        std::size_t followed = 0;
        bool newProgram = false;
    };
    // Takes what arrived. With follow, each message of the instrument on channel moves what
    // the session holds (PatchSession::Heard). An awaited answer is read against list and
    // adopted by the session. Raises Error for an answer that cannot be read (see ReadDump)
    // and for one that did not come by the time limit, saying what came instead; EMIDIError,
    // and closes, when the source failed (it left, its server stopped) or lost messages.
    Polled Poll(PatchSession &session, const ParameterList &list, std::uint8_t channel, bool follow,
                Clock::time_point now = Clock::now());

private:
    struct Reading
    {
        DumpRequest dump;
        std::uint8_t channel = 0;
        Clock::time_point sent, due;
        std::size_t others = 0;           // messages that came meanwhile, none the answer
        std::vector<std::uint8_t> last{}; // the last of them
    };

    IMidiService &service_;
    std::chrono::milliseconds answerLimit_;
    std::optional<MidiHandle> handle_;
    std::string name_;
    std::vector<std::string> names_; // as last listed
    std::optional<Reading> reading_;
    bool newProgram_ = false; // a program changed, not told yet
    std::vector<MidiInMessage> arrived_;
};

} // namespace tessivar
