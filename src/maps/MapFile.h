#pragma once

#include "ChartMap.h"

#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// Loads the map at path into set: a CC/NRPN chart, recognised by its first line whatever
// the file is called, or else a parameter file, read as LoadParameterFile reads it. For a
// chart, returns the rows it skipped; a chart that cannot be read raises Error naming the
// file and leaves set as it was.
std::optional<std::vector<SkippedRows>> LoadMapFile(ParameterSet &set, const std::string &path);

} // namespace tessivar
