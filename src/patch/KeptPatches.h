#pragma once

#include "Patch.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// A patch kept under a name, as a Standard MIDI File of its own.
struct KeptPatch
{
    std::string name; // the file's name less ".mid"
    std::string map;  // the map it was kept for: its folder's name
    std::chrono::system_clock::time_point kept;
    std::string path;
};

// Why a file system could not hold name as a kept patch's file name, or nothing. Names are
// held to what the common file systems of removable disks accept too, so a folder of kept
// patches can be copied anywhere.
std::optional<std::string> KeptNameProblem(const std::string &name);

// The patches a user kept, a folder of Standard MIDI Files per map under one root folder, so
// a sequencer can use each file as it is. A name holds one patch: nothing kept is ever
// written over, by keeping or by renaming.
class KeptPatches
{
public:
    explicit KeptPatches(std::string root) : root_(std::move(root)) {}

    const std::string &root() const { return root_; }
    // The folder of the map's kept patches (which may not exist yet).
    std::string FolderOf(const std::string &map) const;

    // Every kept patch of every map, the newest first; a folder that cannot be read holds
    // none.
    std::vector<KeptPatch> List() const;
    // A name for the next patch kept for map: stem (the map's name when empty) and a number
    // above the ones its patches so named have.
    std::string ProposedName(const std::string &map, const std::string &stem = {}) const;

    // Keeps patch for map under name, its messages on channel. Raises Error saying why when
    // the name cannot be a file's, is taken, or the folder cannot be written.
    KeptPatch Keep(const std::string &map, const std::string &name, const Patch &patch,
                   std::uint8_t channel);
    // Gives a kept patch another name, with the same checks; the patch under its new name.
    KeptPatch Rename(const KeptPatch &patch, const std::string &name);
    // Deletes a kept patch's file; raises Error when it cannot.
    void Remove(const KeptPatch &patch);
    // Reads a kept patch back; raises Error as opening a patch file does.
    static Patch Load(const KeptPatch &patch);

private:
    std::string root_;
};

} // namespace tessivar
