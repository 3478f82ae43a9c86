#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tessivar {

// Writes size bytes to fd, going on after interruptions and short writes. False when the
// write fails, with errno saying why (ENOSPC for a write that took nothing).
inline bool WriteAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Fills buffer (a std::string or a byte vector) from fd up to its size, going on after
// interruptions, then shrinks it to what was read: less when the file ended first. False on
// a read error, with errno saying why; what was read until then stays.
template <class Buffer> bool ReadInto(int fd, Buffer &buffer)
{
    std::size_t got = 0;
    bool ok = true;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
    return ok;
}

// The file a chain of symbolic links at path ends at (the last target need not exist yet), or
// path itself when it is no link or the chain cannot be read.
std::string FollowLinks(const std::string &path);

// Removes the temporary files that a save into folder left behind when the program was
// stopped in the middle of it, those older than age; how many went.
std::size_t RemoveStaleTemporaries(const std::string &folder, std::chrono::seconds age);

// The system's text for an errno value.
std::string ErrnoText(int error);

// Whether a file in folder has a name that starts with prefix; nothing when the folder
// cannot be read.
std::optional<bool> AnyFileStartingWith(const std::string &folder, std::string_view prefix);

// A file descriptor that closes itself.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false with errno set when closing reports an error (a write that failed
    // late on a network file system).
    bool close();

private:
    int fd_;
};

// Why a file could not be read whole: whileReading is false when it could not be opened
// (missing, unreadable, not a regular file, too large) and true when reading it failed.
struct FileProblem
{
    bool whileReading = false;
    std::string reason; // "No such file or directory", "it is not a regular file", ...
};

// Reads the regular file at path whole into buffer (a std::string or a byte vector). Opening
// never blocks, and anything but a regular file is refused, also one swapped in after a
// look at the path. A file over maxSize bytes is refused; info, when given, receives the
// open file's status. On a read error the buffer holds what was read until then.
template <class Buffer>
std::optional<FileProblem>
ReadRegularFile(const std::string &path, Buffer &buffer,
                std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max(),
                struct stat *info = nullptr);

// Replaces the file at path with bytes, whole or not at all: they are written to a new file
// of a short random name in the same folder, then renamed over it, so a failure leaves what
// stood there as it was. A symbolic link is followed and its target replaced; a file that
// cannot be written is refused; the replacement keeps the mode (and, where allowed, the
// owner) of the file it replaces. Returns why it failed, or nothing.
std::optional<std::string> ReplaceFile(const std::string &path,
                                       std::span<const std::uint8_t> bytes);

// Writes bytes as a new file at path, whole or not at all, never over a file that stands
// there. Returns 0, or the errno value of the failure: EEXIST when path is taken.
int WriteNewFile(const std::string &path, std::span<const std::uint8_t> bytes);

} // namespace tessivar
