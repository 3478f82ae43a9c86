// libFuzzer target: arbitrary bytes as a parameter file, through everything that reads one.
#include "core/Error.h"
#include "params/IniReader.h"
#include "params/Parameters.h"
#include "params/Random.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = fuzzFile();
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ParseIniInteger(text.substr(0, 64));

    IniReader ini(path);
    std::vector<std::string> sections;
    ini.ReadIniSections(sections);
    for (std::size_t i = 0; i < sections.size() && i < 64; ++i) {
        const std::string &s = sections[i];
        ini.ReadIniString(s, "Type", "Range");
        ini.ReadIniInteger(s, "Controller", 0);
        check(ini.IniValueExists(s, "Value0") == ini.ReadIniValue(s, "Value0").has_value());
    }

    ParameterSet set;
    try {
        set.LoadParameterFile(path);
    } catch (const Error &) {
        // a broken section ends the load; what was loaded before it stays
    }
    check(set.parameterList().size() <= sections.size());

    RandomGenerator generator([] { return 46000.537942939814815; });
    const std::vector<std::uint8_t> values = RandomizeValues(generator, set.parameterList());
    check(values.size() == set.parameterList().size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ValueSet &allowed = set.parameterList()[i].second->Values;
        check(allowed.empty() ? values[i] == 0 : allowed.contains(values[i]));
        const std::string shown = ValuesText(allowed);
        check(shown.empty() == allowed.empty());
        check(shown.empty() || shown.back() != ',');
    }
    return 0;
}
