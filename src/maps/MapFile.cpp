#include "MapFile.h"

#include "core/Error.h"
#include "core/Files.h"

namespace tessivar {

namespace {

// The largest chart holds a few hundred rows; anything far larger is the wrong file.
constexpr std::uint64_t kMaxChartSize = 16u << 20;

} // namespace

std::optional<std::vector<SkippedRows>> LoadMapFile(ParameterSet &set, const std::string &path)
{
    std::string text;
    // A file that cannot be read here is left to the parameter file reader, which reads it
    // as empty, as it always has.
    if (ReadRegularFile(path, text, kMaxChartSize) || !IsChartMap(text)) {
        set.LoadParameterFile(path);
        return std::nullopt;
    }
    ChartMap map;
    try {
        map = ReadChartMap(text);
    } catch (const Error &e) {
        throw Error("Cannot read the CC/NRPN chart " + path + ": " + e.message());
    }
    set.UseParameters(path, std::move(map.parameters), std::move(map.housekeeping));
    return std::move(map.skipped);
}

} // namespace tessivar
