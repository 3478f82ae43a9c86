#include "HistoryFile.h"

#include "core/Error.h"
#include "core/Files.h"

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tessivar {

const std::string kHistoryHeader = "Tessivar history 1\n";

namespace {

// Far more than twice the capacity of large patches: anything larger is no history file.
constexpr std::uint64_t kMaxFileSize = 1u << 30;
// A record's length and checksum come before it.
constexpr std::size_t kRecordHead = 8;
// A patch of ten thousand parameters with long names is a few megabytes: anything larger is
// no record.
constexpr std::uint32_t kMaxRecord = 1u << 26;

void put16(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t crcOf(std::string_view bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Follow a record's entries: what the patch sounded like when it was auditioned, and the
// name of the map it was made with when known, each at most once and in this order.
constexpr std::uint32_t kSoundMark = 'S';
constexpr std::uint32_t kMapMark = 'M';

// Reads a record's payload; false for any value no record holds.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool get8(std::uint32_t &v) { return get(1, v); }
    bool get16(std::uint32_t &v) { return get(2, v); }
    bool get32(std::uint32_t &v) { return get(4, v); }
    bool text(std::size_t size, std::string &out)
    {
        if (bytes_.size() - at_ < size)
            return false;
        out.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    bool get(std::size_t size, std::uint32_t &v)
    {
        if (bytes_.size() - at_ < size)
            return false;
        v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v |= std::uint32_t(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += size;
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// A SysEx entry's message, after its name: 1, its device ID (FF for none) and its template's
// text; or 0 and the bytes of a message with no value in it. Each with a 16-bit length.
void putSysEx(std::string &payload, const SysExTemplate &message)
{
    const std::size_t size = std::min<std::size_t>(message.Text().size(), 0xFFFF);
    if (message.HasValue()) {
        payload += char(1);
        payload += static_cast<char>(message.DeviceId() < 0 ? 0xFF : message.DeviceId());
        put16(payload, static_cast<std::uint32_t>(size));
        payload.append(message.Text(), 0, size);
        return;
    }
    const std::vector<std::uint8_t> bytes = message.Bytes(0, 0);
    payload += char(0);
    put16(payload, static_cast<std::uint32_t>(bytes.size()));
    payload.append(bytes.begin(), bytes.end());
}

std::shared_ptr<const SysExTemplate> readSysEx(Reader &in)
{
    std::uint32_t form = 0, size = 0;
    if (!in.get8(form) || form > 1)
        return nullptr;
    std::uint32_t id = 0xFF;
    if (form == 1 && !in.get8(id))
        return nullptr;
    std::string text;
    if (!in.get16(size) || !in.text(size, text))
        return nullptr;
    if (form == 0)
        return std::make_shared<const SysExTemplate>(SysExTemplate::Message(
            std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size())));
    try {
        return std::make_shared<const SysExTemplate>(SysExTemplate::Parse(
            text, id == 0xFF ? std::nullopt : std::optional<int>(int(id)), "history"));
    } catch (const Error &) {
        return nullptr;
    }
}

bool readPayload(std::string_view payload, std::size_t &kept, Patch &patch)
{
    Reader in(payload);
    std::uint32_t place = 0, origin = 0, count = 0;
    if (!in.get16(place) || !in.get8(origin) || !in.get32(count) ||
        origin > std::uint32_t(PatchOrigin::Instrument))
        return false;
    kept = place;
    patch.origin = static_cast<PatchOrigin>(origin);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t kind = 0, controller = 0, value = 0, lsb = 0, nameSize = 0;
        PatchEntry e;
        if (!in.get8(kind) || kind > std::uint32_t(EntryKind::SysEx) || !in.get16(controller) ||
            !in.get16(value) || !in.get8(lsb) || !in.get16(nameSize) || !in.text(nameSize, e.name))
            return false;
        e.kind = static_cast<EntryKind>(kind);
        e.controller = static_cast<std::uint16_t>(controller);
        e.value = static_cast<std::uint16_t>(value);
        e.controllerLSB = static_cast<std::uint8_t>(lsb);
        if (e.kind == EntryKind::SysEx && !(e.sysex = readSysEx(in)))
            return false;
        patch.entries.push_back(std::move(e));
    }
    // The marks that follow, in their order; none once the payload ends.
    constexpr std::uint32_t kEnd = 0x100;
    std::uint32_t mark = kEnd;
    const auto nextMark = [&] { return in.done() ? (mark = kEnd, true) : in.get8(mark); };
    if (!nextMark())
        return false;
    // What the patch sounded like, when it was auditioned: a mark and six figures.
    if (mark == kSoundMark) {
        std::array<float, 6> figures{};
        for (float &figure : figures) {
            std::uint32_t bits = 0;
            if (!in.get32(bits))
                return false;
            figure = std::bit_cast<float>(bits);
            if (std::isnan(figure)) // the silence of a level is minus infinity, never NaN
                return false;
        }
        patch.sound = SoundSummary::FromFigures(figures);
        if (!nextMark())
            return false;
    }
    // The map's name: a mark, its length and its bytes.
    if (mark == kMapMark) {
        std::uint32_t size = 0;
        if (!in.get16(size) || size == 0 || !in.text(size, patch.map) || !nextMark())
            return false;
    }
    return mark == kEnd;
}

// Renames the file at path to its name with ".damaged-" and the local time added (and a
// number, when that name is taken: nothing set aside before is replaced); the new name, or
// nothing with errno set.
std::optional<std::string> setAside(const std::string &path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Reads a file a piece at a time: what is held never outgrows the largest record.
class Chunks
{
public:
    explicit Chunks(int fd) : fd_(fd) {}

    // The next size bytes, or nothing when the file ends first or reading fails (error()).
    std::optional<std::string_view> take(std::size_t size)
    {
        if (!fill(size))
            return std::nullopt;
        const std::string_view out = std::string_view(buffer_).substr(at_, size);
        at_ += size;
        return out;
    }
    // Whether nothing follows, taking nothing.
    bool atEnd() { return !fill(1); }
    int error() const { return error_; }

private:
    // Whether size bytes are there to take, reading more when fewer are held.
    bool fill(std::size_t size)
    {
        if (buffer_.size() - at_ >= size)
            return true;
        buffer_.erase(0, at_);
        at_ = 0;
        std::size_t got = buffer_.size();
        buffer_.resize(std::max(size, kChunk));
        while (got < buffer_.size()) {
            const ssize_t n = ::read(fd_, buffer_.data() + got, buffer_.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error_ = errno;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        buffer_.resize(got);
        return got >= size;
    }

    static constexpr std::size_t kChunk = 1 << 20;
    int fd_;
    std::string buffer_;
    std::size_t at_ = 0;
    int error_ = 0;
};

struct ReadHistory
{
    std::size_t records = 0;
    std::optional<std::string> problem; // "is damaged", "cannot be read (...)"
};

// Reads the records of the file at path into history, which keeps the newest of them, up to
// the first that is not whole.
ReadHistory readHistory(const std::string &path, PatchHistory &history)
{
    ReadHistory read;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st
    {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        read.problem = "cannot be read (" + ErrnoText(errno) + ")";
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.problem = "cannot be read (it is not a regular file)";
        return read;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        read.problem =
            "cannot be read (it is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB)";
        return read;
    }
    if (st.st_size == 0)
        return read; // made, and nothing written to it yet
    Chunks in(fd.get());
    try {
        const auto header = in.take(kHistoryHeader.size());
        if (!header || *header != kHistoryHeader) {
            read.problem = in.error() != 0 ? "cannot be read (" + ErrnoText(in.error()) + ")"
                                           : std::string("is damaged");
            return read;
        }
        while (!in.atEnd()) {
            std::optional<std::string_view> head = in.take(kRecordHead);
            std::uint32_t size = 0, crc = 0;
            if (head) {
                Reader fields(*head);
                fields.get32(size);
                fields.get32(crc);
            }
            std::optional<std::string_view> payload;
            if (head && size <= kMaxRecord)
                payload = in.take(size);
            std::size_t kept = 0;
            Patch patch;
            if (!payload || crcOf(*payload) != crc || !readPayload(*payload, kept, patch)) {
                read.problem = in.error() != 0 ? "cannot be read (" + ErrnoText(in.error()) + ")"
                                               : std::string("is damaged");
                return read;
            }
            history.AddAfter(kept, std::move(patch));
            ++read.records;
        }
        if (in.error() != 0)
            read.problem = "cannot be read (" + ErrnoText(in.error()) + ")";
    } catch (const std::bad_alloc &) {
        read.problem = "is damaged (a record larger than memory allows)";
    }
    return read;
}

} // namespace

std::string HistoryRecord(std::size_t kept, const Patch &patch)
{
    std::string payload;
    put16(payload, static_cast<std::uint32_t>(kept));
    payload += static_cast<char>(patch.origin);
    put32(payload, static_cast<std::uint32_t>(patch.entries.size()));
    for (const PatchEntry &e : patch.entries) {
        payload += static_cast<char>(e.kind);
        put16(payload, e.controller);
        put16(payload, e.value);
        payload += static_cast<char>(e.controllerLSB);
        const std::size_t size = std::min<std::size_t>(e.name.size(), 0xFFFF);
        put16(payload, static_cast<std::uint32_t>(size));
        payload.append(e.name, 0, size);
        if (e.kind == EntryKind::SysEx)
            putSysEx(payload, *e.sysex);
    }
    std::string record;
    if (const auto &sound = patch.sound) {
        payload += static_cast<char>(kSoundMark);
        for (const float figure : sound->Figures())
            put32(payload, std::bit_cast<std::uint32_t>(figure));
    }
    if (!patch.map.empty()) {
        payload += static_cast<char>(kMapMark);
        const std::size_t size = std::min<std::size_t>(patch.map.size(), 0xFFFF);
        put16(payload, static_cast<std::uint32_t>(size));
        payload.append(patch.map, 0, size);
    }
    put32(record, static_cast<std::uint32_t>(payload.size()));
    put32(record, crcOf(payload));
    return record + payload;
}

bool HistoryFile::lock()
{
    lock_.emplace(
        ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!lock_->valid())
        return true; // a folder that cannot be written: writing will tell
    struct flock whole
    {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(lock_->get(), F_SETLK, &whole) == 0 || (errno != EACCES && errno != EAGAIN);
}

std::optional<std::string> HistoryFile::Load(PatchHistory &history)
{
    records_ = 0;
    path_ = FollowLinks(path_);
    const bool own = lock();
    if (own) {
        // A rewrite stopped before its rename leaves its temporary file behind.
        const auto slash = path_.rfind('/');
        RemoveStaleTemporaries(slash == std::string::npos ? "." : path_.substr(0, slash),
                               std::chrono::hours(1));
    } else {
        usable_ = false;
    }
    const std::string shared = "The history file " + path_ +
                               " is in use by another Tessivar window; this window keeps its "
                               "patches in memory only.";
    if (::access(path_.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return own ? std::nullopt : std::optional(shared); // writing tells what is wrong
    const ReadHistory read = readHistory(path_, history);
    records_ = read.records;
    if (!own)
        return shared; // what the other window has not finished writing is not damage
    if (!read.problem)
        return std::nullopt;

    // Set aside before anything is written over it.
    const std::string why = *read.problem;
    const std::optional<std::string> aside = setAside(path_);
    if (!aside) {
        usable_ = false;
        return "The history file " + path_ + " " + why + " and could not be set aside (" +
               ErrnoText(errno) + "); this run keeps its patches in memory only.";
    }
    const std::string told =
        "The history file " + path_ + " " + why + "; it was set aside as " + *aside;
    if (history.empty())
        return told + ", and the history starts empty.";
    if (const auto problem = rewrite(history))
        return told + ". " + *problem;
    const std::size_t kept = history.size();
    return told + ", and the " +
           (kept == 1 ? std::string("patch read before the damage was kept.")
                      : std::to_string(kept) + " patches read before the damage were kept.");
}

std::optional<std::string> HistoryFile::Record(const PatchHistory &history, std::size_t kept)
{
    if (!usable_ || history.empty())
        return std::nullopt;
    if (records_ + 1 > 2 * PatchHistory::kCapacity)
        return rewrite(history);
    FileDescriptor file(
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    struct stat st
    {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0)
        return failed(ErrnoText(errno));
    std::string bytes = st.st_size == 0 ? kHistoryHeader : std::string();
    bytes += HistoryRecord(kept, history.Current());
    if (!WriteAll(file.get(), bytes.data(), bytes.size()) || ::fdatasync(file.get()) != 0) {
        const int error = errno;
        // A record written in part would read as damage: the file goes back to its length.
        if (::ftruncate(file.get(), st.st_size) == 0)
            ::fdatasync(file.get());
        return failed(ErrnoText(error));
    }
    if (!file.close())
        return failed(ErrnoText(errno));
    ++records_;
    return std::nullopt;
}

std::optional<std::string> HistoryFile::rewrite(const PatchHistory &history)
{
    std::string bytes = kHistoryHeader;
    for (std::size_t i = 0; i < history.size(); ++i)
        bytes += HistoryRecord(i, history.At(i));
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    if (const auto problem = ReplaceFile(path_, {data, bytes.size()}))
        return failed(*problem);
    records_ = history.size();
    return std::nullopt;
}

std::optional<std::string> HistoryFile::failed(const std::string &problem)
{
    usable_ = false;
    return "Cannot write the history file " + path_ + ": " + problem +
           "; this run's patches from here on are kept in memory only.";
}

} // namespace tessivar
