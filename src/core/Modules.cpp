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
    if (const std::string folder = ProgramFolder(); !folder.empty())
        loaded = ::dlopen((folder + "/" + module).c_str(), RTLD_NOW | RTLD_LOCAL);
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
