#pragma once

#include "DumpRequest.h"
#include "IniReader.h"
#include "WireTarget.h"
#include "core/ValueSet.h"
#include "core/WideValues.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivar {

// What a parameter is to the instrument, which decides whether a patch may send it.
enum class ParameterRole {
    Sound,   // part of the sound: randomized and sent unless locked
    Setup,   // about the instrument rather than the sound: starts locked, may be unlocked
    Command, // an action (save, erase, start...): never part of a patch
};

inline constexpr std::array<const char *, 3> ParameterRoleNames = {"Sound", "Setup", "Command"};

// One synthesizer parameter, read from the section of the parameter file named Name.
class TParameterObject
{
public:
    explicit TParameterObject(std::string name) : Name(std::move(name)) {}
    virtual ~TParameterObject() = default;
    TParameterObject(const TParameterObject &) = delete;
    TParameterObject &operator=(const TParameterObject &) = delete;

    // Fills Target, the role and the values from the file. Raises Error when
    // Name is blank, or naming the section when NRPN, ControllerLSB, DataEntry, Role, SysEx
    // or DeviceId is bad, NRPN and ControllerLSB are both given, or SysEx is given with any
    // of Controller, NRPN and ControllerLSB. A SysEx parameter's values must fit its message.
    virtual void ReadValues(const IniReader &ini);

    // Whether the values go up to 16383 (held in Wide) rather than 127 (held in Values).
    bool IsWide() const { return Target.IsWide(); }
    // The largest value the parameter can take.
    int MaxValue() const { return Target.MaxValue(); }
    // The allowed values counted and picked by their position in ascending order, whichever
    // of Values and Wide holds them.
    int ValueCount() const { return IsWide() ? Wide.count() : Values.count(); }
    int ValueAt(int position) const { return IsWide() ? Wide.nth(position) : Values.nth(position); }
    // How many allowed values lie below value.
    int ValuesBelow(int value) const { return IsWide() ? Wide.rank(value) : Values.rank(value); }

    std::string Name;
    WireTarget Target; // where its value goes
    ParameterRole Role = ParameterRole::Sound;
    std::string RoleReason; // why it has its role, for the user; empty for a plain Sound
    ValueSet Values;        // the values of a 7-bit parameter
    WideValues Wide;        // the values of a wide one
    // Where its value stands in the instrument's answer to the map's dump request (DumpAt,
    // counted from F0; -1 where the map does not say), written as DumpAs says: by default as
    // its SysEx message writes it, or in one byte (two 7-bit bytes for a wide parameter).
    int DumpAt = -1;
    Packing DumpAs = Packing::Byte;

private:
    // Target from the keys that say where the value goes.
    void readTarget(const std::optional<std::string> &controller,
                    const std::optional<std::string> &nrpn, const std::optional<std::string> &lsb,
                    const std::optional<std::string> &dataEntry,
                    const std::optional<std::string> &sysex,
                    const std::optional<std::string> &deviceId);
};

// RangeMin..RangeMax, clamped to 0..127 (0..16383 for a wide parameter) after the order
// check. RangeMax is 127 when absent (16383 for a wide parameter).
class TRangeParameter : public TParameterObject
{
public:
    using TParameterObject::TParameterObject;
    // Also raises Error when RangeMin is greater than RangeMax as read.
    void ReadValues(const IniReader &ini) override;
    // Sets the range, clamped to the values the kind can take, and its values.
    void SetRange(std::int32_t min, std::int32_t max);

    std::int32_t RangeMax = 0;
    std::int32_t RangeMin = 0;
};

// The values of the keys Value0..Value127 that lie in 0..127 (0..16383 for a wide
// parameter).
class TListParameter : public TParameterObject
{
public:
    using TParameterObject::TParameterObject;
    void ReadValues(const IniReader &ini) override;
    // Adds one listed value; a value the kind cannot take is left out.
    void AddValue(std::int32_t value);
};

inline constexpr std::array<const char *, 2> ParameterTypeNames = {"Range", "List"};

// 1 for a list parameter, 0 for any other.
int ParameterTypeIndex(const TParameterObject &object);

// The values as the parameter viewer lists them: ascending, separated by ", ", with no
// comma after the last ("0, 18, 36"; "" for no values).
std::string ValuesText(const ValueSet &values);

// What the parameter viewer shows as the possible values: a wide range as "0 to 16383
// (16384 values)", any other set listed as ValuesText does.
std::string PossibleValuesText(const TParameterObject &parameter);

// The allowed values in brief, for a table: runs of three or more as "0..127", the others
// listed ("0..63, 96..127"; "0, 64, 127"; "" for none).
std::string ValuesInBrief(const TParameterObject &parameter);

// A parameter's role as the viewer says it: its name, why it has it ("Setup: sustain pedal,
// controller 64"), and the earlier parameter it shares where it goes with, when the reason
// does not say so already.
std::string RoleText(ParameterRole role, const std::string &reason = {},
                     const std::string &sharedWith = {});

// (section name, parameter) in file order; owns the parameters.
using ParameterList = std::vector<std::pair<std::string, std::unique_ptr<TParameterObject>>>;

// For each parameter of list, the position of the first parameter before it that sends on
// one of the same controllers (either of a pair) or the same NRPN, or nothing: two such
// parameters in one patch set the same thing twice, and the last one wins.
std::vector<std::optional<std::size_t>> EarlierSharing(const ParameterList &list);

// The names of the parameters of list whose role is role.
std::set<std::string> NamesWithRole(const ParameterList &list, ParameterRole role);

// A parameter's section: the part of its name before the first ": " ("Filter" of "Filter:
// Cutoff"), or "" for a name without one.
std::string_view SectionOf(std::string_view name);
// The sections of the parameters of list, each once (letter case aside), in the order they
// first come.
std::vector<std::string> SectionsOf(const ParameterList &list);

// Sections whose parameters send on the same controllers or NRPNs as another section's: the
// alternatives of an instrument whose engine, machine or track type decides what a
// controller does. Each group holds two or more sections (as SectionsOf spells them), in the
// map's order; the groups are in the order of their first sections.
std::vector<std::vector<std::string>> AlternativeSections(const ParameterList &list);

// Where a parameter sends, a number each: its controllers (0..127, both of a pair) or its
// NRPN (128 and up), so one map holds both kinds; none for a SysEx parameter.
std::vector<int> AddressesOf(const TParameterObject &p);
// Why p, which sends where other (named otherName) does too, is Setup: "shares controller 20
// with "Osc: Shape"".
std::string SharingReason(const TParameterObject &p, const TParameterObject &other,
                          const std::string &otherName);

// Gives the roles of the sections in use (letter case aside) to their alternatives' shared
// controllers: a parameter of a section in use that is Setup for sharing becomes Sound, and
// a Sound parameter of another section that shares with it becomes Setup, each saying why.
// The names whose role changed.
std::vector<std::string> UseSectionsInRoles(ParameterList &list,
                                            const std::set<std::string> &inUse);
// Whether name holds text anywhere, letter case aside; every name holds "".
bool NameHolds(std::string_view name, std::string_view text);

// The parameter file in use and the parameters loaded from it.
class ParameterSet
{
public:
    ParameterSet() = default;
    ~ParameterSet() { ClearParameters(); }
    ParameterSet(const ParameterSet &) = delete;
    ParameterSet &operator=(const ParameterSet &) = delete;

    // Names path as the file in use, then reloads. Raises the errors of ReadValues; the
    // sections before the failing one stay loaded and path stays the file in use.
    void LoadParameterFile(const std::string &path);
    // The same for any reader; its path() becomes the file in use.
    void LoadParameters(IniReader reader);
    void ReloadParameters();
    // Destroys the parameters, last first.
    void ClearParameters();
    // Builds one parameter from a section and appends it; a section whose Type is neither
    // "Range" nor "List" is skipped.
    void CreateParameter(const std::string &section);
    // Takes parameters built from another kind of map at path, which becomes the file in
    // use.
    void UseParameters(const std::string &path, ParameterList list);
    // Lets go of the file at shutdown: no file is in use afterwards.
    void ReleaseFile();
    // Trades file, reader and parameters with other.
    void Swap(ParameterSet &other) noexcept
    {
        currentIniFileName_.swap(other.currentIniFileName_);
        reader_.swap(other.reader_);
        list_.swap(other.list_);
        dump_.swap(other.dump_);
    }
    // Gives the parameters the roles of the sections in use (see UseSectionsInRoles).
    std::vector<std::string> UseSections(const std::set<std::string> &inUse)
    {
        return UseSectionsInRoles(list_, inUse);
    }

    const std::string &CurrentIniFileName() const { return currentIniFileName_; }
    const ParameterList &parameterList() const { return list_; }
    // How the instrument is asked for the sound it holds, when the map says (its section
    // "SysEx Dump", which is no parameter).
    const std::optional<DumpRequest> &dump() const { return dump_; }
    // The parameters to lock when the file was never opened before: the Setup ones.
    std::set<std::string> lockedAtFirst() const
    {
        return NamesWithRole(list_, ParameterRole::Setup);
    }

private:
    std::string currentIniFileName_;
    std::optional<IniReader> reader_;
    ParameterList list_;
    std::optional<DumpRequest> dump_;
};

} // namespace tessivar
