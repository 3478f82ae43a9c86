/*
 * Turns parameter values into patch entries and entries into MIDI messages, and tracks what those
 * messages leave set. EntryFor builds an entry from a parameter's target, and ControlMessagesOf
 * expands it for sending, for wire groups and for RecordSent, so the record follows the same bytes
 * as the port. CurrentValues decodes Control Changes back into values, which MutatedPatch uses as
 * starting points. The filters at the end walk a patch in order, because a data entry's meaning
 * depends on the parameter number selected before it.
 */
#include "Patch.h"

#include "midi/ControllerMeaning.h"
#include "params/Random.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace tessivar {

namespace {

std::uint32_t draw(RandomGenerator &generator, int count)
{
    return generator.Random(static_cast<std::uint32_t>(count));
}

// pick must take its value from the generator it is given, and receives a count of at least 1. An
// empty set yields 0 without calling pick, whose position arithmetic would have no position to
// land on.
template <class Pick>
Patch drawPatch(const ParameterList &list, std::uint32_t seed, PatchOrigin origin,
                const LockedTest &locked, Pick pick)
{
    RandomGenerator generator;
    generator.Seed = seed;
    return BuildPatch(list, origin, locked, [&](std::size_t, const TParameterObject &parameter) {
        const int count = parameter.ValueCount();
        return std::optional<int>(count == 0 ? 0 : pick(generator, parameter, count));
    });
}

} // namespace

ControlSequence ControlMessagesOf(const PatchEntry &entry)
{
    // Program Change and SysEx entries give an empty sequence, so SendPatch and WireGroups handle
    // those two kinds before coming here.
    switch (entry.kind) {
    case EntryKind::ControlChange:
        return {{static_cast<std::uint8_t>(entry.controller & 0x7F),
                 static_cast<std::uint8_t>(entry.value & 0x7F)}};
    case EntryKind::ProgramChange:
        return {};
    case EntryKind::ControllerPair:
        return ControllerPairMessages(static_cast<std::uint8_t>(entry.controller),
                                      entry.controllerLSB, entry.value);
    case EntryKind::NRPN:
        return NRPNMessages(entry.controller, entry.value);
    case EntryKind::NRPNMSB:
        return NRPNMSBMessages(entry.controller, static_cast<std::uint8_t>(entry.value));
    case EntryKind::RPNNull:
        return RPNNullMessages();
    case EntryKind::SysEx:
        return {};
    }
    return {};
}

CurrentValues::CurrentValues()
{
    // The array has no initializer of its own, and 0 is a real controller value, so -1 marks a
    // controller that was never sent.
    for (auto &channel : controllers_)
        channel.fill(-1);
}

void CurrentValues::ControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value)
{
    channel &= 0x0F;
    controller &= 0x7F;
    value &= 0x7F;
    // Stored before the selection logic, so number selection and data entry controllers can also
    // be read back as plain controllers.
    controllers_[channel][controller] = value;
    ParameterNumberSelection &selected = selected_[channel];
    // Take sees every Control Change, whatever its controller, to keep the channel's selection
    // current. Only data entry that Take did not claim goes on to change an NRPN.
    if (selected.Take(controller, value) ||
        (controller != kDataEntryMSB && controller != kDataEntryLSB))
        return;
    if (const std::optional<int> number = selected.Nrpn()) {
        // A new high half starts the value afresh; the low half refines it.
        std::uint16_t &held = nrpns_[std::uint32_t(channel) << 14 | std::uint32_t(*number)];
        // Data entry 6 with value 5 gives 640, and 38 with value 3 then makes 643. Another 6 with
        // value 5 goes back to 640.
        held = controller == kDataEntryMSB ? static_cast<std::uint16_t>(value << 7)
                                           : static_cast<std::uint16_t>((held & ~0x7Fu) | value);
    }
}

void CurrentValues::SysEx(std::uint8_t channel, const std::shared_ptr<const SysExTemplate> &message,
                          int value)
{
    channel &= 0x0F;
    // Compares the templates themselves, not the pointers, so equal messages held by different
    // objects share one value per channel.
    for (SysExValue &held : sysex_)
        if (held.channel == channel && *held.message == *message) {
            held.value = value;
            return;
        }
    // Stores the shared pointer, which keeps the template alive after the patch that brought it is
    // gone.
    sysex_.push_back({channel, message, value});
}

std::optional<int> CurrentValues::Controller(std::uint8_t channel, std::uint8_t controller) const
{
    const int v = controllers_[channel & 0x0F][controller & 0x7F];
    return v < 0 ? std::nullopt : std::optional<int>(v);
}

std::optional<int> CurrentValues::ValueOf(std::uint8_t channel,
                                          const TParameterObject &parameter) const
{
    switch (parameter.Target.kind) {
    case ParameterKind::ControllerPair: {
        // The high half decides whether a pair has a value: a low controller sent alone still
        // reads as nothing. High 5 and low 3 read as 643.
        const std::optional<int> high = Controller(channel, ControllerOf(parameter));
        if (!high)
            return std::nullopt;
        const auto low =
            Controller(channel, static_cast<std::uint8_t>(parameter.Target.controllerLSB));
        return *high << 7 | low.value_or(0);
    }
    case ParameterKind::NRPN: {
        const auto held =
            nrpns_.find(std::uint32_t(channel & 0x0F) << 14 | std::uint32_t(parameter.Target.nrpn));
        if (held == nrpns_.end())
            return std::nullopt;
        // NRPNs are held as 14 bits whichever way they were set. A parameter that uses data entry
        // 6 alone gets the high half back, so 643 reads as 5.
        return parameter.Target.dataEntryMSB ? held->second >> 7 : held->second;
    }
    case ParameterKind::SysEx:
        for (const SysExValue &held : sysex_)
            if (held.channel == (channel & 0x0F) && *held.message == *parameter.Target.sysex)
                return held.value;
        return std::nullopt;
    case ParameterKind::Controller:
        break;
    }
    return Controller(channel, ControllerOf(parameter));
}

void RecordSent(CurrentValues &current, std::uint8_t channel, const PatchEntry &entry)
{
    if (entry.kind == EntryKind::SysEx && entry.sysex)
        current.SysEx(channel, entry.sysex, entry.value);
    // A SysEx entry has no Control Changes, so this loop adds nothing for it; a Program Change is
    // not recorded at all.
    for (const ControlMessage &m : ControlMessagesOf(entry))
        current.ControlChange(channel, m.controller, m.value);
}

int NearestPosition(const TParameterObject &parameter, int value)
{
    // Needs at least one allowed value, since an empty set would give -1; morphed and drawPatch
    // test ValueCount before they get here.
    const int count = parameter.ValueCount();
    const int above = parameter.ValuesBelow(value); // position of the first member >= value
    if (above == count)
        return above - 1;
    if (above == 0 || parameter.ValueAt(above) == value)
        return above;
    // Here value lies strictly between two neighbours. With 0, 10 and 20 allowed, 14 is 4 from 10
    // and 6 from 20, so position 1 wins; 15 is a tie and also gives 1.
    return value - parameter.ValueAt(above - 1) <= parameter.ValueAt(above) - value ? above - 1
                                                                                    : above;
}

PatchEntry EntryFor(const std::string &name, const TParameterObject &parameter, int value)
{
    const auto v = static_cast<std::uint16_t>(value);
    // The target's kind decides what the controller field means: a controller number, an NRPN
    // number, or an unused 0 for SysEx. LeaveOutForeign relies on the same parameter always giving
    // the same fields here, apart from the value.
    switch (parameter.Target.kind) {
    case ParameterKind::ControllerPair:
        return {name, EntryKind::ControllerPair, ControllerOf(parameter), v,
                static_cast<std::uint8_t>(parameter.Target.controllerLSB)};
    case ParameterKind::NRPN:
        return {name, parameter.Target.dataEntryMSB ? EntryKind::NRPNMSB : EntryKind::NRPN,
                static_cast<std::uint16_t>(parameter.Target.nrpn), v};
    case ParameterKind::SysEx:
        return {name, EntryKind::SysEx, 0, v, 0, parameter.Target.sysex};
    case ParameterKind::Controller:
        break;
    }
    return {name, EntryKind::ControlChange, ControllerOf(parameter), v};
}

void RecordSent(CurrentValues &current, std::uint8_t channel, const Patch &patch)
{
    for (const PatchEntry &entry : patch.entries)
        RecordSent(current, channel, entry);
}

std::uint32_t FreshSeed()
{
    static std::random_device source;
    // Guards the cast below: a narrower result would leave some of the seed's high bits always 0.
    static_assert(sizeof(std::random_device::result_type) >= sizeof(std::uint32_t));
    return static_cast<std::uint32_t>(source());
}

Patch RandomPatch(const ParameterList &list, std::uint32_t seed, const LockedTest &locked)
{
    return drawPatch(list, seed, PatchOrigin::Randomize, locked,
                     [](RandomGenerator &generator, const TParameterObject &parameter, int count) {
                         // draw gives 0 to count - 1, so the result is always a position inside
                         // the set.
                         return parameter.ValueAt(static_cast<int>(draw(generator, count)));
                     });
}

Patch MutatedPatch(const ParameterList &list, const CurrentValues &current, std::uint8_t channel,
                   int strength, std::uint32_t seed, const LockedTest &locked)
{
    strength = std::clamp(strength, 1, 100);
    return drawPatch(
        list, seed, PatchOrigin::Mutate, locked,
        [&](RandomGenerator &generator, const TParameterObject &parameter, int count) {
            const std::optional<int> now = current.ValueOf(channel, parameter);
            // An unknown value has no position to move from, so the whole set is open to it.
            if (!now || strength == 100)
                return parameter.ValueAt(static_cast<int>(draw(generator, count)));
            // The held value need not be an allowed one, for instance when it was sent from
            // elsewhere, so the move starts from its nearest member.
            const int position = NearestPosition(parameter, *now);
            // whole positions, rounded down; 64 bits for 100 % of 16384 positions and more
            const int step = static_cast<int>(std::int64_t(strength) * (count - 1) / 100);
            // With strength 10 and 128 values, step is 12; from position 5 the window is cut to
            // 0..17 and the draw is among 18. With 5 values step is 0, leaving only the nearest
            // position, but the draw is still made so the others keep theirs.
            const int low = std::max(0, position - step);
            const int high = std::min(count - 1, position + step);
            return parameter.ValueAt(low + static_cast<int>(draw(generator, high - low + 1)));
        });
}

void SendPatch(IMIDIOut &out, std::uint8_t channel, const Patch &patch,
               const std::function<void(const PatchEntry &)> &sent)
{
    for (const PatchEntry &entry : patch.entries) {
        if (entry.kind == EntryKind::ProgramChange)
            out.ProgramChange(channel, static_cast<std::uint8_t>(entry.value));
        else if (entry.kind == EntryKind::SysEx)
            out.SystemExclusive(entry.sysex->Bytes(entry.value, channel));
        else
            out.ControlChanges(channel, ControlMessagesOf(entry));
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (sent)
            sent(entry);
    }
}

std::vector<WireGroup> WireGroups(const Patch &patch, std::uint8_t channel)
{
    const std::uint32_t ch = channel & 0x0Fu;
    std::vector<WireGroup> groups;
    groups.reserve(patch.entries.size());
    for (const PatchEntry &entry : patch.entries) {
        // Added before the kind is looked at, so group i always belongs to entry i.
        WireGroup &group = groups.emplace_back();
        if (entry.kind == EntryKind::ProgramChange) {
            // Short messages are packed with the status byte lowest and the data bytes above it:
            // program 5 on channel 2 gives 0x05C2.
            group.push_back((kProgramChange | ch) | (entry.value & 0x7Fu) << 8);
            continue;
        }
        if (entry.kind == EntryKind::SysEx) {
            group.emplace_back(entry.sysex->Bytes(entry.value, channel));
            continue;
        }
        // A whole NRPN or pair lands in one group, keeping its selection and data together.
        // Controller 7 at 100 on channel 0 packs to 0x6407B0.
        for (const ControlMessage &m : ControlMessagesOf(entry))
            group.push_back((kControlChange | ch) | std::uint32_t(m.controller) << 8 |
                            std::uint32_t(m.value) << 16);
    }
    return groups;
}

void Panic(IMIDIOut &out)
{
    // Must come first, or a Note On still waiting could go out after the Note Offs and sound
    // again.
    out.DropWaiting();
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t note = 0; note < 128; ++note)
            if (out.GetNoteState(channel, note))
                out.NoteOff(channel, note, kReleaseVelocity);
        out.ControlChange(channel, kAllSoundOff, 0);
        out.AllNotesOff(channel);
    }
}

namespace {

// Takes out of patch every message that would set a parameter of list that heldBack names,
// unless spared says the entry stays (see LeaveOutCommands).
template <class HeldBack, class Spared>
void leaveOut(Patch &patch, const ParameterList &list, HeldBack heldBack, Spared spared)
{
    // The first pass over list collects what the held-back parameters occupy: controllers, NRPN
    // numbers and SysEx templates. The second pass, over the patch, tests each entry against these
    // sets. The template pointers are borrowed from list and are used only during this call.
    std::array<bool, 128> commandController{};
    std::unordered_set<int> commandNRPN;
    std::vector<const SysExTemplate *> commandSysEx;
    for (const auto &[name, parameter] : list) {
        if (!heldBack(name, *parameter))
            continue;
        if (parameter->Target.kind == ParameterKind::SysEx) {
            commandSysEx.push_back(parameter->Target.sysex.get());
            continue;
        }
        if (parameter->Target.kind == ParameterKind::NRPN) {
            // Holds the number alone, so a parameter on data entry 6 only and one using both
            // halves block the same entries.
            commandNRPN.insert(parameter->Target.nrpn);
            continue;
        }
        const auto take = [&](int controller) {
            // The controllers that carry NRPNs belong to whichever NRPN is selected.
            const ControllerMeaning meaning = MeaningOf(controller & 0x7F);
            if (meaning != ControllerMeaning::NumberSelection &&
                meaning != ControllerMeaning::DataEntry)
                commandController[std::size_t(controller & 0x7F)] = true;
        };
        // With data entry 6 marked here, one such parameter would take out data meant for
        // unrelated NRPNs, so those controllers are judged by the current selection instead.
        take(parameter->Target.controller);
        if (parameter->Target.kind == ParameterKind::ControllerPair)
            take(parameter->Target.controllerLSB);
    }
    // Carries the selected number from one entry to the next. isCommand captures it by reference,
    // so the state survives the copies an algorithm may make of its predicate.
    ParameterNumberSelection selected;
    const auto isCommand = [&](const PatchEntry &entry) {
        switch (entry.kind) {
        case EntryKind::ControlChange: {
            const auto controller = static_cast<std::uint8_t>(entry.controller & 0x7F);
            // Selection messages stay even when they pick a held-back NRPN; only the data that
            // would set it is taken out.
            if (selected.Take(controller, static_cast<std::uint8_t>(entry.value & 0x7F)))
                return false;
            const ControllerMeaning meaning = MeaningOf(controller);
            const std::optional<int> nrpn = selected.Nrpn();
            // After 99 with value 2 and 98 with value 44, NRPN 300 is selected, and a following
            // data entry or step goes out of the patch if 300 is held back.
            if ((meaning == ControllerMeaning::DataEntry ||
                 meaning == ControllerMeaning::DataStep) &&
                nrpn && commandNRPN.count(*nrpn) != 0)
                return true;
            return commandController[controller];
        }
        case EntryKind::ControllerPair:
            // One held-back half is enough to take out the whole pair, as the entry is sent in one
            // piece.
            return commandController[entry.controller & 0x7F] ||
                   commandController[entry.controllerLSB & 0x7F];
        case EntryKind::NRPN:
        case EntryKind::NRPNMSB:
            // Its message selects the NRPN: a data entry after it sets the same one.
            selected.Take(kNRPNMSB, static_cast<std::uint8_t>(entry.controller >> 7 & 0x7F));
            selected.Take(kNRPNLSB, static_cast<std::uint8_t>(entry.controller & 0x7F));
            return commandNRPN.count(entry.controller) != 0;
        case EntryKind::SysEx: {
            // A patch file's message, not yet given to its parameter, is one of a Command's
            // when that Command makes it on some channel.
            const std::vector<std::uint8_t> message =
                entry.sysex->HasValue() ? std::vector<std::uint8_t>{} : entry.sysex->Bytes(0, 0);
            return std::any_of(commandSysEx.begin(), commandSysEx.end(),
                               [&](const SysExTemplate *t) {
                                   if (*t == *entry.sysex)
                                       return true;
                                   // The recorded bytes may have been made for any channel, so
                                   // each of the 16 is tried until the template recognises them.
                                   for (std::uint8_t ch = 0; !message.empty() && ch < 16; ++ch)
                                       if (t->ValueIn(message, ch))
                                           return true;
                                   return false;
                               });
        }
        case EntryKind::ProgramChange:
        case EntryKind::RPNNull:
            break;
        }
        return false;
    };
    // isCommand stands first so that it runs for spared entries too. If spared were tested first,
    // their NRPN selections would go unnoticed and later data entries would be judged against the
    // wrong number.
    std::erase_if(patch.entries,
                  [&](const PatchEntry &entry) { return isCommand(entry) && !spared(entry); });
}

} // namespace

void LeaveOutCommands(Patch &patch, const ParameterList &list)
{
    leaveOut(
        patch, list,
        [](const std::string &, const TParameterObject &parameter) {
            // Nothing is spared, so an entry bearing the Command's own name goes out of the patch
            // as well.
            return parameter.Role == ParameterRole::Command;
        },
        [](const PatchEntry &) { return false; });
}

bool LeaveOutForeign(Patch &patch, const ParameterList &list, const LockedTest &locked)
{
    std::unordered_map<std::string, const TParameterObject *> byName;
    for (const auto &[name, parameter] : list)
        byName.emplace(name, parameter.get());
    // An entry that is a parameter of list, sent where that parameter goes.
    const auto own = [&](const PatchEntry &entry) {
        const auto it = byName.find(entry.name);
        if (it == byName.end())
            return false;
        // Rebuilds the entry as this map would send it and compares all but the value. A matching
        // name on another controller therefore does not count as the parameter's own.
        const PatchEntry there = EntryFor(entry.name, *it->second, entry.value);
        return there.kind == entry.kind && there.controller == entry.controller &&
               there.controllerLSB == entry.controllerLSB && SameMessage(there.sysex, entry.sysex);
    };
    bool foreign = false;
    // Worked out before leaveOut runs, since the entries that show the patch is foreign may be
    // among those removed. The RPN null and Program Changes stand for no parameter and say nothing
    // about the map.
    for (const PatchEntry &entry : patch.entries)
        foreign = foreign || (entry.kind != EntryKind::RPNNull &&
                              entry.kind != EntryKind::ProgramChange && !own(entry));
    leaveOut(
        patch, list,
        [&](const std::string &name, const TParameterObject &parameter) {
            // Covers Setup, Command and locked parameters; an empty locked test locks nothing.
            return parameter.Role != ParameterRole::Sound || (locked && locked(name));
        },
        [&](const PatchEntry &entry) {
            if (!own(entry))
                return false;
            // A Setup or locked parameter's own entry stays, but a Command's never does. at finds
            // the name because own has just looked it up.
            return byName.at(entry.name)->Role != ParameterRole::Command;
        });
    return foreign;
}

void NameEntries(Patch &patch, const ParameterList &list)
{
    // NRPN and SysEx targets answer false: a plain Control Change entry does not say which NRPN it
    // would set.
    const auto sendsOn = [](const TParameterObject &parameter, std::uint16_t controller) {
        switch (parameter.Target.kind) {
        case ParameterKind::ControllerPair:
            return ControllerOf(parameter) == controller ||
                   parameter.Target.controllerLSB == controller;
        case ParameterKind::NRPN:
        case ParameterKind::SysEx:
            return false;
        case ParameterKind::Controller:
            break;
        }
        return ControllerOf(parameter) == controller;
    };
    const auto nameSysEx = [&](PatchEntry &entry) {
        // Only a fixed message is looked up; a template with a value slot is left as it is.
        if (!entry.sysex || entry.sysex->HasValue())
            return;
        const std::vector<std::uint8_t> message = entry.sysex->Bytes(0, 0);
        for (const auto &[name, parameter] : list) {
            if (parameter->Target.kind != ParameterKind::SysEx)
                continue;
            for (std::uint8_t channel = 0; channel < 16; ++channel)
                if (const std::optional<int> value =
                        parameter->Target.sysex->ValueIn(message, channel)) {
                    // Replaces the whole entry, so it now carries the parameter's template and the
                    // value read out of the bytes. The channel that matched is dropped, as sending
                    // fills in its own.
                    entry = EntryFor(name, *parameter, *value);
                    return;
                }
        }
    };
    for (PatchEntry &entry : patch.entries) {
        if (entry.kind == EntryKind::SysEx)
            nameSysEx(entry);
        if (entry.kind != EntryKind::ControlChange)
            continue;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto &item) {
            return sendsOn(*item.second, entry.controller);
        });
        // Without a match the entry keeps the name it had.
        if (it != list.end())
            entry.name = it->first;
    }
}

} // namespace tessivar
