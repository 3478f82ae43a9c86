#pragma once

#include "Audition.h"
#include "SoundSearch.h"
#include "patch/PatchSession.h"

#include <map>
#include <memory>
#include <optional>

namespace tessivar {

// The parameters of a list a search may change, and its candidates as patches of them.
class SearchSpace
{
public:
    // Every parameter of list with allowed values to choose from, save Command parameters
    // and those leftAlone says the search keeps off (locked ones, those of other sections).
    // leftAlone is asked again for each patch: a parameter locked since is left out.
    SearchSpace(const ParameterList &list, LockedTest leftAlone);

    // How many allowed values each parameter of the list offers the search, 0 for one it
    // leaves alone.
    const std::vector<int> &Counts() const { return counts_; }
    // How many parameters it changes.
    int Searched() const;
    // The patch that gives each parameter searched the allowed value at its position.
    Patch PatchOf(const Positions &positions) const;
    // The positions nearest to what the instrument holds on channel, as current says, when it
    // holds a value of every parameter searched; nothing otherwise.
    std::optional<Positions> HeldPositions(const CurrentValues &current,
                                           std::uint8_t channel) const;

private:
    const ParameterList &list_;
    LockedTest leftAlone_;
    std::vector<int> counts_;
};

// A search heard on the instrument: each candidate is sent (unrecorded), auditioned once it
// went out whole (output spacing included) and told how far its print is from the target's.
// A target given as a patch is sent and auditioned first. Driven by Poll from the window's
// thread, after the session's own Poll; ending it (destroying it) between candidates or
// during one loses nothing of the search but the candidate under way.
class SearchPass
{
public:
    // What the search is heard against: a print, or a patch to audition for it.
    // With a note, or how long it is held, the auditions play that note for that long (the
    // target's own), instead of the listening settings'.
    struct Target
    {
        std::optional<SoundPrint> print;
        std::optional<Patch> patch;
        std::optional<std::uint8_t> note{};
        std::optional<double> heldSeconds{};
    };

    // What outlives a pass: the parameters searched, the search itself, and what the best
    // candidates sounded like, by their positions.
    struct Lasting
    {
        const SearchSpace &space;
        SoundSearch &search;
        std::map<Positions, SoundSummary> &sounds;
    };

    // Hears candidates until the search has told until of its own (random patches to compare
    // aside); with bestFirst, plays the best so far before anything else (so a pass that
    // reached until already only plays the best). What the best candidates sounded like is
    // kept in sounds (and what no longer is among the best left out). Sends at once; raises
    // as a send does.
    SearchPass(PatchSession &session, AuditionRoute route, Lasting search, Target target,
               AuditionSettings audition, int until, bool bestFirst = false);
    SearchPass(const SearchPass &) = delete;
    SearchPass &operator=(const SearchPass &) = delete;

    // Moves the pass on; true once the search reached until. Audio lost while a candidate
    // plays hears it again, and after kHearingsWhenLost hearings leaves it out and goes on.
    // Raises when a send or an audition fails otherwise, when the target cannot be heard
    // whole, or when kSkippedInARow candidates were left out in a row; the pass ends.
    bool Poll(Audition::Clock::time_point now = Audition::Clock::now());
    // Plays the best so far once the candidate under way was heard, then goes on.
    void HearBest() { hearBest_ = true; }

    // The target's print, once heard.
    const std::optional<SoundPrint> &target() const { return target_.print; }
    // Candidates left out because audio was lost each time they were heard.
    int skipped() const { return skipped_; }

    // Candidates given up one after another before the pass ends, saying audio keeps being
    // lost.
    static constexpr int kSkippedInARow = 5;

private:
    enum class Playing { Target, Candidate, Best };
    void sendNext();

    PatchSession &session_;
    IAudioInput &input_;
    IMIDIOut &out_;
    std::uint8_t channel_;
    const SearchSpace &space_;
    SoundSearch &search_;
    Target target_;
    std::map<Positions, SoundSummary> &sounds_;
    AuditionSettings settings_;
    int until_;
    bool hearBest_;
    Playing playing_ = Playing::Candidate;
    std::optional<SoundSearch::Candidate> candidate_;
    std::unique_ptr<Audition> audition_;
    int lost_ = 0;    // hearings of what plays now that lost audio
    int skipped_ = 0; // candidates given up
    int skippedInARow_ = 0;
};

} // namespace tessivar
