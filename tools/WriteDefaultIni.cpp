// Writes the built-in parameter file to the given path, for installing beside the program.
// Usage: tessivar_default_ini PATH
#include "core/Error.h"
#include "params/DefaultIni.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::remove(argv[1]);
        tessivar::WriteDefaultIniFile(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
