#include "Modules.h"

#include <dlfcn.h>
#include <filesystem>

namespace tessivar {

std::string ProgramFolder()
{
    std::error_code ec;
    const auto path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string() : path.parent_path().string();
}

void *LoadModuleSymbol(const char *module, const char *symbol, std::string &error)
{
    void *loaded = nullptr;
    // Beside the program, or a few folders above it: a test's own folder in the build tree
    // lies below where the modules are built. Found by their paths, as the program's search
    // path is not asked when a sanitizer's runtime does the loading.
    std::filesystem::path folder = ProgramFolder();
    for (int up = 0; up < 4 && loaded == nullptr && !folder.empty(); ++up) {
        const std::filesystem::path candidate = folder / module;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            loaded = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    if (loaded == nullptr)
        loaded = ::dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        const char *why = ::dlerror();
        error = why ? why : module;
        return nullptr;
    }
    void *found = ::dlsym(loaded, symbol);
    if (found == nullptr)
        error = std::string(module) + " has no " + symbol;
    return found;
}

} // namespace tessivar
