#pragma once

#include "Audition.h"
#include "patch/PatchSession.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace tessivar {

// How a pass that skips silent patches judges them.
struct SkipSettings
{
    double thresholdLufs = -60; // quieter than this over the audition is silent
    int tries = 8;              // draws at most, the first included
    // So is a patch this far below the loudest one heard: an instrument whose patches play
    // at -10 to -30 LUFS calls one at -50 silent.
    double belowLoudestLu = 30;
    std::optional<double> loudestLufs; // the loudest patch heard before, if any

    // Below this a patch is silent.
    double Threshold() const
    {
        return loudestLufs ? std::max(thresholdLufs, *loudestLufs - belowLoudestLu) : thresholdLufs;
    }
};

// A Randomize or Mutate pass that offers only patches that sound. Each draw is sent, and
// once it went out whole (output spacing included) auditioned; a silent one is replaced by
// another draw. The first that sounds enters the history with its figures. When every try
// was silent, the patch the instrument held before the pass is sent again, and nothing
// enters the history. Driven by Poll from the window's thread, after the session's own Poll.
class SoundingPass
{
public:
    using Draw = std::function<Patch()>;

    struct Outcome
    {
        bool sounded = false;
        int skipped = 0;                     // silent draws left out
        std::optional<SoundFigures> figures; // of the patch kept
    };

    // Sends the first draw at once; raises as a send does.
    SoundingPass(PatchSession &session, AuditionRoute route, Draw draw, AuditionSettings audition,
                 SkipSettings skip);

    // Moves the pass on; the outcome once it ended. Audio lost while a draw plays hears it
    // again, up to kHearingsWhenLost times. Raises when a send or the audition fails
    // otherwise, which ends the pass: the draw it was on stays out of the history, and the
    // sound the instrument held before the pass is sent again (the message says so).
    std::optional<Outcome> Poll(Audition::Clock::time_point now = Audition::Clock::now());
    // Draws tried so far.
    int tried() const { return tried_; }

private:
    void sendNext();
    // Sends the sound before the pass again; whether it went out.
    bool restoreBefore();

    PatchSession &session_;
    IAudioInput &input_;
    IMIDIOut &out_;
    std::uint8_t channel_;
    Draw draw_;
    AuditionSettings settings_;
    SkipSettings skip_;
    std::optional<Patch> before_; // what the instrument held, to send again
    Patch candidate_;
    int tried_ = 0;
    std::unique_ptr<Audition> audition_;
    int lost_ = 0; // hearings of the draw under way that lost audio
};

} // namespace tessivar
