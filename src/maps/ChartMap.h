#pragma once

#include "params/Parameters.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// The first line of a CC/NRPN chart: one CSV file per instrument, one row per parameter.
inline constexpr std::string_view kChartHeader =
    "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,"
    "cc_min_value,cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,"
    "nrpn_max_value,nrpn_default_value,orientation,notes,usage";

// Whether text (a file's content, or its first bytes) starts with the chart header line,
// after a byte order mark if there is one.
bool IsChartMap(std::string_view text);

// Rows of a chart left out for one reason, by the line each starts on.
struct SkippedRows
{
    std::string reason; // "with neither a controller nor an NRPN", ...
    std::vector<int> lines;
};

// The parameters of a chart, in row order.
struct ChartMap
{
    ParameterList parameters;
    // The parameters on controllers that select banks, parameter numbers and data entry, or
    // change the channel mode: to lock when the chart is first opened.
    std::set<std::string> housekeeping;
    std::vector<SkippedRows> skipped; // in the order the reasons first came up
};

// Reads a chart. Each row becomes one parameter named "section: parameter_name" (or
// parameter_name alone), made unique with " (2)", " (3)"...: a controller when the row
// gives one (a 14-bit pair with cc_lsb), else its NRPN, over the row's range (an empty
// bound is the widest the kind allows). A usage of single values and bands of one effect
// makes it a List of those values and each band's lowest; any other usage leaves the
// Range. Rows with no controller or NRPN, or with numbers that cannot be read or lie out of
// range, are skipped. Raises Error naming the line for a file that is no chart or cannot be
// split into rows.
ChartMap ReadChartMap(std::string_view text);

// What opening a chart did, for the user: "42 parameters read from synth.csv, 3 start
// locked, 2 rows skipped: 1 with neither a controller nor an NRPN (line 7); ...".
std::string ChartSummary(std::size_t parameters, const std::vector<SkippedRows> &skipped,
                         const std::string &fileName, int lockedCount);

} // namespace tessivar
