#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace tessivar {

// Where a candidate puts each parameter of a list: the position of one of its allowed
// values, or SoundSearch::kLeftAlone.
using Positions = std::vector<int>;

// How a search for a sound draws its candidates.
struct SearchSettings
{
    int firstRandom = 24;    // random patches before any is varied
    int stall = 30;          // candidates without a better one before starting afresh
    int againRandom = 12;    // random patches before varying, when starting afresh
    int keep = 5;            // the best ones varied and crossed
    double freshShare = 0.1; // of later candidates, fresh random patches
    double crossShare = 0.2; // children of two of the best, varied a little
    bool compare = false;    // each candidate followed by a purely random one, told apart
};

// A search for the patch that sounds most like a target, by candidates heard one at a time
// (a played note each, so a few hundred at most): random patches first, then the best few
// varied, by steps that shrink as the distance to the target falls, and crossed, now and
// then a fresh random one. When the varied ones stop getting closer (a sound that only
// resembles the target, say a longer attack played louder), the search starts afresh from
// random patches, keeping what it found. Every candidate takes allowed values only, and none is
// drawn twice while new ones can be found. With compare, every other candidate is a purely random
// patch, told apart, so the search can be set against as many random patches. Deterministic
// for a seed and the distances told.
class SoundSearch
{
public:
    static constexpr int kLeftAlone = -1;
    enum class Kind { Random, Varied, Crossed, Compared, Given };
    struct Candidate
    {
        Positions positions;
        Kind kind = Kind::Random;
    };
    struct Scored
    {
        Positions positions;
        double distance = 0;
    };

    // counts: how many allowed values each parameter of the list has, 0 for one the search
    // leaves alone (locked, outside the sections searched, or with nothing to choose).
    SoundSearch(std::vector<int> counts, std::uint32_t seed, SearchSettings settings = {});

    // A candidate to hear before any other (the sound the instrument holds): when it comes
    // close, the search varies it as any good candidate. Its positions must be allowed ones.
    void StartFrom(Positions positions) { given_.push_back(std::move(positions)); }
    // The next candidate to hear; then Tell how far it sounds from the target.
    Candidate Next();
    void Tell(const Candidate &candidate, double distance);

    // Candidates of the search told (compared random patches aside).
    int searched() const { return int(curve_.size()); }
    // The best candidates of the search, the best first: up to keep of them, all different.
    const std::vector<Scored> &best() const { return best_; }
    // The best distance after each candidate of the search told, and after each purely
    // random patch told (the search's own first and fresh ones, and the compared ones).
    const std::vector<double> &curve() const { return curve_; }
    const std::vector<double> &randomCurve() const { return randomCurve_; }
    // How far the best is varied now: a share of each parameter's allowed values.
    double strength() const;

private:
    Positions random();
    Positions varied(Positions from, double strength);
    Positions crossed(const Positions &a, const Positions &b);
    // Enters a candidate in scored, which keeps the best keep, all different; true when it
    // is the best of them.
    bool enter(std::vector<Scored> &scored, const Positions &positions, double distance) const;
    const Scored &parent();
    Candidate drawSearched();

    std::vector<int> counts_;
    std::vector<std::size_t> searchedAt_; // positions of the parameters searched
    SearchSettings settings_;
    std::mt19937 random_;
    std::set<Positions> drawn_;
    std::vector<Scored> best_;           // the best of every candidate of the search
    std::vector<Scored> parents_;        // the best since the search last started afresh
    int randomLeft_ = 0;                 // random patches to draw before varying
    int sinceBetter_ = 0;                // candidates told since the parents' best got closer
    std::vector<double> firstDistances_; // of the first random patches
    double reference_ = 0;               // their median: how far a random patch is
    std::vector<double> curve_, randomCurve_;
    bool compareNext_ = false;
    std::vector<Positions> given_; // to hear first, in order
};

// Hears one candidate's positions and says how far it sounds from the target.
using AuditionFunction = std::function<double(const Positions &)>;

// Runs count candidates of search through audition, one after the other.
void RunSearch(SoundSearch &search, const AuditionFunction &audition, int count);

} // namespace tessivar
