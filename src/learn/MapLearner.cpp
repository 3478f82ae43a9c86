/*
 * Control Change messages are gathered into controllers, high and low controller pairs and NRPNs,
 * each with the distinct values heard. Take filters a message and passes it on to be recorded;
 * Controls works out the result anew from those records without altering them, so it can be called
 * at any point while learning goes on. Parameter selection and pair timing are tracked per
 * channel, but the recorded values of all accepted channels are merged. LearnedParameters then
 * turns the controls into list or range parameters.
 */
#include "MapLearner.h"

#include "midi/ControllerMeaning.h"
#include "midi/MidiBytes.h"

#include <algorithm>

namespace tessivar {

namespace {

// What the learner leaves out: bank select, the pedals and the channel mode messages are
// played or sent around the knobs, not knobs themselves.
bool ignored(ControllerMeaning meaning)
{
    return meaning == ControllerMeaning::BankSelect || meaning == ControllerMeaning::Pedal ||
           meaning == ControllerMeaning::ChannelAction || meaning == ControllerMeaning::ChannelMode;
}

// A learned control on the volume or expression controllers sets the level of the whole
// instrument rather than its sound.
ParameterRole learnedRole(const LearnedControl &control)
{
    const auto level = [](int controller) {
        const ControllerMeaning meaning = MeaningOf(controller);
        return meaning == ControllerMeaning::Volume || meaning == ControllerMeaning::Expression;
    };
    const WireTarget &t = control.target;
    // An NRPN is left out because its number is not a controller number, so it gets the Sound
    // role.
    const bool onLevel = t.kind != ParameterKind::NRPN &&
                         (level(t.controller) ||
                          (t.kind == ParameterKind::ControllerPair && level(t.controllerLSB)));
    return onLevel ? ParameterRole::Setup : ParameterRole::Sound;
}

} // namespace

void MapLearner::Take(std::span<const std::uint8_t> message, std::chrono::microseconds at)
{
    // The upper four bits of the status byte give the message type and the lower four the channel:
    // 0xB2 is a Control Change on channel 2, counted from 0.
    if (message.size() != 3 || (message[0] & 0xF0) != kControlChange || message[1] > 127 ||
        message[2] > 127)
        return;
    const int channel = message[0] & 0x0F;
    if (channel_ && *channel_ != channel)
        return;
    controlChange(channel, message[1], message[2], at);
}

void MapLearner::controlChange(int channel, int controller, int value, std::chrono::microseconds at)
{
    Selection &s = selected_[std::size_t(channel)];
    if (s.number.Take(std::uint8_t(controller), std::uint8_t(value))) {
        // Forgetting the last data entry 6 keeps a following 38 from being joined to a value meant
        // for the number selected before.
        s.dataMSB = -1;
        return;
    }
    const ControllerMeaning meaning = MeaningOf(controller);
    const bool setsSelected =
        meaning == ControllerMeaning::DataEntry || meaning == ControllerMeaning::DataStep;
    // With no parameter number selected, data entry and its steps set nothing on any
    // instrument: an instrument that sends them so has put a knob of its own there.
    if (setsSelected && !s.number.NoneSelected()) {
        const std::optional<int> number = s.number.Nrpn();
        // Without an NRPN number the selection is an RPN, and a step carries no absolute value to
        // record.
        if (!number || meaning == ControllerMeaning::DataStep)
            return;
        const auto [it, added] = nrpns_.try_emplace(*number);
        if (added)
            it->second.firstSeen = order_++;
        if (controller == kDataEntryMSB) {
            s.dataMSB = value;
            it->second.coarse.insert(value);
        } else if (s.dataMSB >= 0) {
            // The high part must come first: 6 with 10, then 38 with 5, records 10 * 128 + 5 =
            // 1285. A 38 with no 6 since the selection adds no value.
            it->second.fine.insert(s.dataMSB * 128 + value);
        }
        return;
    }
    if (ignored(meaning))
        return;
    const auto [it, added] = controllers_.try_emplace(controller);
    if (added)
        it->second.firstSeen = order_++;
    it->second.values.insert(value);
    auto &highs = highs_[std::size_t(channel)];
    if (controller < 32) {
        highs[std::size_t(controller)] = {value + 1, at}; // 0 is "none"
    } else if (controller < 64) {
        const auto &[high, when] = highs[std::size_t(controller - 32)];
        // For example, controller 1 sends 64, stored as 65, and controller 33 sends 10 within the
        // window: 64 * 128 + 10 = 8202 is recorded. The high value is kept, so further low values
        // within the window join it too.
        if (high > 0 && at - when <= kPairWindow) {
            ++pairHits_[controller - 32];
            pairValues_[controller - 32].insert((high - 1) * 128 + value);
        }
    }
}

std::vector<LearnedControl> MapLearner::Controls() const
{
    std::vector<std::pair<std::size_t, LearnedControl>> rows;
    for (const auto &[controller, heard] : controllers_) {
        const bool low = controller >= 32 && controller < 64;
        const int high = low ? controller - 32 : controller;
        const auto hits = pairHits_.find(high);
        // Two hits are needed, so two separate knobs that happen to move close together once are
        // not joined.
        const bool paired = hits != pairHits_.end() && hits->second >= 2;
        if (paired && low)
            continue; // learned with its high controller
        LearnedControl c;
        c.target = WireTarget::Control(controller);
        c.values = heard.values;
        if (paired && controller < 32) {
            c.target = WireTarget::Pair(controller, controller + 32);
            // at() finds an entry here because hits and pair values are always recorded together.
            // The joined row takes its place in the order from the high controller.
            c.values = pairValues_.at(controller);
        }
        rows.emplace_back(heard.firstSeen, std::move(c));
    }
    for (const auto &[number, heard] : nrpns_) {
        LearnedControl c;
        // A single fine value is enough to make the NRPN a 14-bit one; its coarse values are then
        // left out, as they are on a different scale.
        c.target = WireTarget::Nrpn(number, heard.fine.empty());
        c.values = c.target.dataEntryMSB ? heard.coarse : heard.fine;
        rows.emplace_back(heard.firstSeen, std::move(c));
    }
    // Both maps draw firstSeen from the same counter, so no two rows tie and the order is fully
    // determined.
    std::sort(rows.begin(), rows.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<LearnedControl> out;
    for (auto &row : rows)
        out.push_back(std::move(row.second));
    return out;
}

ParameterList LearnedParameters(const std::vector<LearnedControl> &controls,
                                const std::vector<std::string> &names)
{
    constexpr std::size_t kMostListed = 8;
    ParameterList list;
    // Stops at the shorter of the two lists, so a control without a name is left out.
    for (std::size_t i = 0; i < controls.size() && i < names.size(); ++i) {
        const LearnedControl &c = controls[i];
        const auto setKind = [&](TParameterObject &p) {
            p.Target = c.target;
            p.Role = learnedRole(c);
        };
        // Values 0 and 127 alone give a list of two, whereas the nine values 10 to 18 give the
        // range 10..18. A range also admits values between its ends that were never heard.
        if (c.values.size() <= kMostListed) {
            auto p = std::make_unique<TListParameter>(names[i]);
            setKind(*p);
            for (int v : c.values)
                p->AddValue(v);
            list.emplace_back(names[i], std::move(p));
        } else {
            auto p = std::make_unique<TRangeParameter>(names[i]);
            setKind(*p);
            p->SetRange(c.low(), c.high());
            list.emplace_back(names[i], std::move(p));
        }
    }
    return list;
}

} // namespace tessivar
