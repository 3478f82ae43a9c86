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

bool sameParameters(const ParameterList &a, const ParameterList &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second->Controller != b[i].second->Controller ||
            !(a[i].second->Values == b[i].second->Values) ||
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
    load(set, std::move(ini));
    check(set.parameterList().size() <= sections.size());

    if (count++ % 64 == 0) {
        const std::string &path = fuzzFile();
        if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        ParameterSet fromFile;
        load(fromFile, IniReader(path));
        check(sameParameters(set.parameterList(), fromFile.parameterList()));
    }

    const Patch patch = RandomPatch(set.parameterList(), static_cast<std::uint32_t>(size));
    check(patch.entries.size() == set.parameterList().size());
    for (std::size_t i = 0; i < patch.entries.size(); ++i) {
        const ValueSet &allowed = set.parameterList()[i].second->Values;
        const int value = patch.entries[i].value;
        check(allowed.empty() ? value == 0 : allowed.contains(value));
        const std::string shown = ValuesText(allowed);
        check(shown.empty() == allowed.empty());
        check(shown.empty() || shown.back() != ',');
    }
    return 0;
}
