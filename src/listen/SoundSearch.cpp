/*
 * Searches for parameter positions that bring a sound close to a target, one candidate at a time.
 * Next draws a random, varied or crossed candidate, or hands out a given one; the caller measures
 * it and passes the distance to Tell, which updates two ranked lists. One list covers the whole
 * search, the other only the stretch since the last fresh start, and both supply parents to later
 * draws. Each Next needs its Tell before the following Next, since the random countdown, the stall
 * count and the compare alternation move only in Tell.
 */
#include "SoundSearch.h"

#include <algorithm>
#include <cmath>

namespace tessivar {

namespace {

// The smallest and largest step of a variation, as a share of a parameter's allowed values.
constexpr double kFinest = 0.01, kCoarsest = 0.5;
// Tries at a candidate not drawn before.
constexpr int kTriesAtNew = 32;

} // namespace

SoundSearch::SoundSearch(std::vector<int> counts, std::uint32_t seed, SearchSettings settings)
    : counts_(std::move(counts)), settings_(settings), random_(seed)
{
    for (std::size_t i = 0; i < counts_.size(); ++i)
        if (counts_[i] > 0)
            searchedAt_.push_back(i);
    settings_.keep = std::max(1, settings_.keep);
    settings_.firstRandom = std::max(1, settings_.firstRandom);
    settings_.stall = std::max(1, settings_.stall);
    randomLeft_ = settings_.firstRandom;
}

double SoundSearch::strength() const
{
    if (parents_.empty() || reference_ <= 0)
        return kCoarsest;
    // The step shrinks in proportion to the best parent's distance: with a reference of 20 and a
    // best of 8 it is 0.5 * 8 / 20 = 0.2 of a parameter's values. After a fresh start the parents
    // are empty, so it returns to the coarsest.
    return std::clamp(kCoarsest * parents_.front().distance / reference_, kFinest, kCoarsest);
}

Positions SoundSearch::random()
{
    Positions positions(counts_.size(), kLeftAlone);
    for (const std::size_t i : searchedAt_)
        positions[i] = std::uniform_int_distribution<int>(0, counts_[i] - 1)(random_);
    return positions;
}

Positions SoundSearch::varied(Positions from, double strength)
{
    if (searchedAt_.empty())
        return from;
    // Half the steps move one parameter, to find where each is best; the others move about
    // two at once, to follow where two trade off against each other (a darker sound played
    // louder).
    const bool one = std::bernoulli_distribution(0.5)(random_);
    // A share of 0 makes the loop below change nothing, which leaves the single move to the
    // fallback after it. Otherwise, with 10 parameters searched, each moves with probability 0.2.
    const double share = one ? 0.0 : std::min(1.0, 2.0 / double(searchedAt_.size()));
    std::bernoulli_distribution changes(share);
    bool changed = false;
    const auto step = [&](std::size_t i, double width) {
        const int count = counts_[i];
        if (count < 2)
            return;
        std::normal_distribution<double> spread(0, width * count);
        auto by = static_cast<int>(std::lround(spread(random_)));
        // With few values and a fine width the spread nearly always rounds to 0 (10 values at 0.01
        // give a deviation of 0.1), so a single move is forced one position up or down. Where
        // several may move, a zero is accepted.
        if (by == 0 && one)
            by = std::bernoulli_distribution(0.5)(random_) ? 1 : -1;
        // A step past either end stops at the end, so the result can equal the parent;
        // drawSearched then tries again because those positions were drawn before.
        from[i] = std::clamp(from[i] + by, 0, count - 1);
        changed = changed || by != 0;
    };
    for (const std::size_t i : searchedAt_)
        if (changes(random_))
            step(i, strength);
    if (!changed)
        step(searchedAt_[std::uniform_int_distribution<std::size_t>(0, searchedAt_.size() -
                                                                           1)(random_)],
             strength);
    return from;
}

Positions SoundSearch::crossed(const Positions &a, const Positions &b)
{
    Positions child = a;
    std::bernoulli_distribution fromB(0.5);
    for (const std::size_t i : searchedAt_)
        if (fromB(random_))
            child[i] = b[i];
    return child;
}

const SoundSearch::Scored &SoundSearch::parent()
{
    // Mostly the parents since the search last started afresh, now and then the best of all,
    // which so goes on getting closer. Of those, the better of two picked at random: the
    // best is varied most often, the others too.
    const std::vector<Scored> &from =
        best_.empty() || std::bernoulli_distribution(0.7)(random_) ? parents_ : best_;
    std::uniform_int_distribution<std::size_t> pick(0, from.size() - 1);
    // The list is sorted by distance, so the smaller of two random indexes favours the front: of 5
    // entries the first is picked 9 times in 25, the last once in 25. The list must not be empty,
    // which drawSearched checks first.
    return from[std::min(pick(random_), pick(random_))];
}

SoundSearch::Candidate SoundSearch::drawSearched()
{
    Candidate candidate;
    for (int attempt = 0; attempt < kTriesAtNew; ++attempt) {
        const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
        if (randomLeft_ > 0 || parents_.empty() || roll < settings_.freshShare) {
            candidate = {random(), Kind::Random};
        } else if (roll < settings_.freshShare + settings_.crossShare && parents_.size() > 1) {
            // Two different parents: a parent crossed with itself is only a variation.
            const Positions &a = parent().positions;
            const Positions *b = &parent().positions;
            // The parents all differ, yet two picks can land on the same one. The bound ends the
            // loop when they keep doing so, and the cross then goes ahead with equal parents.
            for (int again = 0; again < kTriesAtNew && *b == a; ++again)
                b = &parent().positions;
            candidate = {varied(crossed(a, *b), kFinest), Kind::Crossed};
        } else {
            candidate = {varied(parent().positions, strength()), Kind::Varied};
        }
        // When all the attempts give positions already drawn, the last is returned anyway, so a
        // small set of allowed values cannot hang the search.
        if (!drawn_.contains(candidate.positions))
            break;
    }
    drawn_.insert(candidate.positions);
    return candidate;
}

SoundSearch::Candidate SoundSearch::Next()
{
    // Compared candidates are left out of drawn_, so they never stop the search from drawing the
    // same positions itself.
    if (settings_.compare && compareNext_)
        return {random(), Kind::Compared};
    if (!given_.empty()) {
        Candidate given{given_.front(), Kind::Given};
        given_.erase(given_.begin());
        drawn_.insert(given.positions);
        return given;
    }
    return drawSearched();
}

void SoundSearch::Tell(const Candidate &candidate, double distance)
{
    const auto bestOf = [](const std::vector<double> &curve, double distance) {
        return curve.empty() ? distance : std::min(curve.back(), distance);
    };
    if (candidate.kind == Kind::Random || candidate.kind == Kind::Compared)
        randomCurve_.push_back(bestOf(randomCurve_, distance));
    if (settings_.compare)
        compareNext_ = candidate.kind != Kind::Compared;
    // A compared patch goes no further than the random curve; entering it in the lists would let
    // the yardstick help the search it is measured against.
    if (candidate.kind == Kind::Compared)
        return;
    curve_.push_back(bestOf(curve_, distance));

    if (int(firstDistances_.size()) < settings_.firstRandom) {
        firstDistances_.push_back(distance);
        std::vector<double> sorted = firstDistances_;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        // The middle element, or the upper of the two middle ones for an even count. Once
        // firstRandom distances are in, the reference stays fixed, so a fresh start does not
        // change the scale of the steps.
        reference_ = sorted[sorted.size() / 2];
    }
    enter(best_, candidate.positions, distance);
    randomLeft_ = std::max(0, randomLeft_ - 1);
    if (enter(parents_, candidate.positions, distance)) {
        sinceBetter_ = 0;
    } else if (++sinceBetter_ >= settings_.stall && randomLeft_ == 0) {
        parents_.clear();
        sinceBetter_ = 0;
        randomLeft_ = settings_.againRandom;
    }
}

bool SoundSearch::enter(std::vector<Scored> &scored, const Positions &positions,
                        double distance) const
{
    // For an empty list the previous best is set just above the new distance, so the first entry
    // counts as an improvement.
    const double bestBefore = scored.empty() ? distance + 1 : scored.front().distance;
    const auto at = std::find_if(scored.begin(), scored.end(),
                                 [&](const Scored &s) { return s.positions == positions; });
    // Positions heard again keep their smaller distance instead of taking a second place, which
    // would crowd out a different candidate.
    if (at != scored.end())
        at->distance = std::min(at->distance, distance);
    else
        scored.push_back({positions, distance});
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored &a, const Scored &b) { return a.distance < b.distance; });
    if (scored.size() > std::size_t(settings_.keep))
        scored.resize(std::size_t(settings_.keep));
    return distance < bestBefore;
}

void RunSearch(SoundSearch &search, const AuditionFunction &audition, int count)
{
    for (int i = 0; i < count; ++i) {
        const SoundSearch::Candidate candidate = search.Next();
        search.Tell(candidate, audition(candidate.positions));
    }
}

} // namespace tessivar
