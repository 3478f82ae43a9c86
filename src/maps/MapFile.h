#pragma once

#include "ChartMap.h"

#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// Loads the map at path into set: a CC/NRPN chart, recognised by its first line whatever
// the file is called, or else a parameter file, read as LoadParameterFile reads it. For a
// chart, returns what reading it left out or changed. A chart that cannot be read, and a
// CSV file that is no chart (a trigger chart, say), raise Error naming the file and leave
// set as it was.
std::optional<ChartReport> LoadMapFile(ParameterSet &set, const std::string &path);

} // namespace tessivar
