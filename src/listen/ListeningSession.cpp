/*
 * Runs what is heard of the instrument: single auditions, sounding passes and searches for a
 * target sound, one job at a time. The start methods put a job in place after ending the one
 * before, and Poll, called again and again, moves it on and returns a Heard when there is
 * something to tell. A search outlives its passes: space_, search_, sounds_ and target_ stay until
 * ForgetSearch, so GoOn and HearBest can start another pass over them. The change counts taken
 * from the patch session tie what was heard to the patch it was heard from.
 */
#include "ListeningSession.h"

#include "Recording.h"
#include "core/Error.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace tessivar {

bool OfTheDevicesProgram(const std::string &output, const std::string &device)
{
    // The prefix compared includes the colon: for the device "synth:out", find gives 5 and the
    // prefix is "synth:", which "synth:in" matches and "synth2:in" does not. A device without a
    // colon, or with nothing before it, matches no output.
    const std::size_t colon = device.find(':');
    return colon != std::string::npos && colon > 0 &&
           std::string_view(output).starts_with(std::string_view(device).substr(0, colon + 1));
}

std::vector<std::string> InstrumentFirst(const std::vector<std::string> &outputs,
                                         const std::string &device)
{
    std::vector<std::string> ordered = outputs;
    // The partition is stable, so the outputs keep their given order both among those of the
    // device's program and among the rest.
    std::stable_partition(ordered.begin(), ordered.end(), [&](const std::string &output) {
        return OfTheDevicesProgram(output, device);
    });
    return ordered;
}

ListeningSession::ListeningSession(PatchSession &session, IInstrument &instrument)
    : session_(session), instrument_(instrument)
{}

ListeningSession::~ListeningSession() = default;

// Raises loudest_ to the loudness just heard, which StartSoundingPass hands to the next pass.
// Silence comes as minus infinity and is passed over, as is a sound no louder than the print's
// quietest level.
void ListeningSession::heardAt(double lufs)
{
    if (std::isfinite(lufs) && lufs > SoundPrint::kQuietestLufs)
        loudest_ = std::max(loudest_.value_or(lufs), lufs);
}

IAudioInput &ListeningSession::input() const
{
    IAudioInput *input = instrument_.Input();
    if (input == nullptr)
        throw Error("Listening needs a JACK server (jackd or PipeWire's JACK): none runs");
    return *input;
}

IAudioInput *ListeningSession::connectedInput() const
{
    IAudioInput *input = instrument_.Input();
    // An empty left source means nothing is connected. Unlike input(), this answers null instead
    // of raising, for callers that can do without listening.
    return input != nullptr && !input->AudioConnected().left.empty() ? input : nullptr;
}

bool ListeningSession::ReconnectSources(Clock::time_point now)
{
    // Looks at most once a second: after a look at 10.0 s, a call at 10.4 s returns at once and
    // one at 11.0 s looks again.
    const IAudioInput::Sources &wanted = settings_.sources;
    if (wanted.left.empty() || (sourcesLooked_ && now - *sourcesLooked_ < std::chrono::seconds(1)))
        return false;
    // Noted before the look itself, so a look that fails or finds nothing also waits its second.
    sourcesLooked_ = now;
    // Nothing here is the user's command: what fails is looked at again a second later (a
    // source gone again in between, a server that stopped).
    try {
        IAudioInput *input = instrument_.Input();
        if (input == nullptr || !input->AudioConnected().left.empty())
            return false;
        const std::vector<std::string> there = input->AudioSources();
        const auto has = [&](const std::string &port) {
            return std::find(there.begin(), there.end(), port) != there.end();
        };
        // Both sides must be there before either is connected; an empty right name stands for a
        // mono source and is not looked for.
        if (!has(wanted.left) || (!wanted.right.empty() && !has(wanted.right)))
            return false;
        input->ConnectAudio(wanted.left, wanted.right);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

IMIDIOut &ListeningSession::output() const
{
    return OpenOutput(instrument_.Output());
}

void ListeningSession::StartAudition()
{
    IAudioInput &in = input();
    if (session_.IsSending())
        throw Error("The patch is still going out: audition it once it went out whole");
    // The audition before must be gone before the new one is made: its destructor may stop the
    // recording on the same input, and would do so after the new one had started it.
    Stop();
    // auditionChange_ lets Poll see whether the figures still belong to the current patch;
    // heardChange_ keeps Poll from hearing the same patch again when every patch is to be heard.
    auditionChange_ = heardChange_ = session_.currentChanges();
    audition_ = std::make_unique<Audition>(in, output(), instrument_.Channel(), settings_.audition);
}

// Returns false, with nothing drawn and no job stopped, when the pass cannot listen and the caller
// has to go on without it. Returns true when a pass started, or when the draw was empty, which
// nothing then tells.
bool ListeningSession::StartSoundingPass(SoundingPass::Draw draw, bool *nothing)
{
    *nothing = false;
    if (!settings_.skipSilent || instrument_.Output() == nullptr)
        return false;
    IAudioInput *in = connectedInput();
    if (in == nullptr)
        return false; // nothing to hear: the pass goes the usual way
    // Drawn before Stop, so an empty draw leaves a running job alone.
    Patch first = draw();
    if (first.entries.empty()) {
        *nothing = true;
        return true;
    }
    Stop();
    bool drawn = false;
    pass_ = std::make_unique<SoundingPass>(
        session_, AuditionRoute{*in, output(), instrument_.Channel()},
        [draw = std::move(draw), first = std::move(first), drawn]() mutable {
            // The patch drawn above is the pass's first; the calls after it draw new ones. Without
            // this the first draw would be lost.
            return std::exchange(drawn, true) ? draw() : std::move(first);
        },
        settings_.audition,
        [&] {
            // The loudest level is copied as it stands now: what this pass hears reaches loudest_
            // only once Poll has its outcome.
            SkipSettings skip = settings_.skip;
            skip.loudestLufs = loudest_;
            return skip;
        }());
    return true;
}

SearchPass::Target ListeningSession::TargetFromFile(const std::string &path, double start,
                                                    double length)
{
    const Recording recording = ReadRecording(path, start, length);
    const double seconds = double(recording.left.size()) / recording.sampleRate;
    // The 5 ms of tolerance let through a part a few samples over the limit, up to 240 of them at
    // 48000 Hz.
    if (seconds > kLongestAudition + 0.005)
        throw Error("The target's part lasts " + std::to_string(int(std::lround(seconds))) +
                    " s, longer than an audition can listen (" +
                    std::to_string(int(kLongestAudition)) +
                    " s): choose a shorter part of it with its start and length");
    SearchPass::Target target;
    target.print = PrintOf(recording.left, recording.right, recording.sampleRate);
    return target;
}

TargetNote ListeningSession::NoteOfFile(const std::string &path, double start, double length)
{
    return FindTargetNote(ReadRecording(path, start, length));
}

SearchPass::Target ListeningSession::TargetFromKept(const std::string &path,
                                                    const ParameterList &list)
{
    KeptPatch kept;
    kept.path = path;
    Patch patch = KeptPatches::Load(kept);
    LeaveOutCommands(patch, list);
    // Only the patch is set here. Its print is missing until a search pass has heard it, when Poll
    // stores it in target_.
    SearchPass::Target target;
    target.patch = std::move(patch);
    return target;
}

void ListeningSession::StartSearch(SearchPass::Target target, LockedTest leftAlone, int budget,
                                   bool compare, std::string targetName)
{
    Stop();
    auto space = std::make_unique<SearchSpace>(instrument_.List(), std::move(leftAlone));
    if (space->Searched() == 0)
        throw Error("No parameter to search: check one that is unlocked");
    // The checks that can refuse a search stand before ForgetSearch, so a refusal leaves the
    // earlier search to go on with, though its running pass has ended.
    input(); // raises before anything of the search there was is dropped
    SearchSettings searchSettings;
    // An eighth of the budget, kept within 4 to 32: a budget of 16 gives 4, 100 gives 12 and 400
    // gives 32.
    searchSettings.firstRandom = std::clamp(budget / 8, 4, 32);
    searchSettings.compare = compare;
    ForgetSearch();
    search_ =
        std::make_unique<SoundSearch>(space->Counts(), std::random_device{}(), searchSettings);
    // The sound the instrument holds (read from it, or sent last) is heard first.
    if (auto held = space->HeldPositions(session_.currentValues(), instrument_.Channel()))
        search_->StartFrom(std::move(*held));
    space_ = std::move(space);
    target_ = std::move(target);
    targetName_ = std::move(targetName);
    startSearchPass(budget, false);
}

void ListeningSession::GoOn(int budget)
{
    if (!search_)
        throw Error("There is no search to go on with: start one");
    Stop();
    // The budget comes on top of what was searched: with 200 behind it, a budget of 100 sets the
    // end at 300.
    startSearchPass(search_->searched() + budget, false);
}

void ListeningSession::HearBest()
{
    if (!search_ || search_->best().empty())
        throw Error("Nothing was heard yet");
    if (searchPass_) {
        // A running pass is asked to play the best itself. Otherwise a new pass starts with its
        // end at the count already reached.
        searchPass_->HearBest();
        return;
    }
    startSearchPass(search_->searched(), true);
}

void ListeningSession::startSearchPass(int until, bool bestFirst)
{
    IAudioInput &in = input();
    // The same settings for every audition, the target's included; each as long as the
    // recording it is set against.
    AuditionSettings auditionSettings = settings_.audition;
    if (target_.note)
        auditionSettings.note = *target_.note;
    if (target_.heldSeconds)
        auditionSettings.noteSeconds = *target_.heldSeconds;
    // A print without a patch was taken from a recording, so its frames set the listening time.
    // The note is then cut to fit: held for 2 s against a print of 1.2 s, it lasts 1.2 s.
    if (target_.print && !target_.patch) {
        auditionSettings.listenSeconds =
            double(target_.print->frames.size()) * SoundPrint::kFrameSeconds;
        auditionSettings.noteSeconds =
            std::min(auditionSettings.noteSeconds, auditionSettings.listenSeconds);
    }
    StopAuditionAndPass();
    endSearchPass();
    until_ = until;
    searchPass_ =
        std::make_unique<SearchPass>(session_, AuditionRoute{in, output(), instrument_.Channel()},
                                     SearchPass::Lasting{*space_, *search_, sounds_}, target_,
                                     auditionSettings, until, bestFirst);
}

Patch ListeningSession::bestPatch(const Positions &positions) const
{
    Patch patch = space_->PatchOf(positions);
    // Positions with an entry in sounds_ take their sound along; others give a patch without one
    // added.
    if (auto sound = sounds_.find(positions); sound != sounds_.end())
        patch.sound = sound->second;
    return patch;
}

ListeningSession::KeptBest ListeningSession::KeepBest(KeptPatches *kept)
{
    if (!search_ || search_->best().empty())
        throw Error("Nothing was heard yet");
    Stop();
    const std::string map = instrument_.MapName();
    KeptBest result;
    result.stem = targetName_.empty() ? map : targetName_;
    // Without a place to keep them, nothing is kept and the count stays 0, but the best is still
    // sent below. The name is asked for anew before each Keep, so it can take account of those
    // just kept.
    if (kept != nullptr)
        for (const SoundSearch::Scored &best : search_->best()) {
            if (result.kept == kKeptAtEnd)
                break;
            kept->Keep(map, kept->ProposedName(map, result.stem), bestPatch(best.positions),
                       instrument_.Channel());
            ++result.kept;
        }
    // Sent after the keeping, so patches already kept stay so if the send raises.
    session_.Send(output(), instrument_.Channel(), bestPatch(search_->best().front().positions));
    return result;
}

void ListeningSession::ForgetSearch()
{
    // The pass goes first, as it was made over the search, space and sounds dropped below. Its
    // skipped count need not be saved, since the total starts again from 0.
    searchPass_.reset();
    skippedBefore_ = 0;
    told_ = 0;
    search_.reset();
    space_.reset();
    sounds_.clear();
    target_ = {};
    targetName_.clear();
}

void ListeningSession::endSearchPass()
{
    // The count is lost with its pass, so it is added up here: passes that skipped 3 and then 2
    // leave 5.
    if (searchPass_)
        skippedBefore_ += searchPass_->skipped();
    searchPass_.reset();
}

void ListeningSession::Stop()
{
    StopAuditionAndPass();
    endSearchPass();
}

void ListeningSession::StopAuditionAndPass()
{
    // Destroying an audition releases its note and waits for a measurement under way, so this can
    // take a moment.
    pass_.reset();
    audition_.reset();
}

std::optional<ListeningSession::Heard> ListeningSession::Poll(Clock::time_point now)
{
    if (pass_) {
        std::optional<SoundingPass::Outcome> outcome;
        try {
            outcome = pass_->Poll(now);
        } catch (...) {
            // Dropped before the error goes on, so the next poll does not meet the failed pass
            // again.
            pass_.reset();
            throw;
        }
        if (!outcome)
            return std::nullopt;
        pass_.reset();
        // The patch the pass ended on counts as heard, or the last part of Poll would audition it
        // once more.
        heardChange_ = session_.currentChanges();
        if (outcome->figures)
            heardAt(outcome->figures->integratedLufs);
        Heard heard;
        heard.job = Heard::Job::Pass;
        heard.sounded = outcome->sounded;
        heard.skipped = outcome->skipped;
        heard.figures = outcome->figures;
        return heard;
    }
    if (audition_) {
        std::optional<SoundFigures> figures;
        try {
            figures = audition_->Poll(now);
        } catch (const AudioLost &) {
            // Reset first, so that the old audition has let go of the input before another starts
            // recording.
            audition_.reset();
            IMIDIOut *out = instrument_.Output();
            IAudioInput *in = instrument_.Input();
            if (++auditionLost_ >= kHearingsWhenLost || out == nullptr || in == nullptr) {
                auditionLost_ = 0;
                throw;
            }
            // The patch is still on the instrument: heard again.
            audition_ = std::make_unique<Audition>(*in, *out, instrument_.Channel(),
                                                   settings_.audition, now);
            return std::nullopt;
        } catch (...) {
            audition_.reset();
            throw;
        }
        auditionLost_ = 0;
        if (!figures)
            return std::nullopt;
        audition_.reset();
        heardAt(figures->integratedLufs);
        // If the patch changed while it was being heard, the figures are still returned but not
        // written to the session as the current sound.
        if (auditionChange_ == session_.currentChanges())
            session_.SetCurrentSound(Summary(*figures));
        Heard heard;
        heard.job = Heard::Job::Audition;
        heard.figures = figures;
        return heard;
    }
    if (searchPass_) {
        Heard heard;
        heard.job = Heard::Job::Search;
        try {
            heard.ended = searchPass_->Poll(now);
        } catch (...) {
            endSearchPass();
            throw;
        }
        // True for one poll only, as the print is then stored in target_. There it outlasts the
        // pass, and the next startSearchPass hands it on.
        const bool targetHeard = !target_.print && searchPass_->target();
        if (targetHeard)
            target_.print = searchPass_->target();
        if (heard.ended) {
            endSearchPass();
            // Tells an end at the goal from an earlier one: with until_ at 300, ending at 300
            // counts as reached and ending at 250 does not.
            heard.reached = until_ > 0 && search_->searched() >= until_;
        }
        // Told only when there is something new: a poll that only waits costs the window
        // nothing.
        const std::size_t told = search_->curve().size() + search_->randomCurve().size();
        if (!heard.ended && !targetHeard && told == told_)
            return std::nullopt;
        told_ = told;
        return heard;
    }
    // Each patch once it went out whole, when every patch is to be heard.
    if (!settings_.everyPatch || heardChange_ == session_.currentChanges() ||
        session_.history().empty() || session_.IsSending() || instrument_.Output() == nullptr)
        return std::nullopt;
    IAudioInput *in = connectedInput();
    if (in == nullptr)
        return std::nullopt;
    // Marked only once an input is connected, so a patch that came before the connection is still
    // heard after it. Marked before the audition is made, so one that raises is not tried again at
    // every poll.
    heardChange_ = auditionChange_ = session_.currentChanges();
    audition_ = std::make_unique<Audition>(*in, *instrument_.Output(), instrument_.Channel(),
                                           settings_.audition);
    return std::nullopt;
}

} // namespace tessivar
