#pragma once

#include "History.h"
#include "core/Files.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tessivar {

// The history kept on disk, so that a later run steps Back into this one's patches: each
// patch that enters the history is appended as one record (its place, its origin and every
// entry as it was sent) with a checksum, and flushed to the disk before Record returns. A
// crash or power cut can leave at most a cut last record, which reading leaves out. The file
// is rewritten whole, by replacing it, once it holds twice the history's capacity.
//
// A file that cannot be read or is damaged is told once: it is set aside first, under its
// name with ".damaged-" and the time added, and what could be read of it is kept. Nothing
// here raises; every failure is a text for the user.
//
// One program at a time writes the file: Load takes a lock (a file beside it, named with
// ".lock" added) for as long as this object lives. A second program started on the same
// file reads it as it stands, never sets it aside, and keeps its own patches in memory.
// A symbolic link is followed, as every save of the program does.
class HistoryFile
{
public:
    explicit HistoryFile(std::string path) : path_(std::move(path)) {}

    // Reads the file into history, which is empty; a problem to tell, or nothing. A missing
    // file is an empty history.
    std::optional<std::string> Load(PatchHistory &history);
    // Appends the patch history just added, whose place was kept (see PatchHistory::AddAfter);
    // a problem to tell the first time writing fails, and nothing after that.
    std::optional<std::string> Record(const PatchHistory &history, std::size_t kept);

    const std::string &path() const { return path_; }
    // The records the file holds.
    std::size_t records() const { return records_; }

private:
    // Writes history whole in place of the file.
    std::optional<std::string> rewrite(const PatchHistory &history);
    std::optional<std::string> failed(const std::string &problem);

    // Takes the lock; false when another program holds it.
    bool lock();

    std::string path_;
    std::optional<FileDescriptor> lock_;
    std::size_t records_ = 0;
    bool usable_ = true; // false once a write failed or the file could not be set aside
};

// One record's bytes and back, for the file and its tests: the place the patch was added
// at and the patch.
std::string HistoryRecord(std::size_t kept, const Patch &patch);
// The header every history file starts with.
extern const std::string kHistoryHeader;

} // namespace tessivar
