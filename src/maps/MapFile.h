#pragma once

#include "ChartMap.h"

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

// Loads the map at path into set: a CC/NRPN chart, recognised by its first line whatever
// the file is called, or else a parameter file, read as LoadParameterFile reads it. A chart
// that cannot be read, and a CSV file that is no chart (a trigger chart, say), raise Error
// naming the file and leave set as it was.
LoadedMap LoadMapFile(ParameterSet &set, const std::string &path);

// What loading the map did, for the user: ChartSummary for a chart; for a parameter file
// "34 parameters read from synth.ini (33 sound, 1 setup, 0 command), 1 start locked".
std::string MapSummary(const ParameterList &list, const LoadedMap &loaded,
                       const std::string &fileName, int lockedCount);

} // namespace tessivar
