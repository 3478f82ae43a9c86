// libFuzzer target: arbitrary bytes as a patch file. A file that reads must hold MIDI data
// bytes only (whole System Exclusive messages among them) and come back the same after being
// written out again; one that does not must fail with the program's own error.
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
    for (const PatchEntry &entry : patch.entries) {
        if (entry.kind == EntryKind::SysEx) {
            // A whole System Exclusive message, as the file holds it, with nothing to fill in.
            if (!entry.sysex || entry.sysex->HasValue())
                std::abort();
            const std::vector<std::uint8_t> message = entry.sysex->Bytes(0, 0);
            if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7)
                std::abort();
            for (std::size_t i = 1; i + 1 < message.size(); ++i)
                if (message[i] > 0x7F)
                    std::abort();
            continue;
        }
        if (entry.controller > 127 || entry.value > 127 ||
            (entry.kind != EntryKind::ControlChange && entry.kind != EntryKind::ProgramChange))
            std::abort();
    }
    const Patch again = ReadPatchFile(PatchFileBytes(patch, 9, "fuzz"));
    if (again != patch)
        std::abort();
    return 0;
}
