/*
 * Rows are built from what a MIDI source sends and can then be edited and exported as parameters.
 * Poll feeds the arrived messages to the learner, then rebuilds the whole row list from the
 * learner's result, carrying names, locks and deletions over by a key taken from each control's
 * target. Start must succeed before Poll reads anything, while the rows outlive a stop and a
 * restart.
 */
#include "LearnSession.h"

#include "core/Error.h"
#include "midi/Midi.h"
#include "params/IniReader.h"

#include <algorithm>
#include <map>

namespace tessivar {

LearnSession::~LearnSession()
{
    Stop();
}

std::vector<std::string> LearnSession::ListSources()
{
    service_.RefreshSources();
    std::vector<std::string> names;
    const unsigned count = service_.GetNumSources();
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        names.push_back(service_.GetSourceName(i, name) == kMidiOk ? name : std::string());
    }
    return names;
}

void LearnSession::Start(unsigned position, std::optional<int> channel)
{
    Stop();
    MidiHandle handle = 0;
    // handle_ is set only after this check, so an open that raises leaves the session stopped.
    CheckMIDIResult(service_, service_.OpenSource(position, handle), true);
    handle_ = handle;
    learner_.SetChannel(channel);
}

void LearnSession::Stop()
{
    // The exchange empties handle_ before the close runs, so a second Stop, such as the
    // destructor's, closes nothing.
    if (handle_)
        service_.CloseSource(*std::exchange(handle_, std::nullopt));
}

bool LearnSession::Poll()
{
    if (!handle_)
        return false;
    arrived_.clear();
    const MMResult result = service_.ReadSource(*handle_, arrived_);
    for (const MidiInMessage &m : arrived_)
        learner_.Take(m.message(), std::chrono::duration_cast<std::chrono::microseconds>(
                                       m.at.time_since_epoch()));
    const bool changed = !arrived_.empty() && updateRows();
    // Stopping comes first because the check raises and would otherwise leave the handle open. The
    // rows may then have changed without true being returned.
    if (result != kMidiOk) {
        Stop();
        CheckMIDIResult(service_, result, true);
    }
    return changed;
}

LearnSession::Key LearnSession::keyOf(const LearnedControl &control)
{
    const WireTarget &t = control.target;
    // The kind is part of the key, so controller 7 and NRPN 7 stay separate rows.
    return {t.kind, t.kind == ParameterKind::NRPN ? t.nrpn : t.controller};
}

bool LearnSession::updateRows()
{
    // The map points into rows_, which must stay untouched until the new list is complete.
    std::map<Key, const Row *> before;
    for (const Row &row : rows_)
        before.emplace(keyOf(row.control), &row);
    std::vector<Row> rows;
    for (LearnedControl &control : learner_.Controls()) {
        const Key key = keyOf(control);
        if (deleted_.count(key) != 0)
            continue;
        const auto old = before.find(key);
        Row row{std::move(control), {}, false};
        if (old != before.end()) {
            row.name = old->second->name;
            row.locked = old->second->locked;
        } else {
            row.name = row.control.target.Name();
        }
        rows.push_back(std::move(row));
    }
    // Names and locks are copied from the old rows, so only targets and values can differ.
    const auto same = [](const Row &a, const Row &b) {
        return a.control.target == b.control.target && a.control.values == b.control.values;
    };
    const bool changed = !std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), same);
    rows_ = std::move(rows);
    return changed;
}

void LearnSession::Rename(std::size_t row, std::string name)
{
    rows_.at(row).name = std::move(name);
}

void LearnSession::SetLocked(std::size_t row, bool locked)
{
    rows_.at(row).locked = locked;
}

void LearnSession::Delete(std::size_t row)
{
    // The key is recorded before the erase destroys the control it comes from; at() throws for a
    // bad position before anything changes.
    deleted_.insert(keyOf(rows_.at(row).control));
    rows_.erase(rows_.begin() + std::ptrdiff_t(row));
}

ParameterList LearnSession::Parameters() const
{
    std::vector<LearnedControl> controls;
    std::vector<std::string> names;
    for (const Row &row : rows_) {
        const std::string name(TrimIniBlanks(row.name));
        const std::string where = row.control.target.Name();
        if (name.empty())
            throw Error("The row of " + where + " has no name.");
        if (name.find_first_of("[]\r\n") != std::string::npos)
            throw Error("The name \"" + name + "\" of " + where +
                        " cannot hold a bracket or a line break.");
        for (const std::string &other : names)
            if (IniNameEqual()(other, name))
                throw Error("Two rows are named \"" + name + "\".");
        controls.push_back(row.control);
        names.push_back(name);
    }
    return LearnedParameters(controls, names);
}

std::set<std::string> LearnSession::LockedNames() const
{
    std::set<std::string> names;
    // Trimmed as in Parameters, so the names match the exported ones.
    for (const Row &row : rows_)
        if (row.locked)
            names.emplace(TrimIniBlanks(row.name));
    return names;
}

} // namespace tessivar
