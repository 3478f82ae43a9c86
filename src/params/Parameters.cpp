/*
 * Builds the parameter list from an INI file's sections and works out which parameters share a
 * controller or NRPN. ReloadParameters walks the sections, CreateParameter picks a class by the
 * Type key, and ReadValues settles the target before the values, because the target limits them.
 * The sharing functions reduce each target to integer addresses and compare those.
 * UseSectionsInRoles then changes roles by the sections in use, and recognizes what it did earlier
 * by the wording in RoleReason, so those texts act as state.
 */
#include "Parameters.h"

#include "core/Error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string_view>
#include <unordered_map>

namespace tessivar {

namespace {

// The cast matters: where char is signed, bytes from 0x80 on would be negative, and the letters of
// UTF-8 names would be trimmed as blanks.
bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

namespace {

[[noreturn]] void badParameter(const std::string &name, const std::string &what)
{
    throw Error("Error: parameter \"" + name + "\" " + what + ".");
}

// The number a present key holds, which must lie in 0..max.
std::int32_t numberKey(const std::string &name, const char *key, const std::string &text, int max)
{
    const std::optional<std::int32_t> v = ParseIniInteger(text);
    if (!v || *v < 0 || *v > max)
        badParameter(name, std::string(key) + " must be a number from 0 to " + std::to_string(max));
    return *v;
}

} // namespace

void TParameterObject::ReadValues(const IniReader &ini)
{
    if (trimmed(Name).empty())
        throw Error("Unable to perform the operation because the parameter name is empty.");
    static const std::array<std::string, 9> keys = {"Controller", "NRPN",   "ControllerLSB",
                                                    "DataEntry",  "Role",   "SysEx",
                                                    "DeviceId",   "DumpAt", "DumpAs"};
    const std::vector<std::optional<std::string>> found = ini.ReadIniValues(Name, keys);
    const std::optional<std::string> &controller = found[0], &nrpn = found[1], &lsb = found[2],
                                     &dataEntry = found[3], &role = found[4], &sysex = found[5],
                                     &deviceId = found[6], &dumpAt = found[7], &dumpAs = found[8];
    // Without a Role key, Role and RoleReason keep the values they had before the call.
    if (role) {
        const auto named = std::find_if(
            ParameterRoleNames.begin(), ParameterRoleNames.end(),
            [&](const char *roleName) { return equalsIgnoringCase(trimmed(*role), roleName); });
        if (named == ParameterRoleNames.end())
            badParameter(Name, "Role must be Sound, Setup or Command");
        // The position in ParameterRoleNames becomes the enum value, so the names and the
        // enumerators must stay in the same order.
        Role = static_cast<ParameterRole>(named - ParameterRoleNames.begin());
        // This text starts with none of the phrases UseSectionsInRoles looks for, so a Setup that
        // the map itself gives is not turned into Sound there.
        RoleReason = "the map says so";
    }
    // Must run before the DumpAs default below, which depends on the kind of target.
    readTarget(controller, nrpn, lsb, dataEntry, sysex, deviceId);
    DumpAs = Target.kind == ParameterKind::SysEx ? Target.sysex->ValuePacking()
             : IsWide()                          ? Packing::HighLow7
                                                 : Packing::Byte;
    if (dumpAt)
        DumpAt = numberKey(Name, "DumpAt", *dumpAt, 65535);
    if (dumpAs) {
        const std::optional<Packing> packing = PackingNamed(*dumpAs);
        if (!packing)
            badParameter(Name, "DumpAs must be vv, vh vl, vl vh, nh nl, nl nh or n3 n2 n1 n0");
        DumpAs = *packing;
    }
}

// Chooses one of four kinds of target. SysEx excludes the three controller keys, and NRPN excludes
// ControllerLSB; a section that mixes them raises Error, so no key silently wins over another.
void TParameterObject::readTarget(const std::optional<std::string> &controller,
                                  const std::optional<std::string> &nrpn,
                                  const std::optional<std::string> &lsb,
                                  const std::optional<std::string> &dataEntry,
                                  const std::optional<std::string> &sysex,
                                  const std::optional<std::string> &deviceId)
{
    if (sysex) {
        for (const auto &[key, present] : {std::pair{"Controller", controller.has_value()},
                                           {"NRPN", nrpn.has_value()},
                                           {"ControllerLSB", lsb.has_value()}})
            if (present)
                badParameter(Name, std::string("has both SysEx and ") + key);
        // DeviceId is looked at only beside SysEx; in a section without it the key is neither used
        // nor checked.
        std::optional<int> id;
        if (deviceId)
            id = numberKey(Name, "DeviceId", *deviceId, 127);
        Target = WireTarget::SysEx(SysExTemplate::Parse(*sysex, id, "parameter \"" + Name + "\""));
        return;
    }
    // A Controller that is absent, empty or no integer counts as 0 and raises nothing, unlike NRPN
    // and ControllerLSB, which must be numbers in range.
    Target = WireTarget::Control(controller ? ParseIniInteger(*controller).value_or(0) : 0);
    if (nrpn && lsb)
        badParameter(Name, "has both NRPN and ControllerLSB");
    if (nrpn) {
        Target.kind = ParameterKind::NRPN;
        Target.nrpn = numberKey(Name, "NRPN", *nrpn, WideValues::kMax);
        // DataEntry counts only together with NRPN, and the one value it may have is MSB, in any
        // letter case.
        if (dataEntry) {
            if (!equalsIgnoringCase(trimmed(*dataEntry), "MSB"))
                badParameter(Name, "DataEntry must be MSB");
            Target.dataEntryMSB = true;
        }
    } else if (lsb) {
        Target.kind = ParameterKind::ControllerPair;
        Target.controllerLSB = numberKey(Name, "ControllerLSB", *lsb, 127);
    }
}

void TRangeParameter::ReadValues(const IniReader &ini)
{
    // The base part comes first because it sets Target, and MaxValue(), used as the default for
    // RangeMax and as the limit, depends on it.
    TParameterObject::ReadValues(ini);
    const std::int32_t max = ini.ReadIniInteger(Name, "RangeMax", MaxValue());
    const std::int32_t min = ini.ReadIniInteger(Name, "RangeMin", 0);
    if (max < min)
        throw Error("Error: parameter \"" + Name + "\" RangeMin is greater than RangeMax.");
    // A SysEx range beyond what the message holds is an error, while SetRange quietly narrows it
    // for the other kinds: with a MaxValue() of 127, -5..200 becomes 0..127.
    if (Target.kind == ParameterKind::SysEx && (min < 0 || max > MaxValue()))
        badParameter(Name, "RangeMin and RangeMax must lie in 0.." + std::to_string(MaxValue()) +
                               ", what its SysEx message holds");
    SetRange(min, max);
}

// Fills either Wide or Values and leaves the other empty, so a parameter whose range is set again
// carries nothing over. In the narrow case, limits that end up crossed, such as 200..300 cut to
// 200..127, give no values.
void TRangeParameter::SetRange(std::int32_t min, std::int32_t max)
{
    RangeMax = std::min(max, MaxValue());
    RangeMin = std::max(min, 0);
    Values.clear();
    Wide = {};
    if (IsWide()) {
        Wide = WideValues::Range(RangeMin, RangeMax);
        return;
    }
    for (std::int32_t v = RangeMin; v <= RangeMax; ++v)
        Values.add(v);
}

void TListParameter::ReadValues(const IniReader &ini)
{
    TParameterObject::ReadValues(ini);
    // The keys Value0 to Value127 (any case, the number as written without leading zeros),
    // taken from the keys the section holds in one look at the file: a section holds a few
    // keys, and the list's 128 possible names need not be asked one by one.
    ini.ForEachIniValue(Name, [this](std::string_view key, const std::string &text) {
        constexpr std::string_view prefix = "value";
        // The prefix and one to three digits: "Value7" and "VALUE127" have a fitting length,
        // "Value" and "Value1000" do not.
        if (key.size() <= prefix.size() || key.size() > prefix.size() + 3)
            return;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(key[i])) != prefix[i])
                return;
        const std::string_view digits = key.substr(prefix.size());
        // "Value0" is taken but "Value07" is not, so each number has one spelling apart from
        // letter case.
        if (digits.size() > 1 && digits.front() == '0')
            return;
        // Three digits at most, so the sum stays within 999 and cannot overflow. The number only
        // decides whether the key counts; the value is not tied to it, which is why the keys may
        // come in no set order.
        int number = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return;
            number = number * 10 + (c - '0');
        }
        if (number > ValueSet::kMax)
            return;
        // A present key that is no integer counts as 0.
        const std::int32_t value = ParseIniInteger(text).value_or(0);
        // Checked here because AddValue drops a value that is too large without a word, and a
        // SysEx list should report it instead.
        if (Target.kind == ParameterKind::SysEx && (value < 0 || value > MaxValue()))
            badParameter(Name, std::string(key) + " must lie in 0.." + std::to_string(MaxValue()) +
                                   ", what its SysEx message holds");
        AddValue(value);
    });
}

// A value above MaxValue() is left out, so a list can end up shorter than the keys that describe
// it.
void TListParameter::AddValue(std::int32_t value)
{
    if (value > MaxValue())
        return;
    if (IsWide())
        Wide.add(value);
    else
        Values.add(value);
}

// The index fits ParameterTypeNames as CreateParameter uses it: 0 for a range, 1 for a list. An
// object that is not a list counts as a range.
int ParameterTypeIndex(const TParameterObject &object)
{
    return dynamic_cast<const TListParameter *>(&object) != nullptr ? 1 : 0;
}

std::string ValuesText(const ValueSet &values)
{
    // At most 128 values of up to three digits, each after a two-character separator.
    std::array<char, (ValueSet::kMax + 1) * 5> text;
    char *out = text.data();
    for (int v = 0; v <= ValueSet::kMax; ++v) {
        if (!values.contains(v))
            continue;
        // The separator goes before each value but the first, so 0, 64 and 127 give "0, 64, 127"
        // with nothing to cut off at the end.
        if (out != text.data()) {
            *out++ = ',';
            *out++ = ' ';
        }
        out = std::to_chars(out, text.data() + text.size(), v).ptr;
    }
    return std::string(text.data(), out);
}

// Narrow parameters and wide lists are written out value by value. A wide range may hold
// thousands, so it is summed up instead, as in "0 to 299 (300 values)".
std::string PossibleValuesText(const TParameterObject &parameter)
{
    if (!parameter.IsWide())
        return ValuesText(parameter.Values);
    const WideValues &wide = parameter.Wide;
    if (wide.isRange()) {
        const int count = wide.count();
        return std::to_string(wide.low()) + " to " + std::to_string(wide.high()) + " (" +
               std::to_string(count) + (count == 1 ? " value)" : " values)");
    }
    std::string text;
    for (int k = 0; k < wide.count(); ++k)
        text += (k == 0 ? "" : ", ") + std::to_string(wide.nth(k));
    return text;
}

// Joins runs of three or more consecutive values: 0, 1, 2, 5, 6 gives "0..2, 5, 6". It compares
// neighbours only, so it counts on ValueAt giving ascending values.
std::string ValuesInBrief(const TParameterObject &parameter)
{
    std::string text;
    const int count = parameter.ValueCount();
    for (int k = 0; k < count;) {
        const int first = parameter.ValueAt(k);
        int last = first, next = k + 1;
        while (next < count && parameter.ValueAt(next) == last + 1)
            last = parameter.ValueAt(next++);
        if (!text.empty())
            text += ", ";
        // For a run of two, only the first is written and k moves by one; the second then starts
        // its own run of one.
        if (last - first >= 2) {
            text += std::to_string(first) + ".." + std::to_string(last);
            k = next;
        } else {
            text += std::to_string(first);
            ++k;
        }
    }
    return text;
}

std::string RoleText(ParameterRole role, const std::string &reason, const std::string &sharedWith)
{
    std::string text = ParameterRoleNames.at(std::size_t(role));
    if (!reason.empty())
        text += ": " + reason;
    // The name is added only when the reason does not already speak of sharing: SharingReason's
    // texts start with "shares ", and the section-in-use text contains "sharing". Otherwise the
    // result reads like "Setup: the map says so, shares it with "Cutoff"".
    if (!sharedWith.empty() && reason.find("sharing") == std::string::npos &&
        !reason.starts_with("shares "))
        text += ", shares it with \"" + sharedWith + "\"";
    return text;
}

// Gives each target numbers that can be compared across kinds: controllers lie in 0..127 and NRPN
// 5 becomes 133, so the two cannot collide. Two parameters share when they have a number in
// common. A SysEx target has none and so shares with nothing.
std::vector<int> AddressesOf(const TParameterObject &p)
{
    if (p.Target.kind == ParameterKind::SysEx)
        return {}; // its message is its own
    if (p.Target.kind == ParameterKind::NRPN)
        return {128 + p.Target.nrpn};
    if (p.Target.kind == ParameterKind::ControllerPair)
        return {p.Target.controller & 0x7F, p.Target.controllerLSB & 0x7F};
    // Controller came from the file without a range check, so the mask brings it into 0..127: 200
    // counts as 72.
    return {p.Target.controller & 0x7F};
}

namespace {

// What the roles that the section in use gives say.
const std::string kInUse = "the section in use of those sharing ";
// These two phrases are also marks: UseSectionsInRoles finds its earlier changes by how a reason
// starts or ends, and RoleText looks for "sharing". A change of wording must keep all of these
// tests working.
const std::string kInUseElsewhere = ", whose section is in use";

std::string addressText(int address)
{
    return address >= 128 ? "NRPN " + std::to_string(address - 128)
                          : "controller " + std::to_string(address);
}

} // namespace

// Names the first of p's addresses that other has too: a pair on 1 and 33 beside a parameter on 33
// gives "shares controller 33". p must have an address, because front() on an empty list is
// undefined; a SysEx parameter must not come here.
std::string SharingReason(const TParameterObject &p, const TParameterObject &other,
                          const std::string &otherName)
{
    const std::vector<int> ours = AddressesOf(p), theirs = AddressesOf(other);
    int shared = ours.front();
    for (const int address : ours)
        if (std::find(theirs.begin(), theirs.end(), address) != theirs.end()) {
            shared = address;
            break;
        }
    return "shares " + addressText(shared) + " with \"" + otherName + "\"";
}

// Groups sections that are linked through a shared address, directly or through a third one. Each
// section starts as its own group, and each shared address merges two. If A and C share 74, and B
// and C share 71, all three form one group even though A and B have nothing in common.
std::vector<std::vector<std::string>> AlternativeSections(const ParameterList &list)
{
    const std::vector<std::string> sections = SectionsOf(list);
    std::map<std::string, std::size_t> index; // by lower-case name
    for (std::size_t i = 0; i < sections.size(); ++i)
        index.emplace(LowerIniText(sections[i]), i);
    std::vector<std::size_t> group(sections.size());
    for (std::size_t i = 0; i < group.size(); ++i)
        group[i] = i;
    const auto root = [&](std::size_t i) {
        // Follows the links to the group's root and shortens the path on the way, so later
        // searches take fewer steps.
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    std::map<int, std::size_t> firstAt; // address -> section of the first parameter on it
    for (const auto &[name, p] : list) {
        const std::string_view section = SectionOf(name);
        if (section.empty())
            continue;
        // at() finds the name because SectionsOf collected the sections from this same list and
        // folded them the same way.
        const std::size_t own = index.at(LowerIniText(section));
        for (const int address : AddressesOf(*p)) {
            const auto [it, added] = firstAt.try_emplace(address, own);
            if (!added) {
                // The smaller index becomes the root, so a group is known by its earliest section,
                // and the groups come out in the order of those sections.
                const std::size_t a = root(it->second), b = root(own);
                if (a != b)
                    group[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::map<std::size_t, std::vector<std::string>> grouped;
    for (std::size_t i = 0; i < sections.size(); ++i)
        grouped[root(i)].push_back(sections[i]);
    std::vector<std::vector<std::string>> out;
    for (auto &[first, members] : grouped)
        if (members.size() > 1)
            out.push_back(std::move(members));
    return out;
}

// Works in two passes: it first takes back what an earlier call changed, then applies the new
// choice. Calling it again with other sections therefore does not build on old results, and an
// empty inUse only restores. A name can appear twice in the returned list, once for each pass,
// even when its role ends up as it was.
std::vector<std::string> UseSectionsInRoles(ParameterList &list, const std::set<std::string> &inUse)
{
    std::set<std::string> used;
    for (const std::string &section : inUse)
        used.insert(LowerIniText(section));
    const auto isUsed = [&](const std::string &name) {
        const std::string_view section = SectionOf(name);
        return !section.empty() && used.count(LowerIniText(section)) != 0;
    };
    // Which parameter of a section in use sends on each address.
    std::map<int, const ParameterList::value_type *> usedAt;
    // Command parameters do not claim an address, so one in a section in use does not push others
    // out. When several claim the same address, the first in the list stands for it.
    for (const auto &item : list)
        if (isUsed(item.first) && item.second->Role != ParameterRole::Command)
            for (const int address : AddressesOf(*item.second))
                usedAt.try_emplace(address, &item);
    std::vector<std::string> changed;
    // What an earlier choice did goes back first: the roles sharing gave.
    const std::vector<std::optional<std::size_t>> earlier = EarlierSharing(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto &[name, p] = list[i];
        // This mark is put only on parameters that were Sound, so Sound is what they return to.
        if (p->RoleReason.ends_with(kInUseElsewhere)) {
            p->Role = ParameterRole::Sound;
            p->RoleReason.clear();
        } else if (p->RoleReason.starts_with(kInUse)) {
            // This mark replaced a Setup role given for sharing. Its reason is built again from
            // the earlier parameter on the same address; if there is none now, the parameter stays
            // Sound.
            if (earlier[i]) {
                p->Role = ParameterRole::Setup;
                p->RoleReason =
                    SharingReason(*p, *list[*earlier[i]].second, list[*earlier[i]].first);
            } else {
                p->Role = ParameterRole::Sound;
                p->RoleReason.clear();
            }
        } else {
            continue;
        }
        changed.push_back(name);
    }
    for (auto &[name, p] : list) {
        if (p->Role == ParameterRole::Command)
            continue;
        if (isUsed(name)) {
            // Only a Setup whose reason is sharing is raised to Sound; one with another reason
            // keeps its role.
            if (p->Role == ParameterRole::Setup && p->RoleReason.starts_with("shares ")) {
                p->Role = ParameterRole::Sound;
                p->RoleReason = kInUse + addressText(AddressesOf(*p).front());
                changed.push_back(name);
            }
            continue;
        }
        for (const int address : AddressesOf(*p)) {
            const auto it = usedAt.find(address);
            // Only Sound is lowered, so a parameter already Setup keeps its reason. One address in
            // common is enough, hence the break below.
            if (it == usedAt.end() || p->Role != ParameterRole::Sound)
                continue;
            p->Role = ParameterRole::Setup;
            p->RoleReason =
                SharingReason(*p, *it->second->second, it->second->first) + kInUseElsewhere;
            changed.push_back(name);
            break;
        }
    }
    return changed;
}

// For each parameter, gives the lowest index of an earlier one that uses one of its addresses, or
// nothing. With 7 at index 0 and 39 at index 1, a pair on 39 and 7 at index 2 gets 0, although 39
// is looked up first.
std::vector<std::optional<std::size_t>> EarlierSharing(const ParameterList &list)
{
    // Controllers are numbered 0..127 and NRPNs from 128 on, so one map holds both.
    std::unordered_map<int, std::size_t> first;
    std::vector<std::optional<std::size_t>> earlier(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const int address : AddressesOf(*list[i].second)) {
            const auto [it, added] = first.try_emplace(address, i);
            // A pair whose two numbers are equal meets its own entry on the second one; the test
            // against i keeps it from counting as sharing with itself.
            if (!added && it->second != i && (!earlier[i] || it->second < *earlier[i]))
                earlier[i] = it->second;
        }
    }
    return earlier;
}

std::set<std::string> NamesWithRole(const ParameterList &list, ParameterRole role)
{
    std::set<std::string> names;
    for (const auto &[name, parameter] : list)
        if (parameter->Role == role)
            names.insert(name);
    return names;
}

// The text before the first ": ", so "Filter: Cutoff" gives "Filter", and a name without it gives
// an empty view. The view points into name and must not outlive it.
std::string_view SectionOf(std::string_view name)
{
    const std::size_t colon = name.find(": ");
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::vector<std::string> SectionsOf(const ParameterList &list)
{
    std::vector<std::string> sections;
    std::set<std::string> seen;
    for (const auto &[name, parameter] : list) {
        const std::string_view section = SectionOf(name);
        // Sections that differ only in letter case count as one, spelled as first met and kept in
        // list order.
        if (!section.empty() && seen.insert(LowerIniText(section)).second)
            sections.emplace_back(section);
    }
    return sections;
}

// An empty text is found in every name.
bool NameHolds(std::string_view name, std::string_view text)
{
    return LowerIniText(name).find(LowerIniText(text)) != std::string::npos;
}

void ParameterSet::LoadParameterFile(const std::string &path)
{
    LoadParameters(IniReader(path));
}

void ParameterSet::LoadParameters(IniReader reader)
{
    // The path is copied before the reader is moved into reader_, since the move takes the path
    // along.
    currentIniFileName_ = reader.path();
    reader_.emplace(std::move(reader));
    ReloadParameters();
}

void ParameterSet::ReloadParameters()
{
    // Clears before looking for a reader, so a reload after UseParameters or ReleaseFile leaves an
    // empty list. If a section raises Error, the parameters made before it stay.
    ClearParameters();
    if (!reader_)
        return;
    std::vector<std::string> sections;
    reader_->ReadIniSections(sections);
    for (const std::string &section : sections) {
        // A "SysEx Dump" section becomes the dump request only when it holds a Request; otherwise
        // it goes on to CreateParameter like the rest.
        if (equalsIgnoringCase(trimmed(section), DumpRequest::kSection))
            if (std::optional<DumpRequest> dump = DumpRequest::Read(*reader_, section)) {
                dump_ = std::move(dump);
                continue;
            }
        CreateParameter(section);
    }
}

// Takes a finished list in place of a file. The path is only remembered, not read, and with no
// reader there is nothing to reload from.
void ParameterSet::UseParameters(const std::string &path, ParameterList list)
{
    ClearParameters();
    reader_.reset();
    currentIniFileName_ = path;
    list_ = std::move(list);
}

void ParameterSet::ClearParameters()
{
    dump_.reset();
    // Removes the parameters one by one, from the last to the first.
    while (!list_.empty())
        list_.pop_back();
}

void ParameterSet::CreateParameter(const std::string &section)
{
    if (!reader_)
        return;
    // A section without a Type key is a range, but one with an empty Type matches neither name and
    // makes no parameter, as "Delay Time" in the built-in file does.
    const std::string kind{trimmed(reader_->ReadIniString(section, "Type", "Range"))};
    std::unique_ptr<TParameterObject> object;
    if (equalsIgnoringCase(kind, ParameterTypeNames[0]))
        object = std::make_unique<TRangeParameter>(section);
    else if (equalsIgnoringCase(kind, ParameterTypeNames[1]))
        object = std::make_unique<TListParameter>(section);
    else
        return;
    // The values are read before the object joins the list, so an Error leaves no half-read
    // parameter there.
    object->ReadValues(*reader_);
    list_.emplace_back(section, std::move(object));
}

// Lets go of the file but keeps the parameters and the dump request already loaded.
void ParameterSet::ReleaseFile()
{
    reader_.reset();
    currentIniFileName_.clear();
}

} // namespace tessivar
