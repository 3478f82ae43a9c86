/*
 * Loads the audio module once and hands out its table of function pointers, through which callers
 * reach the sound libraries.
 */
#include "AudioLibraries.h"

#include "core/Error.h"
#include "core/Modules.h"

#include <mutex>
#include <string>

namespace tessivar {

namespace {

const char *const kModuleName = "libtessivar-audio.so";

} // namespace

const AudioLibraries &Audio()
{
    static std::once_flag loading;
    static const AudioLibraries *libraries = nullptr;
    static std::string error;
    std::call_once(loading, [] {
        using Table = const AudioLibraries *();
        if (auto *table = reinterpret_cast<Table *>(
                LoadModuleSymbol(kModuleName, "TessivarAudioLibraries", error)))
            libraries = table();
    });
    // A load that gave null is not tried again: call_once is done by then, so later calls raise
    // the same text.
    if (libraries == nullptr)
        throw Error("Listening needs the program's sound libraries, which could not be loaded (" +
                    error + ")");
    return *libraries;
}

} // namespace tessivar
