#include "SoundingPass.h"

namespace tessivar {

SoundingPass::SoundingPass(PatchSession &session, IAudioInput &input, IMIDIOut &out,
                           std::uint8_t channel, Draw draw, AuditionSettings audition,
                           SkipSettings skip)
    : session_(session), input_(input), out_(out), channel_(channel), draw_(std::move(draw)),
      settings_(audition), skip_(skip)
{
    if (!session_.history().empty())
        before_ = session_.history().Current();
    sendNext();
}

void SoundingPass::sendNext()
{
    ++tried_;
    audition_.reset();
    candidate_ = draw_();
    session_.SendUnrecorded(out_, channel_, candidate_);
}

std::optional<SoundingPass::Outcome> SoundingPass::Poll(Audition::Clock::time_point now)
{
    if (!audition_) {
        if (session_.IsSending())
            return std::nullopt; // the draw is still going out
        audition_ = std::make_unique<Audition>(input_, out_, channel_, settings_, now);
    }
    const std::optional<SoundFigures> figures = audition_->Poll(now);
    if (!figures)
        return std::nullopt;
    if (!figures->SilentBelow(skip_.thresholdLufs)) {
        candidate_.sound = Summary(*figures);
        session_.EnterInHistory(std::move(candidate_));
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
