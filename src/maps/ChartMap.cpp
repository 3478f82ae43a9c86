#include "ChartMap.h"

#include "Csv.h"
#include "Roles.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tessivar {

namespace {

enum Column {
    kSection = 2,
    kParameterName = 3,
    kCcMsb = 5,
    kCcLsb = 6,
    kCcMin = 7,
    kCcMax = 8,
    kNrpnMsb = 10,
    kNrpnLsb = 11,
    kNrpnMin = 12,
    kNrpnMax = 13,
    kNotes = 16,
    kUsage = 17,
    kColumns = 18,
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

const char *const kNoController = "with neither a controller nor an NRPN";
const char *const kNotANumber = "with a number that cannot be read";
const char *const kOutOfRange = "with a number out of range";
const char *const kMinAboveMax = "with a minimum above its maximum";
const char *const kWrongFields = "without 18 fields";

// A non-negative decimal number, or nothing. Numbers beyond any MIDI value stay beyond it.
std::optional<int> number(std::string_view text)
{
    text = TrimIniBlanks(text);
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// One numeric cell: empty, a number, or something else.
struct Cell
{
    bool empty = true;
    std::optional<int> value;
};

Cell cell(const std::string &text)
{
    if (TrimIniBlanks(text).empty())
        return {};
    return {false, number(text)};
}

// One entry of a usage text: a single value ("3: Saw") or a band of one effect ("0-63:
// Off"), with what it says.
struct UsageEntry
{
    int low = 0;
    int high = 0;
    std::string_view label;
};

// The entries of a usage text, when it lists only single values and bands of one effect;
// nothing when it is empty, sweeps continuously ("0~127: amount") or cannot be read.
std::optional<std::vector<UsageEntry>> usageEntries(std::string_view usage)
{
    std::vector<UsageEntry> entries;
    std::size_t pos = 0;
    while (pos <= usage.size()) {
        const std::size_t end = std::min(usage.find(';', pos), usage.size());
        const std::string_view entry = TrimIniBlanks(usage.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty())
            continue;
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = TrimIniBlanks(entry.substr(0, colon));
        const std::size_t dash = key.find('-');
        const std::optional<int> low = number(key.substr(0, dash));
        if (!low)
            return std::nullopt;
        std::optional<int> high = low;
        if (dash != std::string_view::npos) {
            high = number(key.substr(dash + 1));
            if (!high || *high < *low)
                return std::nullopt;
        }
        entries.push_back({*low, *high, TrimIniBlanks(entry.substr(colon + 1))});
    }
    if (entries.empty())
        return std::nullopt;
    return entries;
}

// The lowest value of each entry, ascending, once each.
std::vector<int> listedValues(const std::vector<UsageEntry> &entries)
{
    std::vector<int> values;
    for (const UsageEntry &e : entries)
        values.push_back(e.low);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Whether a row's notes say that its values and usage are given for the data entry MSB.
bool notesGiveTheMSB(std::string_view notes)
{
    const std::string lower = LowerIniText(notes);
    return lower.find("msb") != std::string::npos &&
           (lower.find("value") != std::string::npos || lower.find("usage") != std::string::npos);
}

// Text the parameter file can hold in a section name: one line, no brackets that would end
// the header early, no blanks at either end.
std::string sectionText(std::string_view text)
{
    std::string name(TrimIniBlanks(text));
    for (char &c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
        else if (c == ']')
            c = ')';
        else if (c == '[')
            c = '(';
    }
    return std::string(TrimIniBlanks(name));
}

// What one row asks for, before it becomes a parameter.
struct Row
{
    int line = 0;
    WireTarget target;
    std::optional<int> min; // the bounds the row gives
    std::optional<int> max;
    std::string section; // as the chart gives them
    std::string parameterName;
    std::string name; // the parameter's, made unique
    std::string usage;
    std::string notes;
};

class ChartReader
{
public:
    ChartMap read(std::string_view text)
    {
        if (!IsChartMap(text))
            throw Error("line 1: it does not start with the header line of a CC/NRPN chart");
        const std::vector<CsvRecord> records = ParseCsv(text);
        std::vector<Row> rows;
        for (std::size_t i = 1; i < records.size(); ++i)
            if (std::optional<Row> row = rowOf(records[i]))
                rows.push_back(std::move(*row));
        // An instrument reads an NRPN's value from data entry 6 alone when its chart never
        // gives one above 127.
        bool anyBound = false, allWithin7Bits = true;
        for (const Row &row : rows)
            if (row.target.kind == ParameterKind::NRPN)
                for (const std::optional<int> &bound : {row.min, row.max})
                    if (bound) {
                        anyBound = true;
                        allWithin7Bits = allWithin7Bits && *bound <= ValueSet::kMax;
                    }
        // The map needs data entry and number selection for its NRPNs: there MIDI's meaning
        // of those numbers holds, whatever a row names them.
        nrpnRows_ = std::any_of(rows.begin(), rows.end(), [](const Row &row) {
            return row.target.kind == ParameterKind::NRPN;
        });
        for (Row &row : rows) {
            if (row.target.kind == ParameterKind::NRPN)
                row.target.dataEntryMSB =
                    (anyBound && allWithin7Bits) || notesGiveTheMSB(row.notes);
            add(row);
        }
        const std::vector<std::optional<std::size_t>> earlier = EarlierSharing(map_.parameters);
        for (std::size_t i = 0; i < earlier.size(); ++i)
            if (earlier[i]) {
                TParameterObject &p = *map_.parameters[i].second;
                if (p.Role != ParameterRole::Sound)
                    continue;
                const auto &[firstName, first] = map_.parameters[*earlier[i]];
                p.Role = ParameterRole::Setup;
                p.RoleReason = SharingReason(p, *first, firstName);
            }
        return std::move(map_);
    }

private:
    void add(Row &row)
    {
        RoleVerdict verdict = RoleVerdictFromWords(row.section, row.parameterName);
        if (row.target.kind != ParameterKind::NRPN) {
            // The chart is the instrument's own word: where a row's name says what its
            // controller does there, the name decides; MIDI's meaning decides the rest.
            bool byMeaning = false;
            const auto meaningOf = [&](int controller) {
                const ControllerMeaning meaning = MeaningOf(controller);
                const bool neededForNrpns =
                    nrpnRows_ && (meaning == ControllerMeaning::DataEntry ||
                                  meaning == ControllerMeaning::DataStep ||
                                  meaning == ControllerMeaning::NumberSelection);
                if (!neededForNrpns &&
                    NameSaysWhatItDoes(row.section, row.parameterName, controller))
                    return;
                // Of two reasons for one role, what MIDI makes of the number says more than
                // the words; the first controller of a pair more than its second.
                const ParameterRole role = RoleFromMeaning(meaning);
                if (role != ParameterRole::Sound &&
                    (role > verdict.role || (role == verdict.role && !byMeaning))) {
                    verdict = {role, ControllerMeaningText(controller) +
                                         (neededForNrpns ? ", which the map's NRPNs use" : "")};
                    byMeaning = true;
                }
            };
            meaningOf(row.target.controller);
            if (row.target.kind == ParameterKind::ControllerPair)
                meaningOf(row.target.controllerLSB);
        }
        ParameterRole &role = verdict.role;
        // A pair whose range lies within one controller's steps is sent as that controller
        // alone: its high byte would otherwise never move.
        if (row.target.kind == ParameterKind::ControllerPair && row.max &&
            *row.max <= ValueSet::kMax)
            row.target.kind = ParameterKind::Controller;
        const int widest = row.target.MaxValue();
        const int min = row.min.value_or(0);
        if (min > widest)
            return skip(kOutOfRange, row.line);
        if (min > row.max.value_or(widest))
            return skip(kMinAboveMax, row.line);
        int max = row.max.value_or(widest);
        if (max > widest) {
            max = widest;
            map_.report.cut.push_back(row.line);
        }

        std::vector<int> listed;
        // A row that is a Command already keeps the reason its words gave.
        const bool command = verdict.role == ParameterRole::Command;
        if (min == max) {
            if (!command)
                verdict = {ParameterRole::Command, "it can only send one value"};
        } else if (const auto entries = usageEntries(row.usage)) {
            if (entries->size() == 1) {
                const UsageEntry &only = entries->front();
                // One band across the whole range fires its one effect on every patch; one
                // value inside a wider range is a landmark of a continuous control.
                if (!command && only.low <= min && only.high >= max)
                    verdict = {ParameterRole::Command, "one value band covers its whole range"};
                else if (RoleVerdict action = RoleVerdictFromWords({}, only.label);
                         !command && action.role == ParameterRole::Command)
                    verdict = {ParameterRole::Command, "its one value is " + action.reason};
            } else {
                listed = listedValues(*entries);
                if (listed.size() > std::size_t(ValueSet::kMax + 1) || listed.front() < min ||
                    listed.back() > max)
                    listed.clear();
            }
        }

        std::unique_ptr<TParameterObject> parameter;
        if (!listed.empty()) {
            auto list = std::make_unique<TListParameter>(row.name);
            setKind(*list, row);
            for (int v : listed)
                list->AddValue(v);
            parameter = std::move(list);
        } else {
            auto range = std::make_unique<TRangeParameter>(row.name);
            setKind(*range, row);
            range->SetRange(min, max);
            parameter = std::move(range);
        }
        parameter->Role = role;
        parameter->RoleReason = verdict.reason;
        map_.parameters.emplace_back(row.name, std::move(parameter));
    }

    // The row a record asks for, or nothing when it is skipped.
    std::optional<Row> rowOf(const CsvRecord &record)
    {
        if (record.fields.size() != kColumns) {
            skip(kWrongFields, record.line);
            return std::nullopt;
        }
        const auto &f = record.fields;
        Row row;
        row.line = record.line;
        if (const char *problem = numbersOf(f, row)) {
            skip(problem, record.line);
            return std::nullopt;
        }
        row.section = f[kSection];
        row.parameterName = f[kParameterName];
        row.name = uniqueName(f[kSection], f[kParameterName], row);
        row.usage = f[kUsage];
        row.notes = f[kNotes];
        return row;
    }

    // Fills where the row goes and its bounds from the cells; the reason to skip the row, or
    // nullptr.
    static const char *numbersOf(const std::vector<std::string> &f, Row &row)
    {
        std::array<Cell, kColumns> cells;
        for (int c : {kCcMsb, kCcLsb, kCcMin, kCcMax, kNrpnMsb, kNrpnLsb, kNrpnMin, kNrpnMax})
            cells[std::size_t(c)] = cell(f[std::size_t(c)]);
        const auto at = [&](int c) -> const Cell & { return cells[std::size_t(c)]; };
        const bool controller = !at(kCcMsb).empty;
        const bool nrpn = !controller && (!at(kNrpnMsb).empty || !at(kNrpnLsb).empty);
        if (!controller && !nrpn)
            return kNoController;
        const std::array<int, 4> used =
            controller ? std::array<int, 4>{kCcMsb, kCcLsb, kCcMin, kCcMax}
                       : std::array<int, 4>{kNrpnMsb, kNrpnLsb, kNrpnMin, kNrpnMax};
        for (int c : used)
            if (!at(c).empty && !at(c).value)
                return kNotANumber;
        const auto valueOr = [&](int c, int absent) { return at(c).value.value_or(absent); };
        if (controller) {
            row.target.controller = *at(kCcMsb).value;
            const bool pair = !at(kCcLsb).empty;
            row.target.kind = pair ? ParameterKind::ControllerPair : ParameterKind::Controller;
            row.target.controllerLSB = valueOr(kCcLsb, 0);
            if (row.target.controller > 127 || row.target.controllerLSB > 127)
                return kOutOfRange;
        } else {
            const int msb = valueOr(kNrpnMsb, 0), lsb = valueOr(kNrpnLsb, 0);
            if (msb > 127 || lsb > 127)
                return kOutOfRange;
            row.target.kind = ParameterKind::NRPN;
            row.target.nrpn = msb * 128 + lsb;
        }
        row.min = at(controller ? kCcMin : kNrpnMin).value;
        row.max = at(controller ? kCcMax : kNrpnMax).value;
        return nullptr;
    }

    static void setKind(TParameterObject &parameter, const Row &row)
    {
        parameter.Target = row.target;
        parameter.Target.dataEntryMSB =
            row.target.kind == ParameterKind::NRPN && row.target.dataEntryMSB;
    }

    // "section: parameter_name", with where the parameter goes when it has no name, made
    // unique: section names are matched without regard to letter case.
    std::string uniqueName(const std::string &section, const std::string &parameter, const Row &row)
    {
        std::string name = sectionText(parameter);
        if (name.empty()) // as charts have always named it: a pair with its width
            name = row.target.kind == ParameterKind::ControllerPair ? row.target.Text()
                                                                    : row.target.Name();
        if (const std::string group = sectionText(section); !group.empty())
            name = group + ": " + name;
        // Counting on from the last number this name took keeps a chart of many modes fast.
        std::string candidate = name;
        int &next = nextNumber_[name];
        if (next == 0)
            next = 2;
        while (!taken_.insert(candidate).second)
            candidate = name + " (" + std::to_string(next++) + ")";
        return candidate;
    }

    void skip(const char *reason, int line)
    {
        std::vector<SkippedRows> &skipped = map_.report.skipped;
        auto it = std::find_if(skipped.begin(), skipped.end(),
                               [&](const SkippedRows &s) { return s.reason == reason; });
        if (it == skipped.end())
            it = skipped.insert(skipped.end(), {reason, {}});
        it->lines.push_back(line);
    }

    ChartMap map_;
    bool nrpnRows_ = false;
    // Names given, and by name the number to try next; matched as the parameter file matches
    // section names.
    std::unordered_set<std::string, IniNameHash, IniNameEqual> taken_;
    std::unordered_map<std::string, int, IniNameHash, IniNameEqual> nextNumber_;
};

std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The names of a first line, each trimmed and in lower case, after a byte order mark.
std::vector<std::string> headerNames(std::string_view text)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    text = text.substr(0, text.find_first_of("\r\n"));
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find(',', pos), text.size());
        names.push_back(LowerIniText(TrimIniBlanks(text.substr(pos, end - pos))));
        pos = end + 1;
    }
    return names;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && IniNameEqual{}(text.substr(text.size() - end.size()), end);
}

} // namespace

bool IsChartMap(std::string_view text)
{
    static const std::vector<std::string> chart = headerNames(kChartHeader);
    return headerNames(text) == chart;
}

std::optional<std::string> CsvThatIsNoChart(std::string_view fileName, std::string_view text)
{
    if (IsChartMap(text))
        return std::nullopt;
    const std::vector<std::string> names = headerNames(text);
    const auto has = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (endsWithIgnoringCase(fileName, ".triggers.csv") ||
        (has("note_number_min_value") && has("sound_name")))
        return "a trigger chart (it lists notes that play sounds, not parameters)";
    if (endsWithIgnoringCase(fileName, ".csv") || names.front() == "manufacturer")
        return "a CSV file without the header line of a CC/NRPN chart";
    return std::nullopt;
}

ChartMap ReadChartMap(std::string_view text)
{
    return ChartReader().read(text);
}

std::string ReadSummary(const ParameterList &list, const std::string &fileName, int lockedCount)
{
    std::array<std::size_t, ParameterRoleNames.size()> counts{};
    for (const auto &item : list)
        ++counts[std::size_t(item.second->Role)];
    std::string text;
    for (std::size_t r = 0; r < counts.size(); ++r) {
        std::string role = ParameterRoleNames[r];
        role[0] = char(role[0] - 'A' + 'a');
        text += (r == 0 ? "" : ", ") + std::to_string(counts[r]) + " " + role;
    }
    return counted(list.size(), "parameter", "parameters") + " read from " + fileName + " (" +
           text + "), " + std::to_string(lockedCount) + " start locked";
}

std::string ChartSummary(const ParameterList &list, const ChartReport &report,
                         const std::string &fileName, int lockedCount)
{
    std::string text = ReadSummary(list, fileName, lockedCount) + ", ";
    constexpr std::size_t kLinesShown = 5;
    const auto lines = [&](const std::vector<int> &at) {
        std::string out = at.size() == 1 ? " (line " : " (lines ";
        for (std::size_t k = 0; k < at.size() && k < kLinesShown; ++k)
            out += (k == 0 ? "" : ", ") + std::to_string(at[k]);
        return out + (at.size() > kLinesShown ? ", ...)" : ")");
    };
    if (!report.cut.empty())
        text += counted(report.cut.size(), "range", "ranges") + " cut to what " +
                (report.cut.size() == 1 ? "its kind takes" : "their kinds take") +
                lines(report.cut) + ", ";
    std::size_t skipped = 0;
    for (const SkippedRows &s : report.skipped)
        skipped += s.lines.size();
    if (skipped == 0)
        return text + "no row skipped";
    text += counted(skipped, "row", "rows") + " skipped:";
    for (std::size_t i = 0; i < report.skipped.size(); ++i) {
        const SkippedRows &s = report.skipped[i];
        text += (i == 0 ? " " : "; ") + std::to_string(s.lines.size()) + " " + s.reason +
                lines(s.lines);
    }
    return text;
}

} // namespace tessivar
