/*
 * Plays a search's candidates on the instrument one after another and tells the search how far
 * each sounds from the target. SearchSpace turns positions, one for each parameter in the list's
 * order, into patches and back. SearchPass alternates between sendNext, which picks and sends a
 * patch, and Poll, which waits for the send, runs the audition and uses its result. The search,
 * the space and the sounds are held by reference and must outlive the pass.
 */
#include "SearchPass.h"

#include <algorithm>

namespace tessivar {

SearchSpace::SearchSpace(const ParameterList &list, LockedTest leftAlone)
    : list_(list), leftAlone_(std::move(leftAlone))
{
    // Reads the member leftAlone_, as the argument has been moved from. An empty test leaves
    // nothing alone but Command parameters.
    for (const auto &[name, parameter] : list)
        counts_.push_back(parameter->Role == ParameterRole::Command ||
                                  (leftAlone_ && leftAlone_(name))
                              ? 0
                              : int(parameter->ValueCount()));
}

int SearchSpace::Searched() const
{
    return int(std::count_if(counts_.begin(), counts_.end(), [](int c) { return c > 0; }));
}

Patch SearchSpace::PatchOf(const Positions &positions) const
{
    return BuildPatch(list_, PatchOrigin::Search, leftAlone_,
                      [&](std::size_t i, const TParameterObject &parameter) -> std::optional<int> {
                          // Both lookups check their bounds, so positions shorter than the list
                          // raise here, before the plain index below.
                          if (counts_.at(i) == 0 || positions.at(i) == SoundSearch::kLeftAlone)
                              return std::nullopt;
                          return parameter.ValueAt(positions[i]);
                      });
}

std::optional<Positions> SearchSpace::HeldPositions(const CurrentValues &current,
                                                    std::uint8_t channel) const
{
    Positions positions(list_.size(), SoundSearch::kLeftAlone);
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (counts_[i] == 0)
            continue;
        // One searched parameter without a known value gives up the whole answer, since a partly
        // filled set would pass for what the instrument holds.
        const std::optional<int> held = current.ValueOf(channel, *list_[i].second);
        if (!held)
            return std::nullopt;
        positions[i] = NearestPosition(*list_[i].second, *held);
    }
    return positions;
}

SearchPass::SearchPass(PatchSession &session, AuditionRoute route, Lasting search, Target target,
                       AuditionSettings audition, int until, bool bestFirst)
    : session_(session), input_(route.input), out_(route.out), channel_(route.channel),
      space_(search.space), search_(search.search), target_(std::move(target)),
      sounds_(search.sounds), settings_(audition), until_(until),
      hearBest_(bestFirst && !search.search.best().empty())
{
    // The target goes first because each candidate's distance needs its print; a target must
    // therefore bring a print or a patch. When there is nothing to play, nothing is sent and the
    // first Poll returns true.
    if (!target_.print && target_.patch) {
        playing_ = Playing::Target;
        session_.SendUnrecorded(out_, channel_, *target_.patch);
    } else if (search_.searched() < until_ || hearBest_) {
        sendNext();
    }
}

// Drops the finished audition so that Poll starts a new one for the patch sent here. Playing the
// best takes no candidate from the search, and clearing hearBest_ makes it play once for each
// request.
void SearchPass::sendNext()
{
    audition_.reset();
    candidate_.reset();
    if (hearBest_ && !search_.best().empty()) {
        hearBest_ = false;
        playing_ = Playing::Best;
        session_.SendUnrecorded(out_, channel_, space_.PatchOf(search_.best().front().positions));
        return;
    }
    playing_ = Playing::Candidate;
    candidate_ = search_.Next();
    session_.SendUnrecorded(out_, channel_, space_.PatchOf(candidate_->positions));
}

bool SearchPass::Poll(Audition::Clock::time_point now)
{
    // Playing::Candidate with neither a candidate nor an audition is the resting state, set by the
    // constructor or at the end of a pass.
    if (!audition_ && !candidate_ && playing_ == Playing::Candidate)
        return true; // reached until
    std::optional<SoundFigures> figures;
    try {
        if (!audition_) {
            // An audition begun now would play the note while parts of the patch are still on
            // their way.
            if (session_.IsSending())
                return false; // still going out
            audition_ = std::make_unique<Audition>(input_, out_, channel_, settings_, now,
                                                   playing_ != Playing::Best);
        }
        figures = audition_->Poll(now);
    } catch (const AudioLost &lost) {
        // Only the audition is dropped: playing_ and candidate_ stay, so the next Poll auditions
        // the same patch without sending it again.
        audition_.reset(); // the patch is still on the instrument: heard again
        if (++lost_ < kHearingsWhenLost)
            return false;
        lost_ = 0;
        if (playing_ != Playing::Candidate)
            throw;
        // With a limit of 5, four candidates in a row are left out and the fifth raises, without
        // being added to skipped_.
        if (++skippedInARow_ >= kSkippedInARow)
            throw AudioLost(lost.message() + " in " + std::to_string(kSkippedInARow) +
                            " candidates in a row; the search stopped there");
        // The candidate is passed over without a Tell, so the search gets no distance for it.
        ++skipped_;
        sendNext();
        return false;
    }
    if (!figures)
        return false;
    // A hearing that succeeds clears both counts, also when it was the target or the best that
    // played.
    lost_ = 0;
    skippedInARow_ = 0;
    if (playing_ == Playing::Target) {
        target_.print = audition_->print();
    } else if (playing_ == Playing::Candidate) {
        search_.Tell(*candidate_, Distance(*audition_->print(), *target_.print));
        // The sounds of the best candidates, for the patches kept from them.
        sounds_[candidate_->positions] = Summary(*figures);
        // Runs after Tell, so best() already takes this candidate into account; if it did not make
        // the best, the sound just stored goes again.
        std::erase_if(sounds_, [&](const auto &sound) {
            return std::none_of(search_.best().begin(), search_.best().end(),
                                [&](const auto &best) { return best.positions == sound.first; });
        });
    }
    // A waiting HearBest puts off the end: the best is sent once more, and the pass ends when that
    // was heard.
    if (search_.searched() >= until_ && !hearBest_) {
        audition_.reset();
        candidate_.reset();
        playing_ = Playing::Candidate;
        return true;
    }
    sendNext();
    return false;
}

} // namespace tessivar
