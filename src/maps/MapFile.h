#pragma once

#include "ChartMap.h"
#include "core/Error.h"

#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// What LoadMapFile loaded.
struct LoadedMap
{
    enum class Kind { ParameterFile, Chart } kind = Kind::ParameterFile;
    ChartReport report; // what a chart's reading left out or changed
};

// The Error of a map that is no map this program reads: a chart or a parameter file that
// cannot be read, or a CSV file that is no chart (a trigger chart, say). Its words name the
// file, and a parameter file's section found wrong.
class MapFileError : public Error
{
public:
    using Error::Error;
};

// Loads the map at path into set: a CC/NRPN chart, recognised by its first line whatever
// the file is called, or else a parameter file, read as LoadParameterFile reads it. Raises
// MapFileError, leaving set as it was.
LoadedMap LoadMapFile(ParameterSet &set, const std::string &path);

// The same for a map whose bytes were read already: a parameter file is read from text, and
// set keeps no link to the file. A parameter file's errors are plain Errors naming the
// section.
LoadedMap LoadMapText(ParameterSet &set, const std::string &path, const std::string &text);

// What loading the map did, for the user: ChartSummary for a chart; for a parameter file
// "34 parameters read from synth.ini (33 sound, 1 setup, 0 command), 1 start locked".
std::string MapSummary(const ParameterList &list, const LoadedMap &loaded,
                       const std::string &fileName, int lockedCount);

// The maps opened last, newest first: path put first (an earlier place of it dropped), at
// most kRecentMaps of them.
inline constexpr std::size_t kRecentMaps = 8;
std::vector<std::string> WithRecentMap(std::vector<std::string> recent, const std::string &path);

} // namespace tessivar
