#pragma once

#include "Audition.h"
#include "SearchPass.h"
#include "SoundSearch.h"
#include "SoundingPass.h"
#include "TargetNote.h"
#include "patch/KeptPatches.h"
#include "patch/PatchSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessivar {

// What the program listens with and for.
struct ListenSettings
{
    AuditionSettings audition;
    SkipSettings skip;
    bool everyPatch = false;    // audition each patch once it went out whole
    bool skipSilent = false;    // Randomize and Mutate skip silent patches
    int searchBudget = 200;     // auditions a search's start or go-on spends
    bool searchCompare = false; // a search plays as many random patches to compare
    // The audio sources chosen last: connected again whenever they are there while the input
    // hears nothing (see ListeningSession::ReconnectSources).
    IAudioInput::Sources sources;
};

// The audio outputs as the Listen window offers them: those of the program the MIDI device
// belongs to first (the device "synth:midi_in" and the outputs "synth:out_l", "synth:out_r"
// are one program's), then the others, each group in the order given.
std::vector<std::string> InstrumentFirst(const std::vector<std::string> &outputs,
                                         const std::string &device);
// Whether output belongs to the program the MIDI device belongs to.
bool OfTheDevicesProgram(const std::string &output, const std::string &device);

// Where what is heard is played, as it is at the moment asked: the instrument's audio, the
// output and channel its patches go to, and the map in use.
class IInstrument
{
public:
    virtual ~IInstrument() = default;
    virtual IAudioInput *Input() = 0; // nullptr without a JACK server
    virtual IMIDIOut *Output() = 0;   // nullptr while no device is open
    virtual std::uint8_t Channel() = 0;
    virtual const ParameterList &List() = 0;
    virtual std::string MapName() = 0; // the name patches are kept under
};

// Everything the program hears, one job at a time: an audition of the current patch, a
// Randomize or Mutate pass that skips silent patches, or a pass of the search for a sound.
// Starting a job ends the one under way. The search itself (its target, what was heard,
// the best so far) outlives its passes, so that it can go on. Driven by Poll from the
// window's thread, after the patch session's own Poll; no Qt.
class ListeningSession
{
public:
    using Clock = Audition::Clock;

    // What a Poll came to.
    struct Heard
    {
        enum class Job { Audition, Pass, Search };
        Job job = Job::Audition;
        // The audition's figures, or those of the patch a pass kept.
        std::optional<SoundFigures> figures;
        // A pass: whether a patch sounded, and how many silent ones it left out.
        bool sounded = false;
        int skipped = 0;
        // A search: the pass ended, and whether it reached its budget.
        bool ended = false;
        bool reached = false;
    };

    // What "Keep Best Five" kept.
    struct KeptBest
    {
        int kept = 0;
        std::string stem; // the name they were kept under, before the number
    };

    // The best candidates kept at the end of a search.
    static constexpr int kKeptAtEnd = 5;

    ListeningSession(PatchSession &session, IInstrument &instrument);
    ~ListeningSession();
    ListeningSession(const ListeningSession &) = delete;
    ListeningSession &operator=(const ListeningSession &) = delete;

    ListenSettings &settings() { return settings_; }

    // Auditions the current patch. Raises when nothing can be heard, no device is open, or
    // the patch is still going out.
    void StartAudition();
    // Starts a pass that skips silent patches when listening asks for one and can hear; false
    // when the Randomize or Mutate goes the usual way. A first draw of nothing (every
    // parameter locked) starts nothing and returns true with *nothing set.
    bool StartSoundingPass(SoundingPass::Draw draw, bool *nothing);

    // A search's target: the part of a sound file, or a kept patch heard once (its Command
    // parameters left out). Raise when the file cannot be read or the patch loaded.
    // A file's part longer than the longest audition is refused.
    static constexpr double kLongestAudition = 10;
    static SearchPass::Target TargetFromFile(const std::string &path, double start, double length);
    // The note that part of a sound file plays (see FindTargetNote); raises as reading it does.
    static TargetNote NoteOfFile(const std::string &path, double start, double length);
    static SearchPass::Target TargetFromKept(const std::string &path, const ParameterList &list);
    // A new search of the parameters leftAlone lets it change, for budget auditions, with as
    // many random patches to compare when compare says so; targetName names what it keeps.
    void StartSearch(SearchPass::Target target, LockedTest leftAlone, int budget, bool compare,
                     std::string targetName);
    // The search there is, by budget auditions more; a new one when there is none.
    void GoOn(int budget);
    // Plays the best so far: after the candidate under way, or now when no pass runs.
    void HearBest();
    // Keeps the best five in kept (when there is one), named after the target, and sends the
    // best; ends the pass under way.
    KeptBest KeepBest(KeptPatches *kept);
    // Drops the search there is (another map is in use).
    void ForgetSearch();

    // Connects the input to settings().sources when it is connected to nothing and they
    // are all there, looking once a second at most; true when it connected them now. A
    // connection that fails is tried again a second later.
    bool ReconnectSources(Clock::time_point now = Clock::now());

    // Ends the job under way; a search stays, to go on with.
    void Stop();
    // Ends an audition or a pass that skips silent patches; a search goes on.
    void StopAuditionAndPass();

    bool IsListening() const { return audition_ != nullptr || pass_ != nullptr; }
    // The job under way; an audition when there is none (Poll may start one).
    Heard::Job JobUnderWay() const
    {
        return pass_ ? Heard::Job::Pass : searchPass_ ? Heard::Job::Search : Heard::Job::Audition;
    }
    bool IsSearching() const { return searchPass_ != nullptr; }
    const SoundSearch *search() const { return search_.get(); }
    // The search's target print, once heard.
    bool TargetHeard() const { return target_.print.has_value(); }
    // Candidates of the search left out because audio was lost each time they played.
    int SearchSkipped() const
    {
        return skippedBefore_ + (searchPass_ ? searchPass_->skipped() : 0);
    }

    // Moves the job under way on; what it came to, when there is something to tell (a search
    // tells each candidate heard, the target heard and its end). With every patch to be heard,
    // starts an audition of each new patch once it went out whole. Raises Error when the job fails,
    // which ends it (a search stays, to go on with).
    std::optional<Heard> Poll(Clock::time_point now = Clock::now());

private:
    IAudioInput &input() const;
    IAudioInput *connectedInput() const;
    IMIDIOut &output() const;
    void startSearchPass(int until, bool bestFirst);
    // Ends the search pass under way, counting what it left out.
    void endSearchPass();
    // A patch was heard at this loudness.
    void heardAt(double lufs);
    Patch bestPatch(const Positions &positions) const;

    PatchSession &session_;
    IInstrument &instrument_;
    ListenSettings settings_;

    std::unique_ptr<Audition> audition_;
    std::unique_ptr<SoundingPass> pass_;
    // Patches by the session's currentChanges(): the one last auditioned (or being), and the
    // one the audition under way plays.
    std::uint64_t heardChange_ = 0;
    std::uint64_t auditionChange_ = 0;
    int auditionLost_ = 0;          // hearings of the audition's patch that lost audio
    std::optional<double> loudest_; // the loudest patch heard this run, in LUFS
    std::optional<Clock::time_point> sourcesLooked_; // when ReconnectSources last looked
    int skippedBefore_ = 0; // candidates the search's earlier passes left out

    std::unique_ptr<SearchSpace> space_;
    std::unique_ptr<SoundSearch> search_;
    SearchPass::Target target_;
    std::string targetName_;
    std::map<Positions, SoundSummary> sounds_;
    std::unique_ptr<SearchPass> searchPass_;
    int until_ = 0;
    std::size_t told_ = 0; // candidates told to the search when it was last reported
};

} // namespace tessivar
