#pragma once

#include "MapLearner.h"
#include "midi/MidiService.h"
#include "params/Parameters.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessivar {

// Learning a map from one of the service's sources: while learning, what the source sends
// is read on each Poll and fed to a MapLearner; its controls become rows that the user
// names, locks or deletes, and the rows become the parameters of a parameter file. Nothing
// is ever sent.
class LearnSession
{
public:
    struct Row
    {
        LearnedControl control;
        std::string name;
        bool locked = false; // starts locked when the saved file is opened
    };

    explicit LearnSession(IMidiService &service) : service_(service) {}
    ~LearnSession();
    LearnSession(const LearnSession &) = delete;
    LearnSession &operator=(const LearnSession &) = delete;

    // Lists the sources again and returns their names; Start takes a position in this list.
    std::vector<std::string> ListSources();
    // Listens to the source at position, to messages of channel (0..15) or of any. Rows
    // learned before stay and keep growing. Raises EMIDIError when the source cannot be
    // opened; learning then stays stopped.
    void Start(unsigned position, std::optional<int> channel);
    void Stop();
    bool IsLearning() const { return handle_.has_value(); }
    // Learns from what arrived since the last call; true when the rows changed. A source
    // that failed (it left, its server stopped, messages were lost) stops learning and
    // raises EMIDIError; what arrived before the failure is learned all the same.
    bool Poll();

    // In the order the controllers first moved; a deleted control never comes back.
    const std::vector<Row> &Rows() const { return rows_; }
    void Rename(std::size_t row, std::string name);
    void SetLocked(std::size_t row, bool locked);
    void Delete(std::size_t row);

    // The rows as parameters, names trimmed. Raises Error for a name that a parameter file
    // cannot hold: empty, used twice (letter case aside), or with a bracket or a line break.
    ParameterList Parameters() const;
    // The names of the rows to lock.
    std::set<std::string> LockedNames() const;

private:
    struct Key
    {
        ParameterKind kind;
        int number;
        auto operator<=>(const Key &) const = default;
    };
    static Key keyOf(const LearnedControl &control);
    // Takes the learner's controls into the rows, keeping names and locks.
    bool updateRows();

    IMidiService &service_;
    std::optional<MidiHandle> handle_;
    MapLearner learner_;
    std::vector<Row> rows_;
    std::set<Key> deleted_;
    std::vector<MidiInMessage> arrived_;
};

} // namespace tessivar
