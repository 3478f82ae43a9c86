#pragma once

#include "midi/ControllerMessages.h"
#include "params/Parameters.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

// One parameter heard while learning: where it goes and the values the instrument sent.
struct LearnedControl
{
    WireTarget target;    // an NRPN whose values came on data entry 6 alone has dataEntryMSB
    std::set<int> values; // every distinct value seen

    int low() const { return values.empty() ? 0 : *values.begin(); }
    int high() const { return values.empty() ? 0 : *values.rbegin(); }
};

// Learns a map from the messages an instrument sends while its knobs are turned: each
// controller that moves becomes one parameter with the values it sent. Recognised: Control
// Changes; an NRPN selected on 99 and 98 and set on 6 (and 38), learned as one NRPN; a
// controller N below 32 followed by N + 32 within a few milliseconds, more than once, learned
// as one 14-bit pair; data entry (6, 38) and data increment and decrement (96, 97) while no
// parameter number is selected, learned as knobs of their own. Ignored: bank select (0, 32),
// the pedals (64-69), the channel mode controllers (120-127), data entry and its steps for an
// RPN, steps of an NRPN, and every message that is no Control Change (notes, clock, active
// sensing, pitch bend, aftertouch).
class MapLearner
{
public:
    // Takes messages of channel (0..15) only, or of any channel.
    explicit MapLearner(std::optional<int> channel = std::nullopt) : channel_(channel) {}
    // From now on takes messages of channel only, or of any; what was learned stays.
    void SetChannel(std::optional<int> channel) { channel_ = channel; }

    // One complete message and when it arrived.
    void Take(std::span<const std::uint8_t> message, std::chrono::microseconds at);
    // What was learned so far, in the order the controllers first moved.
    std::vector<LearnedControl> Controls() const;

    // A pair's low controller must follow its high one within this time.
    static constexpr std::chrono::microseconds kPairWindow{5000};

private:
    struct Heard
    {
        std::size_t firstSeen = 0;
        std::set<int> values;
    };
    struct Nrpn
    {
        std::size_t firstSeen = 0;
        std::set<int> coarse; // values of data entry 6
        std::set<int> fine;   // 6 and 38 together
    };
    struct Selection
    {
        ParameterNumberSelection number;
        int dataMSB = -1; // the last data entry 6 for the selected NRPN
    };

    void controlChange(int channel, int controller, int value, std::chrono::microseconds at);

    std::optional<int> channel_;
    std::size_t order_ = 0;
    std::map<int, Heard> controllers_;
    std::map<int, Nrpn> nrpns_;
    std::array<Selection, 16> selected_{};
    // Per channel and high controller of a possible pair: its last value and when.
    std::array<std::array<std::pair<int, std::chrono::microseconds>, 32>, 16> highs_{};
    std::map<int, int> pairHits_;             // by high controller
    std::map<int, std::set<int>> pairValues_; // by high controller
};

// The learned controls as parameters named by names (one per control): eight distinct
// values or fewer make a List of exactly those values (a switch or a selector), more a Range
// from the lowest to the highest seen. Controls on the volume or expression controllers are
// Setup, all others Sound.
ParameterList LearnedParameters(const std::vector<LearnedControl> &controls,
                                const std::vector<std::string> &names);

} // namespace tessivar
