#include "MapFile.h"

#include "core/Error.h"
#include "core/Files.h"

namespace tessivar {

namespace {

// The largest chart holds a few hundred rows; anything far larger is the wrong file.
constexpr std::uint64_t kMaxChartSize = 16u << 20;

} // namespace

LoadedMap LoadMapFile(ParameterSet &set, const std::string &path)
{
    std::string text;
    // A file that cannot be read here is left to the parameter file reader, which reads it
    // as empty, as it always has.
    const bool unread = ReadRegularFile(path, text, kMaxChartSize).has_value();
    if (unread || !IsChartMap(text)) {
        if (const auto what = unread ? std::nullopt : CsvThatIsNoChart(path, text))
            throw Error("Cannot open " + path + ": it is " + *what);
        set.LoadParameterFile(path);
        return {};
    }
    ChartMap map;
    try {
        map = ReadChartMap(text);
    } catch (const Error &e) {
        throw Error("Cannot read the CC/NRPN chart " + path + ": " + e.message());
    }
    set.UseParameters(path, std::move(map.parameters));
    return {LoadedMap::Kind::Chart, std::move(map.report)};
}

std::string MapSummary(const ParameterList &list, const LoadedMap &loaded,
                       const std::string &fileName, int lockedCount)
{
    if (loaded.kind == LoadedMap::Kind::Chart)
        return ChartSummary(list, loaded.report, fileName, lockedCount);
    return ReadSummary(list, fileName, lockedCount);
}

} // namespace tessivar
