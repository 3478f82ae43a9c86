#pragma once

#include "params/Parameters.h"

#include <optional>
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
// after a byte order mark if there is one; its names are compared without regard to letter
// case and blanks around them.
bool IsChartMap(std::string_view text);

// What a file that is no chart is, when it is a CSV file all the same: "a trigger chart (it
// lists notes that play sounds, not parameters)" or "a CSV file without the header line of
// a CC/NRPN chart". Nothing for a file that is no CSV file (a parameter file). A CSV file
// is told by its name ending in .csv or by a first line that starts with "manufacturer,".
std::optional<std::string> CsvThatIsNoChart(std::string_view fileName, std::string_view text);

// Rows of a chart left out for one reason, by the line each starts on.
struct SkippedRows
{
    std::string reason; // "with neither a controller nor an NRPN", ...
    std::vector<int> lines;
};

// What reading a chart left out or changed, for the user.
struct ChartReport
{
    std::vector<SkippedRows> skipped; // in the order the reasons first came up
    std::vector<int> cut;             // lines whose range went past what their kind takes
};

// The parameters of a chart, in row order.
struct ChartMap
{
    ParameterList parameters;
    ChartReport report;
};

// Reads a chart. Each row becomes one parameter named "section: parameter_name" (or
// parameter_name alone), made unique with " (2)", " (3)"...:
// - where it goes: a controller when the row gives one (a 14-bit pair with cc_lsb, unless
//   its range lies within 0..127: then its first controller alone, as instruments read an
//   MSB alone), else its NRPN; NRPNs take their value on data entry 6 alone when every
//   bound the chart gives its NRPNs lies within 0..127, or when a row's notes say its
//   values are given for the MSB;
// - its values: the row's range (an empty bound is the widest the kind allows; a bound past
//   it is cut to it). A usage of two or more single values and bands of one effect makes a
//   List of those values and each band's lowest; a usage of one value inside a wider range
//   names a landmark and leaves the Range;
// - its role: Command for a range or a usage of one value or band across the whole range,
//   and as RoleFromWords and RoleFromMeaning say, the stricter of them; a row that shares a
//   controller or NRPN with an earlier row is at least Setup.
// Rows with no controller or NRPN, with numbers that cannot be read, or numbers beyond what
// MIDI can send, are skipped. Raises Error naming the line for a file that is no chart or
// cannot be split into rows.
ChartMap ReadChartMap(std::string_view text);

// What was read from a map, for the user: "42 parameters read from synth.csv (30 sound, 10
// setup, 2 command), 12 start locked".
std::string ReadSummary(const ParameterList &list, const std::string &fileName, int lockedCount);

// What opening a chart did, for the user: ReadSummary, then ", 1 range cut to what its kind
// takes (line 9), 2 rows skipped: 1 with neither a controller nor an NRPN (line 7); ...".
std::string ChartSummary(const ParameterList &list, const ChartReport &report,
                         const std::string &fileName, int lockedCount);

} // namespace tessivar
