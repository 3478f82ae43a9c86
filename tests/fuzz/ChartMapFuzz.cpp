// libFuzzer target: arbitrary bytes after the chart header, as a CC/NRPN chart. A chart that
// reads must give parameters with unique names the parameter file can hold, whose values
// are all allowed, no two of which share a controller or NRPN unless the later is no longer
// Sound, and which read back the same, roles too, from the parameter file written for them;
// one that does not must fail with the program's own error.
#include "core/Error.h"
#include "maps/ChartMap.h"
#include "maps/ParameterFileWriter.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

using namespace tessivar;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool same(const TParameterObject &a, const TParameterObject &b)
{
    if (a.Target.kind != b.Target.kind || a.Role != b.Role ||
        a.Target.dataEntryMSB != b.Target.dataEntryMSB ||
        ParameterTypeIndex(a) != ParameterTypeIndex(b) || a.ValueCount() != b.ValueCount() ||
        a.Target.Text() != b.Target.Text())
        return false;
    for (int k = 0; k < a.ValueCount(); ++k)
        if (a.ValueAt(k) != b.ValueAt(k))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Most inputs go after the header, so the rows are what is explored; one in 16 stands
    // alone, for the header check.
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const bool alone = size > 0 && data[0] % 16 == 0;
    const std::string text =
        alone ? std::string(bytes) : std::string(kChartHeader) + "\n" + std::string(bytes);
    ChartMap map;
    try {
        map = ReadChartMap(text);
    } catch (const Error &) {
        return 0;
    }
    std::unordered_set<std::string, IniNameHash, IniNameEqual> names;
    for (const auto &[name, parameter] : map.parameters) {
        check(!name.empty() && name.find_first_of("]\r\n") == std::string::npos);
        check(name.front() != ' ' && name.back() != ' ');
        check(names.insert(name).second);
        check(parameter->ValueCount() > 0);
        for (int k = 1; k < parameter->ValueCount(); ++k)
            check(parameter->ValueAt(k - 1) < parameter->ValueAt(k));
        check(parameter->ValueAt(parameter->ValueCount() - 1) <= parameter->MaxValue());
    }
    const std::vector<std::optional<std::size_t>> earlier = EarlierSharing(map.parameters);
    for (std::size_t i = 0; i < earlier.size(); ++i)
        check(!earlier[i] || map.parameters[i].second->Role != ParameterRole::Sound);

    ParameterSet again;
    again.LoadParameters(IniReader::FromText("fuzz.ini", ParameterFileText(map.parameters)));
    const ParameterList &read = again.parameterList();
    check(read.size() == map.parameters.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        check(read[i].first == map.parameters[i].first &&
              same(*read[i].second, *map.parameters[i].second));
    return 0;
}
