// libFuzzer target: arbitrary bytes as a parameter file, through everything that reads one.
// Most inputs are read from memory, which keeps the run fast; one in 64 also goes
// through a real file, and both readings must agree.
#include "core/Error.h"
#include "params/IniReader.h"
#include "params/Parameters.h"
#include "patch/Patch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tessivar;

namespace {

// The process id in the name keeps fuzzing processes that run side by side from writing over each
// other's file.
const std::string &fuzzFile()
{
    static const std::string path = "/tmp/tessivar-fuzz-" + std::to_string(::getpid()) + ".ini";
    return path;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Loads what the reader holds; a broken section ends the load, and what was loaded
// before it stays.
void load(ParameterSet &set, IniReader reader)
{
    try {
        set.LoadParameters(std::move(reader));
    } catch (const Error &) {
    }
}

// Whether value is one the parameter allows, or 0 when it allows none.
bool allowed(const TParameterObject &parameter, int value)
{
    // ValuesBelow serves as the place where value would stand among the allowed ones. With 0, 64
    // and 127 allowed, 64 gives place 1 and is found there, 65 gives 2 and meets 127, and 200
    // gives 3, which the test against count stops before ValueAt is asked for a place past the
    // end.
    const int count = parameter.ValueCount();
    if (count == 0)
        return value == 0;
    const int position = parameter.ValuesBelow(value);
    return position < count && parameter.ValueAt(position) == value;
}

bool sameParameters(const ParameterList &a, const ParameterList &b)
{
    // The sizes come first, so that b[i] exists for each i of the loop. The parameters are held by
    // pointer, so their fields are compared and not the pointers.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first ||
            a[i].second->Target.controller != b[i].second->Target.controller ||
            a[i].second->Target.kind != b[i].second->Target.kind ||
            a[i].second->Target.nrpn != b[i].second->Target.nrpn ||
            a[i].second->Target.controllerLSB != b[i].second->Target.controllerLSB ||
            a[i].second->Target.dataEntryMSB != b[i].second->Target.dataEntryMSB ||
            !(a[i].second->Values == b[i].second->Values) ||
            !(a[i].second->Wide == b[i].second->Wide) ||
            ParameterTypeIndex(*a[i].second) != ParameterTypeIndex(*b[i].second))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static unsigned count = 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ParseIniInteger(text.substr(0, 64));

    IniReader ini = IniReader::FromText("fuzz.ini", text);
    std::vector<std::string> sections;
    ini.ReadIniSections(sections);
    for (std::size_t i = 0; i < sections.size() && i < 64; ++i) {
        const std::string &s = sections[i];
        ini.ReadIniString(s, "Type", "Range");
        ini.ReadIniInteger(s, "Controller", 0);
        check(ini.IniValueExists(s, "Value0") == ini.ReadIniValue(s, "Value0").has_value());
    }

    ParameterSet set;
    // The reader is moved away here, so ini must not be used below this line.
    load(set, std::move(ini));
    // Fewer parameters than sections is allowed, since a broken section ends the load.
    check(set.parameterList().size() <= sections.size());

    // Inputs 0, 64, 128 and so on take the slower way through the file.
    if (count++ % 64 == 0) {
        const std::string &path = fuzzFile();
        if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            // Closed before the file is read again, or bytes still in the stdio buffer would be
            // missing from it.
            std::fclose(f);
        }
        ParameterSet fromFile;
        load(fromFile, IniReader(path));
        check(sameParameters(set.parameterList(), fromFile.parameterList()));
    }

    const ParameterList &list = set.parameterList();
    bool anyNRPN = false;
    for (const auto &item : list)
        anyNRPN = anyNRPN || item.second->Target.kind == ParameterKind::NRPN;
    // The input's size is the seed, so an input that fails gives the same patch when it is run
    // again.
    const Patch patch = RandomPatch(list, static_cast<std::uint32_t>(size));
    // One entry more when there is an NRPN, however many there are. It has to follow the others,
    // since the loop below takes entry i as the value of parameter i.
    check(patch.entries.size() == list.size() + (anyNRPN ? 1 : 0));
    CurrentValues current;
    for (const PatchEntry &entry : patch.entries)
        RecordSent(current, 0, entry);
    // The fourth argument stays within 1 to 100: a size of 250 gives 51.
    const Patch mutated = MutatedPatch(list, current, 0, 1 + int(size % 100), 7);
    check(mutated.entries.size() == patch.entries.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TParameterObject &parameter = *list[i].second;
        check(allowed(parameter, patch.entries[i].value));
        check(allowed(parameter, mutated.entries[i].value));
        const std::string shown = PossibleValuesText(parameter);
        check(shown.empty() == (parameter.ValueCount() == 0));
        check(shown.empty() || shown.back() != ',');
    }
    return 0;
}
