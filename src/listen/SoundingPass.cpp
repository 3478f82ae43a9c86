/*
 * Sends draws to the instrument one by one until an audition finds one that sounds. The
 * constructor remembers the current history entry and sends the first draw; each Poll then waits
 * for sending to end, starts or continues the audition, and judges its figures. Draws go out
 * unrecorded, so only the one kept reaches the history.
 */
#include "SoundingPass.h"

namespace tessivar {

SoundingPass::SoundingPass(PatchSession &session, AuditionRoute route, Draw draw,
                           AuditionSettings audition, SkipSettings skip)
    : session_(session), input_(route.input), out_(route.out), channel_(route.channel),
      draw_(std::move(draw)), settings_(audition), skip_(skip)
{
    // Copied before the first draw goes out; with an empty history there is nothing to send back
    // later.
    if (!session_.history().empty())
        before_ = session_.history().Current();
    sendNext();
}

void SoundingPass::sendNext()
{
    ++tried_;
    lost_ = 0;
    audition_.reset();
    candidate_ = draw_();
    session_.SendUnrecorded(out_, channel_, candidate_);
}

bool SoundingPass::restoreBefore()
{
    if (!before_)
        return false;
    try {
        session_.SendUnrecorded(out_, channel_, *before_);
        return true;
    } catch (const std::exception &) {
        return false; // the failure told is the one that ended the pass
    }
}

std::optional<SoundingPass::Outcome> SoundingPass::Poll(Audition::Clock::time_point now)
{
    std::optional<SoundFigures> figures;
    try {
        try {
            if (!audition_) {
                if (session_.IsSending())
                    return std::nullopt; // the draw is still going out
                audition_ = std::make_unique<Audition>(input_, out_, channel_, settings_, now);
            }
            figures = audition_->Poll(now);
        } catch (const AudioLost &) {
            audition_.reset(); // the draw is still on the instrument: heard again
            // Dropping the audition while keeping candidate_ makes the next Poll start a new
            // hearing without sending again. The last permitted loss is rethrown instead.
            if (++lost_ < kHearingsWhenLost)
                return std::nullopt;
            throw;
        }
    } catch (const Error &e) {
        audition_.reset();
        if (restoreBefore())
            throw Error(e.message() + "; the sound before was sent again");
        throw;
    }
    if (!figures)
        return std::nullopt;
    lost_ = 0;
    if (!figures->SilentBelow(skip_.Threshold())) {
        candidate_.sound = Summary(*figures);
        session_.EnterInHistory(std::move(candidate_));
        // The current draw is already counted in tried_, so a third draw that sounds reports 2
        // skipped.
        return Outcome{true, tried_ - 1, figures};
    }
    if (tried_ < skip_.tries) {
        sendNext();
        return std::nullopt;
    }
    audition_.reset();
    if (before_)
        session_.SendUnrecorded(out_, channel_, *before_);
    return Outcome{false, tried_, std::nullopt};
}

} // namespace tessivar
