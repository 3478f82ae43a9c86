#include "MapFile.h"

#include "core/Error.h"
#include "core/Files.h"

namespace tessivar {

namespace {

// The largest chart holds a few hundred rows; anything far larger is the wrong file.
constexpr std::uint64_t kMaxChartSize = 16u << 20;

} // namespace

namespace {

// A chart, or nothing when text is a parameter file's; raises MapFileError for a CSV file
// that is neither.
std::optional<ChartMap> chartIn(const std::string &path, const std::string &text)
{
    if (!IsChartMap(text)) {
        if (const auto what = CsvThatIsNoChart(path, text))
            throw MapFileError("Cannot open " + path + ": it is " + *what);
        return std::nullopt;
    }
    try {
        return ReadChartMap(text);
    } catch (const Error &e) {
        throw MapFileError("Cannot read the CC/NRPN chart " + path + ": " + e.message());
    }
}

LoadedMap useChart(ParameterSet &set, const std::string &path, ChartMap map)
{
    set.UseParameters(path, std::move(map.parameters));
    return {LoadedMap::Kind::Chart, std::move(map.report)};
}

// Reads a whole parameter file before set takes it: one that fails keeps set as it was.
LoadedMap useParameterFile(ParameterSet &set, IniReader reader)
{
    ParameterSet read;
    read.LoadParameters(std::move(reader));
    set.Swap(read);
    return {};
}

} // namespace

LoadedMap LoadMapFile(ParameterSet &set, const std::string &path)
{
    std::string text;
    // A file that cannot be read here is left to the parameter file reader, which reads it
    // as empty, as it always has.
    if (!ReadRegularFile(path, text, kMaxChartSize))
        if (std::optional<ChartMap> chart = chartIn(path, text))
            return useChart(set, path, std::move(*chart));
    try {
        return useParameterFile(set, IniReader(path));
    } catch (const Error &e) {
        throw MapFileError("Cannot read the map " + path + ": " + e.message());
    }
}

LoadedMap LoadMapText(ParameterSet &set, const std::string &path, const std::string &text)
{
    if (std::optional<ChartMap> chart = chartIn(path, text))
        return useChart(set, path, std::move(*chart));
    return useParameterFile(set, IniReader::FromText(path, text));
}

std::string MapSummary(const ParameterList &list, const LoadedMap &loaded,
                       const std::string &fileName, int lockedCount)
{
    if (loaded.kind == LoadedMap::Kind::Chart)
        return ChartSummary(list, loaded.report, fileName, lockedCount);
    return ReadSummary(list, fileName, lockedCount);
}

std::vector<std::string> WithRecentMap(std::vector<std::string> recent, const std::string &path)
{
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > kRecentMaps)
        recent.resize(kRecentMaps);
    return recent;
}

} // namespace tessivar
