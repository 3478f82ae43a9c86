// libFuzzer target: arbitrary bytes as the history file read at start. Reading never fails
// in any other way than telling the user; the history it reads holds at most its capacity,
// and written out again reads back the same.
#include "patch/HistoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tessivar;

namespace {

std::vector<Patch> patchesOf(const PatchHistory &history)
{
    std::vector<Patch> out;
    for (std::size_t i = 0; i < history.size(); ++i)
        out.push_back(history.At(i));
    return out;
}

// A folder of the fuzzer's own (in TMPDIR, which the fuzzing script sets to one on a memory
// file system and removes), emptied before each input.
const std::filesystem::path &folder()
{
    static const std::filesystem::path made = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tessivar-history-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (const auto &entry : std::filesystem::directory_iterator(folder()))
        std::filesystem::remove_all(entry.path());
    const std::string path = (folder() / "history").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
    PatchHistory history;
    std::optional<std::string> told;
    {
        HistoryFile file(path);
        told = file.Load(history);
        if (history.size() > PatchHistory::kCapacity || (told && told->empty()))
            std::abort();
    }
    // Whole or not, what was read is what the file holds now (rewritten after damage).
    PatchHistory again;
    HistoryFile reread(path);
    if (reread.Load(again) || patchesOf(again) != patchesOf(history))
        std::abort();
    return 0;
}
