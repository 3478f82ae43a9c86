/*
 * Stores each patch as a file in its map's folder, with the folders themselves as the only index:
 * listing, numbering and the search for taken names read them afresh on each call. Keep and Rename
 * follow one order: check the name, look for a name that differs only in case, then write or
 * rename with a call that refuses an existing target. The KeptPatch they return carries the path
 * on which Rename, Remove and Load act.
 */
#include "KeptPatches.h"

#include "PatchFile.h"
#include "core/Error.h"
#include "core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace tessivar {

namespace fs = std::filesystem;

namespace {

// Compared as written, so a file ending in ".MID" is not taken for a kept patch.
constexpr std::string_view kSuffix = ".mid";
// Most file systems hold names of up to 255 bytes.
constexpr std::size_t kLongestName = 255 - kSuffix.size();

// Seconds and nanoseconds are added before the cast to the clock's own tick, so files changed
// within the same second can still be told apart by age.
std::chrono::system_clock::time_point modified(const struct stat &st)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Accepts regular files, and links to them since stat follows links. Hidden files and a bare
// ".mid" are left out, and a file that vanished after the folder was read gives nothing instead of
// an error.
std::optional<KeptPatch> keptAt(const fs::path &file, const std::string &map)
{
    const std::string name = file.filename().string();
    struct stat st
    {};
    if (!name.ends_with(kSuffix) || name.size() == kSuffix.size() || name.starts_with('.') ||
        ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return KeptPatch{name.substr(0, name.size() - kSuffix.size()), map, modified(st),
                     file.string()};
}

void checkName(const std::string &name)
{
    if (auto problem = KeptNameProblem(name))
        throw Error(*problem);
}

std::string clash(const std::string &name, const std::string &map)
{
    return "A patch named \"" + name + "\" is already kept for " + map + "; choose another name";
}

// A name as the file systems of removable disks compare it: letters without their case
// (ASCII, and the accented letters of Latin-1 in UTF-8), so "Bright" and "bright" are one.
std::string folded(std::string name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Read as unsigned, because with a signed char the comparison with 0xC3 could not be true.
        auto &c = reinterpret_cast<unsigned char &>(name[i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        else if (c == 0xC3 && i + 1 < name.size()) {
            // Advancing i here consumes the second byte of the letter. É is C3 89 and becomes C3
            // A9, which is é; a C3 at the very end of the name is left alone.
            auto &next = reinterpret_cast<unsigned char &>(name[++i]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) // À..Þ, not ×
                next = static_cast<unsigned char>(next + 0x20);
        }
    }
    return name;
}

// The kept patch in folder whose name only the case tells apart from name, if any; a file
// of exactly that name is left to the write itself, which never replaces one.
std::optional<std::string> likeNamed(const std::string &folder, const std::string &name)
{
    std::error_code error;
    const std::string wanted = folded(name);
    // A folder that cannot be opened gives an empty walk here, and so no clash.
    for (const auto &file : fs::directory_iterator(folder, error)) {
        const std::string other = file.path().filename().string();
        if (other.size() <= kSuffix.size() || !other.ends_with(kSuffix))
            continue;
        const std::string stem = other.substr(0, other.size() - kSuffix.size());
        if (stem != name && folded(stem) == wanted)
            return stem;
    }
    return std::nullopt;
}

std::string caseClash(const std::string &name, const std::string &other, const std::string &map)
{
    return "A patch named \"" + other + "\" is already kept for " + map + ", and \"" + name +
           "\" would take its place on disks that do not tell capitals apart; choose another name";
}

} // namespace

std::optional<std::string> KeptNameProblem(const std::string &name)
{
    // Catches the empty name as well as one of spaces alone, so front and back below have a
    // character to return.
    if (name.find_first_not_of(' ') == std::string::npos)
        return std::string("A kept patch needs a name");
    for (const char c : name) {
        // Without the cast, the bytes of UTF-8 letters could be negative and would be refused as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string("A kept patch's name cannot hold control characters");
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            return "A kept patch's name cannot hold the character " + std::string(1, c);
    }
    if (name.front() == '.' || name.front() == ' ')
        return std::string("A kept patch's name cannot begin with a dot or a space");
    if (name.back() == '.' || name.back() == ' ')
        return std::string("A kept patch's name cannot end with a dot or a space");
    // The limit is 255 less the 4 bytes of the suffix, so 251, counted in bytes: an é takes two of
    // them.
    if (name.size() > kLongestName)
        return "A kept patch's name is too long: at most " + std::to_string(kLongestName) +
               " bytes";
    return std::nullopt;
}

std::string KeptPatches::FolderOf(const std::string &map) const
{
    return (fs::path(root_) / map).string();
}

std::vector<KeptPatch> KeptPatches::List() const
{
    std::vector<KeptPatch> kept;
    std::error_code error;
    for (const fs::directory_entry &folder : fs::directory_iterator(root_, error)) {
        std::error_code inner;
        if (!folder.is_directory(inner))
            continue;
        const std::string map = folder.path().filename().string();
        for (const fs::directory_entry &file : fs::directory_iterator(folder.path(), inner))
            if (auto patch = keptAt(file.path(), map))
                kept.push_back(std::move(*patch));
    }
    // Newest first; patches of the same time are ordered by name.
    std::sort(kept.begin(), kept.end(), [](const KeptPatch &a, const KeptPatch &b) {
        return a.kept != b.kept ? a.kept > b.kept : a.name < b.name;
    });
    return kept;
}

// Proposes one more than the highest number found, without filling gaps: "Lead 1.mid" and "Lead
// 4.mid" give "Lead 5", and a missing folder gives "Lead 1".
std::string KeptPatches::ProposedName(const std::string &map, const std::string &named) const
{
    const std::string stem = (named.empty() ? map : named) + " ";
    long highest = 0;
    std::error_code error;
    for (const fs::directory_entry &file : fs::directory_iterator(FolderOf(map), error)) {
        const std::string name = file.path().filename().string();
        if (!name.starts_with(stem) || !name.ends_with(kSuffix))
            continue;
        // The stem ends in a space, which the suffix does not contain, so the two cannot overlap
        // and the length cannot drop below zero.
        const std::string number =
            name.substr(stem.size(), name.size() - stem.size() - kSuffix.size());
        // Nine digits fit a long even where it has 32 bits, so stol does not overflow. A name such
        // as "Lead 2 soft" is passed over.
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        highest = std::max(highest, std::stol(number));
    }
    return stem + std::to_string(highest + 1);
}

KeptPatch KeptPatches::Keep(const std::string &map, const std::string &name, const Patch &patch,
                            std::uint8_t channel)
{
    checkName(name);
    const std::string folder = FolderOf(map);
    std::error_code error;
    // A folder that exists already is not an error here, so later patches of the map pass as the
    // first does.
    fs::create_directories(folder, error);
    if (error)
        throw Error("Cannot create the folder of kept patches " + folder + ": " + error.message());
    if (auto other = likeNamed(folder, name))
        throw Error(caseClash(name, *other, map));
    const std::string path = (fs::path(folder) / (name + std::string(kSuffix))).string();
    if (const int why = WriteNewFile(path, PatchFileBytes(patch, channel, name))) {
        // The exact name is found taken by the write itself, which leaves no gap between a check
        // and the write.
        if (why == EEXIST)
            throw Error(clash(name, map));
        throw Error("Cannot keep the patch in " + folder + ": " + ErrnoText(why));
    }
    // Read back from the disk, so the time returned is the one List will show; the present time
    // stands in when the file cannot be read back.
    if (auto kept = keptAt(path, map))
        return *kept;
    return KeptPatch{name, map, std::chrono::system_clock::now(), path};
}

KeptPatch KeptPatches::Rename(const KeptPatch &patch, const std::string &name)
{
    checkName(name);
    const fs::path to = fs::path(patch.path).parent_path() / (name + std::string(kSuffix));
    // A clash with the patch's own present name is let through, so "bright" can become "Bright".
    if (auto other = likeNamed(to.parent_path().string(), name); other && *other != patch.name)
        throw Error(caseClash(name, *other, patch.map));
    // A plain rename would silently replace a file of that name; with this flag the kernel refuses
    // in the same step. Asking for the name the patch already has is therefore reported as a clash
    // too.
    if (::renameat2(AT_FDCWD, patch.path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw Error(clash(name, patch.map));
        throw Error("Cannot rename the kept patch \"" + patch.name + "\": " + ErrnoText(errno));
    }
    // The time is carried over unchanged, as renaming does not touch the file's modification time.
    KeptPatch renamed = patch;
    renamed.name = name;
    renamed.path = to.string();
    return renamed;
}

void KeptPatches::Remove(const KeptPatch &patch)
{
    // A file that is already gone counts as a failure too.
    if (::unlink(patch.path.c_str()) != 0)
        throw Error("Cannot delete the kept patch \"" + patch.name + "\": " + ErrnoText(errno));
}

Patch KeptPatches::Load(const KeptPatch &patch)
{
    return LoadPatchFile(patch.path);
}

} // namespace tessivar
