#include "ChartMap.h"

#include "Csv.h"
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

bool isHousekeeping(int controller)
{
    return controller == 0 || controller == 32 || controller == 6 || controller == 38 ||
           (controller >= 98 && controller <= 101) || controller >= 120;
}

// The values a usage text lists, when it lists only single values ("3: Saw") and bands of
// one effect ("0-63: Off", which counts by its lowest value); nothing when it is empty,
// sweeps continuously ("0~127: amount") or cannot be read.
std::optional<std::vector<int>> listedValues(std::string_view usage)
{
    std::vector<int> values;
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
        if (dash != std::string_view::npos) {
            const std::optional<int> high = number(key.substr(dash + 1));
            if (!high || *high < *low)
                return std::nullopt;
        }
        values.push_back(*low);
    }
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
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
    ParameterKind kind = ParameterKind::Controller;
    int controller = 0;
    int controllerLSB = 0;
    int nrpn = 0;
    int min = 0;
    int max = 0;
};

class ChartReader
{
public:
    ChartMap read(std::string_view text)
    {
        if (!IsChartMap(text))
            throw Error("line 1: it does not start with the header line of a CC/NRPN chart");
        const std::vector<CsvRecord> records = ParseCsv(text);
        for (std::size_t i = 1; i < records.size(); ++i)
            add(records[i]);
        return std::move(map_);
    }

private:
    void add(const CsvRecord &record)
    {
        if (record.fields.size() != kColumns)
            return skip(kWrongFields, record.line);
        const auto &f = record.fields;
        Row row;
        if (const char *problem = rowOf(f, row))
            return skip(problem, record.line);

        const std::string name = uniqueName(f[kSection], f[kParameterName], row);
        std::unique_ptr<TParameterObject> parameter;
        const std::optional<std::vector<int>> listed = listedValues(f[kUsage]);
        const bool fits = listed && listed->size() <= std::size_t(ValueSet::kMax + 1) &&
                          listed->front() >= row.min && listed->back() <= row.max;
        if (fits) {
            auto list = std::make_unique<TListParameter>(name);
            setKind(*list, row);
            for (int v : *listed)
                list->AddValue(v);
            parameter = std::move(list);
        } else {
            auto range = std::make_unique<TRangeParameter>(name);
            setKind(*range, row);
            range->SetRange(row.min, row.max);
            parameter = std::move(range);
        }
        if (row.kind != ParameterKind::NRPN &&
            (isHousekeeping(row.controller) ||
             (row.kind == ParameterKind::ControllerPair && isHousekeeping(row.controllerLSB))))
            map_.housekeeping.insert(name);
        map_.parameters.emplace_back(name, std::move(parameter));
    }

    // Fills row from the cells; the reason to skip the row, or nullptr.
    static const char *rowOf(const std::vector<std::string> &f, Row &row)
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
            row.controller = *at(kCcMsb).value;
            const bool pair = !at(kCcLsb).empty;
            row.kind = pair ? ParameterKind::ControllerPair : ParameterKind::Controller;
            row.controllerLSB = valueOr(kCcLsb, 0);
            if (row.controller > 127 || row.controllerLSB > 127)
                return kOutOfRange;
        } else {
            const int msb = valueOr(kNrpnMsb, 0), lsb = valueOr(kNrpnLsb, 0);
            if (msb > 127 || lsb > 127)
                return kOutOfRange;
            row.kind = ParameterKind::NRPN;
            row.nrpn = msb * 128 + lsb;
        }
        const int widest =
            row.kind == ParameterKind::Controller ? ValueSet::kMax : WideValues::kMax;
        row.min = valueOr(controller ? kCcMin : kNrpnMin, 0);
        row.max = valueOr(controller ? kCcMax : kNrpnMax, widest);
        if (row.min > widest || row.max > widest)
            return kOutOfRange;
        if (row.min > row.max)
            return kMinAboveMax;
        return nullptr;
    }

    static void setKind(TParameterObject &parameter, const Row &row)
    {
        parameter.Kind = row.kind;
        parameter.Controller = row.controller;
        parameter.ControllerLSB = row.controllerLSB;
        parameter.NRPN = row.nrpn;
    }

    // "section: parameter_name", with where the parameter goes when it has no name, made
    // unique: section names are matched without regard to letter case.
    std::string uniqueName(const std::string &section, const std::string &parameter, const Row &row)
    {
        std::string name = sectionText(parameter);
        if (name.empty()) {
            TParameterObject where{""};
            setKind(where, row);
            name = ParameterKindText(where);
        }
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
        auto it = std::find_if(map_.skipped.begin(), map_.skipped.end(),
                               [&](const SkippedRows &s) { return s.reason == reason; });
        if (it == map_.skipped.end())
            it = map_.skipped.insert(map_.skipped.end(), {reason, {}});
        it->lines.push_back(line);
    }

    ChartMap map_;
    // Names given, and by name the number to try next; matched as the parameter file matches
    // section names.
    std::unordered_set<std::string, IniNameHash, IniNameEqual> taken_;
    std::unordered_map<std::string, int, IniNameHash, IniNameEqual> nextNumber_;
};

std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

bool IsChartMap(std::string_view text)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    if (text.substr(0, kChartHeader.size()) != kChartHeader)
        return false;
    text.remove_prefix(kChartHeader.size());
    return text.empty() || text.front() == '\r' || text.front() == '\n';
}

ChartMap ReadChartMap(std::string_view text)
{
    return ChartReader().read(text);
}

std::string ChartSummary(std::size_t parameters, const std::vector<SkippedRows> &skippedRows,
                         const std::string &fileName, int lockedCount)
{
    std::string text = counted(parameters, "parameter", "parameters") + " read from " + fileName +
                       ", " + std::to_string(lockedCount) + " start locked, ";
    std::size_t skipped = 0;
    for (const SkippedRows &s : skippedRows)
        skipped += s.lines.size();
    if (skipped == 0)
        return text + "no row skipped";
    text += counted(skipped, "row", "rows") + " skipped:";
    constexpr std::size_t kLinesShown = 5;
    for (std::size_t i = 0; i < skippedRows.size(); ++i) {
        const SkippedRows &s = skippedRows[i];
        text += (i == 0 ? " " : "; ") + std::to_string(s.lines.size()) + " " + s.reason +
                (s.lines.size() == 1 ? " (line " : " (lines ");
        for (std::size_t k = 0; k < s.lines.size() && k < kLinesShown; ++k)
            text += (k == 0 ? "" : ", ") + std::to_string(s.lines[k]);
        text += s.lines.size() > kLinesShown ? ", ...)" : ")";
    }
    return text;
}

} // namespace tessivar
