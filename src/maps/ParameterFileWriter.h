#pragma once

#include "params/Parameters.h"

#include <string>

namespace tessivar {

// The parameters as a parameter file that reads back to the same parameters, in the same
// order, with the same allowed values and roles: one section each, with its Type, where it
// goes on the wire (Controller, ControllerLSB, NRPN, DataEntry, or SysEx and DeviceId), its
// Role, where its value stands in a dump (DumpAt, DumpAs) and its range or its values; the
// map's dump request first, when it has one.
std::string ParameterFileText(const ParameterList &list, const DumpRequest *dump = nullptr);

// Writes that text to path, replacing the file whole or not at all. Raises Error naming the
// file when it cannot be written.
void WriteParameterFile(const std::string &path, const ParameterList &list,
                        const DumpRequest *dump = nullptr);

} // namespace tessivar
