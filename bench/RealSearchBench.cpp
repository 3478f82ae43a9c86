// Find a Sound on two real synthesizers (setBfree and amsynth, from Debian), each a JACK
// client under a private server in freewheel mode: for hidden random patches of each, the best
// distance after each number of auditions for the search, for as many random patches and for
// the other optimisers set against it, and how close the best comes to the hidden patch in
// its parameters and in its spectral centroid (a measure the distance does not use).

#include "listen/SearchPass.h"
#include "listen/SoundFigures.h"
#include "listen/SoundPrint.h"
#include "listen/SoundSearch.h"
#include "params/IniReader.h"
#include "params/Parameters.h"
#include "patch/Patch.h"
#include "support/FrameAuditioner.h"
#include "support/JackHarness.h"
#include "support/RealInstrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlopt.h>
#include <random>
#include <ranges>
#include <string>
#include <vector>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

using Kind = RealInstrument::Kind;

// An instrument heard through the frame-counted auditioner, with its map's search space.
class Bench
{
public:
    // The comma expression loads the map into set_ before its parameter list is handed to space_.
    // This works because members are initialised in the order they are declared, so set_ already
    // exists and space_ comes after it. The auditioner is kept by reference and must outlive the
    // bench.
    Bench(const RealInstrument &instrument, FrameAuditioner &auditioner)
        : auditioner_(auditioner), space_((loadMap(instrument), set_.parameterList()), {})
    {}

    // One count of positions per parameter. The code below searches only the entries above zero.
    const std::vector<int> &counts() const { return space_.Counts(); }
    const ParameterList &list() const { return set_.parameterList(); }

    // Turns positions into a patch, the patch into MIDI words and the words into bytes for the
    // auditioner. The lowest byte of a word goes first: 0x403CB0 is sent as B0 3C 40.
    Recording play(const Positions &positions)
    {
        std::vector<std::vector<std::uint8_t>> messages;
        for (const auto &group : WireGroups(space_.PatchOf(positions), 0))
            for (const std::uint32_t word : group | std::views::transform(&WireMessage::word))
                messages.push_back(
                    {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16)});
        // Counts each recording, including those made for centroids and hidden patches, whereas a
        // budget counts only the positions an Objective hears for the first time.
        ++auditions_;
        return auditioner_.Play(messages, settings_);
    }
    SoundPrint print(const Positions &positions)
    {
        const Recording r = play(positions);
        return PrintOf(r.left, r.right, r.sampleRate);
    }
    // Plays the patch afresh instead of reusing the recording behind a print, so each call costs
    // one more audition.
    double centroid(const Positions &positions)
    {
        const Recording r = play(positions);
        return MeasureSound(r.left, r.right, r.sampleRate).centroidHz;
    }
    long auditions() const { return auditions_; }

private:
    void loadMap(const RealInstrument &instrument)
    {
        set_.LoadParameters(IniReader::FromText("map.ini", instrument.description().map));
    }

    FrameAuditioner &auditioner_;
    // Must stay declared before space_, whose initialiser fills this set and reads its list.
    ParameterSet set_;
    SearchSpace space_;
    AuditionSettings settings_;
    long auditions_ = 0;
};

// Draws a uniform position from 0 to c - 1 for each parameter with positions and puts -1 for the
// others, which take nothing from the generator. The same seed and counts therefore give the same
// patch.
Positions randomPositions(const std::vector<int> &counts, std::mt19937 &draw)
{
    Positions p;
    for (int c : counts)
        p.push_back(c > 0 ? int(std::uniform_int_distribution<int>(0, c - 1)(draw)) : -1);
    return p;
}

// The best distance after each audition, however the candidates are drawn.
struct Run
{
    // Never rises: entry k is the smallest distance after k + 1 different auditions. Distances 5,
    // 7, 3 give 5, 5, 3.
    std::vector<double> curve;
    // The positions that gave the last value of the curve; on a tie the earlier ones stay.
    Positions best;
};

// Auditions positions against the target once each: a candidate drawn again costs nothing.
class Objective
{
public:
    // The target is held by reference, so it has to live as long as the objective.
    Objective(Bench &bench, const SoundPrint &target, int budget)
        : bench_(bench), target_(target), budget_(budget)
    {}
    // Returns the distance of these very positions, not the best so far, since the optimisers need
    // the value of each point they ask about.
    double operator()(const Positions &positions)
    {
        if (auto it = heard_.find(positions); it != heard_.end())
            return it->second;
        const double d = Distance(bench_.print(positions), target_);
        heard_.emplace(positions, d);
        // Has to come before the push below: it compares with the best of the earlier auditions,
        // which is still the last entry here.
        if (run.curve.empty() || d < run.curve.back())
            run.best = positions;
        run.curve.push_back(run.curve.empty() ? d : std::min(d, run.curve.back()));
        return d;
    }
    // Goes by different positions heard, so repeats answered from heard_ do not bring the end
    // nearer.
    bool spent() const { return int(run.curve.size()) >= budget_; }

    Run run;

private:
    Bench &bench_;
    const SoundPrint &target_;
    int budget_;
    std::map<Positions, double> heard_;
};

// Both the search and its random baseline go through this loop; the baseline only sets firstRandom
// to the whole budget, so the bookkeeping is the same for both.
Run searchRun(Bench &bench, const SoundPrint &target, int budget, std::uint32_t seed, bool random)
{
    Objective objective(bench, target, budget);
    SoundSearch search(bench.counts(), seed,
                       random ? SearchSettings{.firstRandom = budget} : SearchSettings{});
    while (!objective.spent()) {
        const SoundSearch::Candidate candidate = search.Next();
        // The search is told about every candidate, also one whose distance came from memory.
        search.Tell(candidate, objective(candidate.positions));
    }
    return objective.run;
}

// One of NLopt's derivative-free optimisers over the searched parameters, each a coordinate in
// [0, 1] rounded to the nearest of its positions.
struct NloptContext
{
    Objective *objective;
    const std::vector<int> *counts;
    // Maps each NLopt coordinate to its parameter's index, as parameters without positions get no
    // coordinate.
    std::vector<std::size_t> at;
    // The optimiser now running, which the objective needs in order to stop it; set anew at each
    // restart.
    nlopt_opt opt;
};

// NLopt's callback. The gradient argument is ignored, as derivative-free algorithms do not ask for
// one.
double nloptObjective(unsigned n, const double *x, double *, void *data)
{
    auto &c = *static_cast<NloptContext *>(data);
    Positions p(c.counts->size(), SoundSearch::kLeftAlone);
    for (unsigned i = 0; i < n; ++i) {
        const int count = (*c.counts)[c.at[i]];
        // With 5 positions, x = 0.6 gives 2.4 and so position 2. The two end positions each cover
        // half the width of an inner one.
        p[c.at[i]] = std::clamp(int(std::lround(x[i] * (count - 1))), 0, count - 1);
    }
    const double d = (*c.objective)(p);
    // NLopt counts evaluations and knows nothing of the budget of different auditions, so the stop
    // has to come from here.
    if (c.objective->spent())
        nlopt_force_stop(c.opt);
    return d;
}

Run nloptRun(Bench &bench, const SoundPrint &target, int budget, std::uint32_t seed,
             nlopt_algorithm algorithm)
{
    Objective objective(bench, target, budget);
    NloptContext c{&objective, &bench.counts(), {}, nullptr};
    for (std::size_t i = 0; i < bench.counts().size(); ++i)
        if (bench.counts()[i] > 0)
            c.at.push_back(i);
    const unsigned n = unsigned(c.at.size());
    // Seeds NLopt's own generator, which the stochastic algorithms use; the starting points come
    // from the separate one below.
    nlopt_srand(seed);
    // Restarted from a fresh random point whenever it converges before the budget is spent.
    std::mt19937 draw(seed);
    while (!objective.spent()) {
        c.opt = nlopt_create(algorithm, n);
        std::vector<double> low(n, 0.0), high(n, 1.0), x(n);
        for (double &v : x)
            v = std::uniform_real_distribution<double>(0, 1)(draw);
        nlopt_set_lower_bounds(c.opt, low.data());
        nlopt_set_upper_bounds(c.opt, high.data());
        nlopt_set_min_objective(c.opt, nloptObjective, &c);
        // Allows for evaluations that round to positions already heard and cost no audition: a
        // budget of 300 permits 6000. It also ends a round that keeps circling among known
        // positions.
        nlopt_set_maxeval(c.opt, 20 * budget);
        // A quarter of the range, which is one whole position for a parameter with 5. A much
        // smaller step could round back to the same position and look flat.
        nlopt_set_initial_step1(c.opt, 0.25);
        double value = 0;
        const int before = int(objective.run.curve.size());
        // The result code, x and value are not used: the objective has already recorded the best,
        // and a forced stop is an expected ending that NLopt reports as a negative code.
        nlopt_optimize(c.opt, x.data(), &value);
        nlopt_destroy(c.opt);
        if (int(objective.run.curve.size()) == before)
            break; // it heard nothing new: it will not
    }
    return objective.run;
}

} // namespace

struct Method
{
    const char *name;
    std::function<Run(Bench &, const SoundPrint &, int, std::uint32_t)> run;
};

// Static, because main keeps pointers to the elements.
const std::vector<Method> &methods()
{
    static const std::vector<Method> all = {
        {"search", [](Bench &b, const SoundPrint &t, int n,
                      std::uint32_t s) { return searchRun(b, t, n, s, false); }},
        {"random", [](Bench &b, const SoundPrint &t, int n,
                      std::uint32_t s) { return searchRun(b, t, n, s, true); }},
        {"crs2", [](Bench &b, const SoundPrint &t, int n,
                    std::uint32_t s) { return nloptRun(b, t, n, s, NLOPT_GN_CRS2_LM); }},
        {"esch", [](Bench &b, const SoundPrint &t, int n,
                    std::uint32_t s) { return nloptRun(b, t, n, s, NLOPT_GN_ESCH); }},
        {"sbplx", [](Bench &b, const SoundPrint &t, int n,
                     std::uint32_t s) { return nloptRun(b, t, n, s, NLOPT_LN_SBPLX); }},
    };
    return all;
}

// What one method came to over the targets.
struct Totals
{
    // Sums of distances already divided by the number of targets, so they are means once the last
    // target is done.
    std::vector<double> atMarks;
    int withinATenth = 0;
    // Counted per parameter over all targets, while withinATenth and centroidClose count targets.
    int recovered = 0, audible = 0;
    int centroidClose = 0;
    double seconds = 0;
};

int main(int argc, char **argv)
{
    const int targets = argc > 1 ? std::atoi(argv[1]) : 10;
    const int budget = argc > 2 ? std::atoi(argv[2]) : 300;
    const std::string chosen = argc > 3 ? argv[3] : "search,random,crs2,esch";
    std::vector<const Method *> used;
    // The commas around both strings make only whole names match. The order of columns follows
    // methods(), not the argument.
    for (const Method &m : methods())
        if (("," + chosen + ",").find(std::string(",") + m.name + ",") != std::string::npos)
            used.push_back(&m);
    // A budget of 300 keeps the seven marks from 10 to 300.
    const std::vector<int> marks = [&] {
        std::vector<int> m;
        for (int at : {10, 25, 50, 100, 150, 200, 300, 500})
            if (at <= budget)
                m.push_back(at);
        return m;
    }();

    JackServer server(false, 256);
    if (!server.available()) {
        std::fprintf(stderr, "the JACK server could not be started\n");
        return 1;
    }
    for (Kind kind : {Kind::Organ, Kind::Synth}) {
        const char *name = RealInstrument::Of(kind).name;
        if (!RealInstrument::Installed(kind)) {
            std::printf("%s is not installed\n", name);
            continue;
        }
        RealInstrument instrument(kind, "instrument");
        if (!instrument.ok()) {
            std::fprintf(stderr, "%s did not start:\n%s\n", name, instrument.log().c_str());
            return 1;
        }
        FrameAuditioner auditioner(instrument.midiInput(), instrument.outputs());
        if (!auditioner.ok()) {
            std::fprintf(stderr, "cannot connect to %s\n", name);
            return 1;
        }
        // In freewheel mode JACK runs its cycles without waiting for the audio clock, so auditions
        // need not take real time.
        auditioner.Freewheel(true);
        Bench bench(instrument, auditioner);
        // Seeded alike for each instrument. The methods take their seeds from this generator too,
        // so a different choice of methods changes the hidden patches after the first target.
        std::mt19937 draw(2026);
        bench.print(randomPositions(bench.counts(), draw)); // the first note after a start differs
        std::map<std::string, Totals> totals;
        double noise = 0;
        for (int t = 0; t < targets; ++t) {
            Positions hidden;
            SoundPrint target;
            // Draws again until the patch is at least -45 LUFS loud, so that no target is close to
            // silence.
            do {
                hidden = randomPositions(bench.counts(), draw);
                target = bench.print(hidden);
            } while (target.loudnessLufs < -45);
            // Two hearings of one patch can differ; this distance is the floor against which the
            // others are judged.
            const double again = Distance(bench.print(hidden), target);
            noise += again / targets;
            // A parameter the sound depends on: moved as far as it goes from the hidden value,
            // the sound comes clearly farther than a second hearing.
            std::vector<bool> audible(hidden.size(), false);
            for (std::size_t i = 0; i < hidden.size(); ++i) {
                const int count = bench.counts()[i];
                if (count <= 1)
                    continue;
                Positions moved = hidden;
                // Goes to the farther end: of 128 positions, 30 moves to 127 and 100 moves to 0.
                moved[i] = hidden[i] < count / 2 ? count - 1 : 0;
                // If a second hearing is 0.1 away, the move has to exceed 0.8. The constant keeps
                // a threshold when both hearings are identical.
                audible[i] = Distance(bench.print(moved), target) > 3 * again + 0.5;
            }
            const double targetCentroid = bench.centroid(hidden);
            std::map<std::string, double> finals;
            for (const Method *m : used) {
                const auto start = std::chrono::steady_clock::now();
                const Run run = m->run(bench, target, budget, draw());
                Totals &total = totals[m->name];
                total.seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                total.atMarks.resize(marks.size());
                // Mark 10 reads entry 9. A run that ended early has a shorter curve, and its last
                // value stands for the later marks.
                for (std::size_t k = 0; k < marks.size(); ++k)
                    total.atMarks[k] +=
                        run.curve[std::min(run.curve.size(), std::size_t(marks[k])) - 1] / targets;
                finals[m->name] = run.curve.back();
                for (std::size_t i = 0; i < hidden.size(); ++i) {
                    if (!audible[i])
                        continue;
                    ++total.audible;
                    const int count = bench.counts()[i];
                    // Adds 1 when the found position is near enough: up to 6 steps away for 128
                    // positions, but only an exact match for 11.
                    total.recovered += std::abs(run.best[i] - hidden[i]) <= 0.05 * (count - 1);
                }
                const double found = bench.centroid(run.best);
                // For a target at 2000 Hz, 1500 to 2500 Hz counts as close.
                total.centroidClose += std::abs(found - targetCentroid) <= 0.25 * targetCentroid;
            }
            // Done after all methods have run, since the random result is needed for those that
            // ran before it. Without the random method the tally stays at zero.
            for (const Method *m : used)
                totals[m->name].withinATenth +=
                    finals.count("random") && finals[m->name] <= finals["random"] / 10;
            // Progress goes to stderr, so the tables on stdout can be redirected by themselves.
            std::fprintf(stderr, "%s target %d done\n", name, t + 1);
        }
        std::printf("\n%s: best distance (dB + LU / 4), mean of %d targets; a second hearing of "
                    "the same patch: %.3f\n",
                    name, targets, noise);
        std::printf("%10s", "auditions");
        for (const Method *m : used)
            std::printf(" %9s", m->name);
        std::printf("\n");
        for (std::size_t k = 0; k < marks.size(); ++k) {
            std::printf("%10d", marks[k]);
            for (const Method *m : used)
                std::printf(" %9.3f", totals[m->name].atMarks[k]);
            std::printf("\n");
        }
        for (const Method *m : used) {
            const Totals &t = totals[m->name];
            std::printf("%-7s within a tenth of random's best: %2d of %d; parameters the sound "
                        "depends on within 5 %% of their range: %3d of %3d (%.0f %%); centroid "
                        "within 25 %%: %2d of %d; %.1f s\n",
                        m->name, t.withinATenth, targets, t.recovered, t.audible,
                        t.audible ? 100.0 * t.recovered / t.audible : 0.0, t.centroidClose, targets,
                        t.seconds);
        }
    }
}
