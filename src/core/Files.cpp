#include "Files.h"

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <vector>

namespace tessivar {

namespace {

// What a save's temporary file is called before its random part.
constexpr const char *kTemporaryPrefix = ".tessivar-";

std::string sizeText(std::uint64_t bytes)
{
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at, or the path itself when it is no link; the
// last link's target need not exist yet. Nothing when the chain cannot be read or loops.
std::optional<std::string> linkTarget(std::string path, int &error)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st
        {};
        if (::lstat(path.c_str(), &st) != 0) {
            error = errno;
            return errno == ENOENT ? std::optional(path) : std::nullopt;
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        const std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.starts_with('/') ? next : folderOf(path) + "/" + next;
    }
    error = ELOOP;
    return std::nullopt;
}

// Creates a file of a short random name in folder, so the name fits wherever the target's
// does. The mode is the one a new file gets (umask applied).
int createTemporary(const std::string &folder, std::string &name)
{
    static std::random_device source;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/" + kTemporaryPrefix;
        for (int i = 0; i < 8; ++i)
            candidate += digits[source() % 36];
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            name = std::move(candidate);
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Writes bytes to the new file fd at temporary and syncs it, then renames it to path with
// flags; on failure the temporary file goes. Returns 0 or the errno value of the failure.
int putInPlace(FileDescriptor &fd, const std::string &temporary,
               std::span<const std::uint8_t> bytes, const std::string &path, unsigned flags)
{
    if (WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0 && fd.close() &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), flags) == 0)
        return 0;
    const int why = errno;
    fd.close();
    ::unlink(temporary.c_str());
    return why;
}

} // namespace

std::string FollowLinks(const std::string &path)
{
    int error = 0;
    return linkTarget(path, error).value_or(path);
}

std::size_t RemoveStaleTemporaries(const std::string &folder, std::chrono::seconds age)
{
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    const std::time_t before = std::time(nullptr) - age.count();
    std::size_t removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!std::string_view(entry->d_name).starts_with(kTemporaryPrefix))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st
        {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < before &&
            ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::optional<bool> AnyFileStartingWith(const std::string &folder, std::string_view prefix)
{
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    bool found = false;
    while (const dirent *entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(prefix)) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileDescriptor::close()
{
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

template <class Buffer>
std::optional<FileProblem> ReadRegularFile(const std::string &path, Buffer &buffer,
                                           std::uint64_t maxSize, struct stat *info)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return FileProblem{false, ErrnoText(errno)};
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        return FileProblem{false, ErrnoText(errno)};
    if (!S_ISREG(st.st_mode))
        return FileProblem{false, "it is not a regular file"};
    if (static_cast<std::uint64_t>(st.st_size) > maxSize)
        return FileProblem{false, "it is larger than " + sizeText(maxSize)};
    if (info != nullptr)
        *info = st;
    buffer.resize(static_cast<std::size_t>(st.st_size));
    if (!ReadInto(fd.get(), buffer))
        return FileProblem{true, ErrnoText(errno)};
    return std::nullopt;
}

template std::optional<FileProblem> ReadRegularFile(const std::string &, std::string &,
                                                    std::uint64_t, struct stat *);
template std::optional<FileProblem>
ReadRegularFile(const std::string &, std::vector<std::uint8_t> &, std::uint64_t, struct stat *);

std::optional<std::string> ReplaceFile(const std::string &path, std::span<const std::uint8_t> bytes)
{
    int error = 0;
    const std::optional<std::string> target = linkTarget(path, error);
    if (!target)
        return ErrnoText(error);
    struct stat old
    {};
    const bool exists = ::stat(target->c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return "it is not a regular file";
        // Renaming over a file needs only the folder's permission; the file's own must hold.
        if (::access(target->c_str(), W_OK) != 0)
            return ErrnoText(errno);
    }

    std::string temporary;
    FileDescriptor fd(createTemporary(folderOf(*target), temporary));
    if (!fd.valid())
        return ErrnoText(errno);
    const auto discard = [&](int why) {
        fd.close();
        ::unlink(temporary.c_str());
        return ErrnoText(why);
    };
    if (exists) {
        // The owner first: changing it may clear set-id bits that the mode then restores.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
            return discard(errno);
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
            return discard(errno);
    }
    if (const int why = putInPlace(fd, temporary, bytes, *target, 0))
        return ErrnoText(why);
    return std::nullopt;
}

int WriteNewFile(const std::string &path, std::span<const std::uint8_t> bytes)
{
    std::string temporary;
    FileDescriptor fd(createTemporary(folderOf(path), temporary));
    if (!fd.valid())
        return errno;
    return putInPlace(fd, temporary, bytes, path, RENAME_NOREPLACE);
}

} // namespace tessivar
