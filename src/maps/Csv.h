#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// One record of a CSV file and the line it starts on (1 for the first).
struct CsvRecord
{
    int line = 0;
    std::vector<std::string> fields;
};

// Splits comma-separated text into records: fields may be enclosed in double quotes, and
// then hold commas, line breaks and quotes written twice. Lines end in CR LF, LF or CR; blank
// lines are left out; a leading byte order mark is skipped. Raises Error naming the line of
// a quoted field that never ends or is followed by more than a comma or the line's end.
std::vector<CsvRecord> ParseCsv(std::string_view text);

} // namespace tessivar
