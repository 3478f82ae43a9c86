// libFuzzer target: arbitrary bytes as a patch file. A file that reads must hold MIDI data
// bytes only and come back the same after being written out again; one that does not must
// fail with the program's own error.
#include "core/Error.h"
#include "patch/PatchFile.h"

#include <cstdint>
#include <cstdlib>

using namespace tessivar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Patch patch;
    try {
        patch = ReadPatchFile({data, size});
    } catch (const Error &) {
        return 0;
    }
    if (patch.entries.empty())
        std::abort();
    for (const PatchEntry &entry : patch.entries)
        if (entry.controller > 127 || entry.value > 127 ||
            (entry.kind != EntryKind::ControlChange && entry.kind != EntryKind::ProgramChange))
            std::abort();
    const Patch again = ReadPatchFile(PatchFileBytes(patch, 9, "fuzz"));
    if (again != patch)
        std::abort();
    return 0;
}
