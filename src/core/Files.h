#pragma once

#include <cerrno>
#include <cstddef>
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

} // namespace tessivar
