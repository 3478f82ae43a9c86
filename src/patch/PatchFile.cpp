/*
 * Turns a patch into the bytes of a one-track Standard MIDI File and reads such files back.
 * Writing builds the track first, since its length has to stand in the chunk header before it.
 * Reading checks the file header, walks the chunks, and gives each track to readTrack through a
 * bounds-checked TrackReader; the messages of all tracks gather in one list, which is sorted by
 * time before it becomes the patch. Anything malformed raises Error from where it is found, and
 * the path-based functions at the end put the file's name in front of the text.
 */
#include "PatchFile.h"

#include "core/Error.h"
#include "core/Files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tessivar {

namespace {

// Every event is written with a delta time of 0, so this division goes into the header but changes
// nothing about when the messages play.
constexpr std::uint16_t kTicksPerQuarter = 96;
// A patch file holds a few hundred messages; anything far larger is the wrong file.
constexpr std::size_t kMaxFileSize = 4u << 20;

std::string hex(unsigned byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
    return text;
}

// High byte first, as Standard MIDI Files store numbers. Bits above the low 16 are dropped.
void put16(std::vector<std::uint8_t> &out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A variable-length quantity: seven bits a byte, most significant first, the high bit set
// on every byte but the last.
void putVarLen(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    // Five bytes hold any 32-bit value at seven bits each. The groups come out lowest first and
    // are then written backwards: 200 gives 0x48 and 0x01, written as 0x81 0x48.
    std::uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    // n is already lowered when the body runs, so it is 0 just for the last byte written, the one
    // that must not carry the high bit.
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// A message of the file with where it plays, for putting the tracks of a format 1 file in
// playing order.
struct Timed
{
    // Ticks from the start of the track, not from the event before. 64 bits leave room for the sum
    // of many delta times of up to 28 bits each.
    std::uint64_t tick;
    PatchEntry entry;
};

// Reads the bytes of one chunk; every read past its end raises.
class TrackReader
{
public:
    // Keeps a view of the bytes, not a copy, so the file's buffer must outlive the reader. track
    // is the number error texts show, counted from 1.
    TrackReader(std::span<const std::uint8_t> bytes, int track) : bytes_(bytes), track_(track) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }

    std::uint8_t byte()
    {
        if (atEnd())
            fail("ends inside an event");
        return bytes_[pos_++];
    }

    // Shifts in seven bits for each byte and stops at the first one without the high bit: 0x81
    // 0x48 gives (1 << 7) | 0x48 = 200. Four bytes are the most the format allows, so the result
    // never exceeds 0x0FFFFFFF.
    std::uint32_t varLen()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return v;
        }
        fail("has a variable-length number longer than 4 bytes");
    }

    void skip(std::uint32_t length) { take(length); }

    // The next length bytes.
    std::string_view take(std::uint32_t length)
    {
        // pos_ never passes the size, so the subtraction cannot wrap, while adding length to pos_
        // would need a check of its own.
        if (length > bytes_.size() - pos_)
            fail("has an event running past the end of the track");
        // The view points into the file's bytes. It holds chars, so a byte must be cast back to
        // unsigned before it is compared with values above 0x7F.
        const auto *at = reinterpret_cast<const char *>(bytes_.data() + pos_);
        pos_ += length;
        return {at, length};
    }

    // A data byte has its high bit clear. A set one means a status byte came too early, and the
    // message would be misread from there on.
    std::uint8_t data()
    {
        const std::uint8_t b = byte();
        if (b >= 0x80)
            fail("has the byte " + hex(b) + " where a data byte belongs");
        return b;
    }

    // pos_ counts the bytes already taken, so after a bad byte has been read it is that byte's
    // place counted from 1.
    [[noreturn]] void fail(const std::string &what) const
    {
        throw Error("track " + std::to_string(track_) + " " + what + " (byte " +
                    std::to_string(pos_) + " of the track)");
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    int track_;
};

// A text event that says what the patch sounded like, ahead of its messages.
constexpr std::string_view kSoundText = "Tessivar sound 1:";

// to_chars without a precision writes the shortest text that reads back as the same float, and it
// ignores the locale, so the decimal sign is a point everywhere.
std::string soundText(const SoundSummary &sound)
{
    std::string text(kSoundText);
    for (const float figure : sound.Figures()) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, figure).ptr;
        text += ' ';
        text.append(number, end);
    }
    return text;
}

// The figures of a sound text; nothing for any other text.
std::optional<SoundSummary> soundOf(std::string_view text)
{
    // The text has to match in full: the prefix, six numbers with one space before each, and
    // nothing after them. Anything else is taken for an ordinary text event, not an error.
    if (!text.starts_with(kSoundText))
        return std::nullopt;
    text.remove_prefix(kSoundText.size());
    std::array<float, 6> figures{};
    for (float &figure : figures) {
        if (text.empty() || text.front() != ' ')
            return std::nullopt;
        // from_chars does not skip leading spaces, so the separator has to go first.
        text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), figure);
        if (error != std::errc())
            return std::nullopt;
        text.remove_prefix(std::size_t(end - text.data()));
    }
    if (!text.empty())
        return std::nullopt;
    return SoundSummary::FromFigures(figures);
}

// Appends the messages of one track to out, each with its absolute tick. Events that are not kept
// are still read to their end, because the next delta time starts right after them.
void readTrack(TrackReader &in, std::vector<Timed> &out, std::optional<SoundSummary> &sound)
{
    std::uint64_t tick = 0;
    // The last channel status, for events that leave theirs out. 0 means none yet, which no real
    // status can be, as they start at 0x80.
    std::uint8_t running = 0;
    while (!in.atEnd()) {
        tick += in.varLen();
        std::uint8_t status = in.byte();
        std::uint8_t first = 0;
        if (status < 0x80) { // running status: this is already the first data byte
            if (running == 0)
                in.fail("has a data byte with no status before it");
            first = status;
            status = running;
        } else if (status == 0xFF) {
            const std::uint8_t type = in.data();
            const std::uint32_t length = in.varLen();
            const std::string_view text = in.take(length);
            if (type == 0x2F) // end of track: whatever follows is not part of it
                return;
            // sound is shared by all tracks of the file, and the first text that parses wins; one
            // that does not parse leaves it empty for a later one.
            if (type == 0x01 && !sound)
                sound = soundOf(text);
            continue;
        } else if (status == 0xF0) {
            // A System Exclusive event: its length, then its bytes after F0, F7 last. One
            // that does not end there goes on in F7 events (a message sent in parts), which
            // a patch never needs: it is skipped.
            const std::string_view rest = in.take(in.varLen());
            if (rest.empty() || static_cast<std::uint8_t>(rest.back()) != 0xF7)
                continue;
            // The file's length does not count F0, so it is put back here to make the message
            // complete.
            std::vector<std::uint8_t> message{0xF0};
            message.insert(message.end(), rest.begin(), rest.end());
            // Checks what lies between F0 and the closing F7. The message has at least those two
            // bytes, so the range is valid even when nothing is between them.
            if (std::any_of(message.begin() + 1, message.end() - 1,
                            [](std::uint8_t b) { return b > 0x7F; }))
                in.fail("has a System Exclusive event with a status byte inside it");
            PatchEntry entry{{}, EntryKind::SysEx};
            entry.sysex = std::make_shared<const SysExTemplate>(SysExTemplate::Message(message));
            out.push_back({tick, std::move(entry)});
            continue;
        } else if (status == 0xF7) {
            in.skip(in.varLen());
            continue;
        } else if (status > 0xF0) {
            // F0, F7 and FF were handled above, so this is F1 to F6 or F8 to FE.
            in.fail("has the status " + hex(status) + ", which a file cannot hold");
        } else {
            running = status;
            first = in.data();
        }
        // The low four bits are the channel, which is dropped. Program Change and 0xD0 (channel
        // pressure) have one data byte and the other kinds two; a wrong count here would shift
        // everything read after it.
        const std::uint8_t kind = status & 0xF0;
        const bool oneDataByte = kind == kProgramChange || kind == 0xD0;
        const std::uint8_t second = oneDataByte ? 0 : in.data();
        // For a Program Change the program number goes where a Control Change has its value: C5 07
        // becomes an entry with 0 and 7. Notes and other kinds fall through with their bytes
        // consumed.
        if (kind == kControlChange)
            out.push_back({tick, {{}, EntryKind::ControlChange, first, second}});
        else if (kind == kProgramChange)
            out.push_back({tick, {{}, EntryKind::ProgramChange, 0, first}});
    }
}

// The caller must have checked that four bytes stand at at; nothing is checked here. Each byte is
// widened before the shift, so a first byte of 0x80 or more does not reach a sign bit.
std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

} // namespace

std::vector<std::uint8_t> PatchFileBytes(const Patch &patch, std::uint8_t channel,
                                         const std::string &trackName)
{
    std::vector<std::uint8_t> track;
    // Delta time 0, then FF 03, the track-name meta event. Its length and text follow.
    track.insert(track.end(), {0x00, 0xFF, 0x03});
    putVarLen(track, static_cast<std::uint32_t>(trackName.size()));
    track.insert(track.end(), trackName.begin(), trackName.end());
    if (patch.sound) {
        const std::string text = soundText(*patch.sound);
        track.insert(track.end(), {0x00, 0xFF, 0x01});
        putVarLen(track, static_cast<std::uint32_t>(text.size()));
        track.insert(track.end(), text.begin(), text.end());
    }
    for (const auto &group : WireGroups(patch, channel))
        for (const WireMessage &message : group) {
            if (message.IsSysEx()) { // F0, the length of what follows it, the rest
                track.insert(track.end(), {0x00, 0xF0});
                // The leading F0 serves as the event's status and is not counted: F0 01 02 F7 is
                // written as 00 F0 03 01 02 F7.
                putVarLen(track, static_cast<std::uint32_t>(message.sysex.size() - 1));
                track.insert(track.end(), message.sysex.begin() + 1, message.sysex.end());
                continue;
            }
            // The word holds the status in its lowest byte and the data bytes above it: 0x6407B0
            // is B0 07 64.
            const std::uint32_t word = message.word;
            const auto status = static_cast<std::uint8_t>(word);
            track.insert(track.end(), {0x00, status, static_cast<std::uint8_t>(word >> 8)});
            if ((status & 0xF0) != kProgramChange) // the one message here with one data byte
                track.push_back(static_cast<std::uint8_t>(word >> 16));
        }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    // The header's length: three 16-bit fields, six bytes.
    put32(file, 6);
    put16(file, 0); // format 0
    put16(file, 1); // one track
    put16(file, kTicksPerQuarter);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

Patch ReadPatchFile(std::span<const std::uint8_t> bytes)
{
    // Eight bytes cover the chunk name and the length read next.
    if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd"))
        throw Error("it is not a Standard MIDI File: it does not start with MThd");
    const std::uint32_t headerLength = read32(bytes, 4);
    if (headerLength < 6)
        throw Error("its header is " + std::to_string(headerLength) +
                    " bytes long, 6 at least are needed");
    // With at least 6 header bytes known to be present, the fields at 8 and 10 can be read. The
    // division at 12 is left unread, since only the order of the ticks matters here, not their
    // duration.
    if (headerLength > bytes.size() - 8)
        throw Error("its header runs past the end of the file");
    const std::uint16_t format = read16(bytes, 8);
    const std::uint16_t tracks = read16(bytes, 10);
    if (format > 1)
        throw Error("it is a format " + std::to_string(format) +
                    " file; only formats 0 and 1 can be read");
    if (tracks == 0)
        throw Error("it holds no tracks");
    if (format == 0 && tracks != 1)
        throw Error("it is a format 0 file with " + std::to_string(tracks) +
                    " tracks instead of one");

    std::vector<Timed> messages;
    std::optional<SoundSummary> sound;
    // Starts from the stated length, so a header longer than 6 bytes is stepped over.
    std::size_t pos = 8 + std::size_t(headerLength);
    int read = 0;
    while (read < tracks) {
        // pos stays within the file, as each length is checked before it is added, so this
        // difference cannot wrap.
        if (bytes.size() - pos < 8)
            throw Error("it ends before track " + std::to_string(read + 1) + " of " +
                        std::to_string(tracks));
        const std::uint32_t length = read32(bytes, pos + 4);
        const bool isTrack = std::equal(bytes.begin() + std::ptrdiff_t(pos),
                                        bytes.begin() + std::ptrdiff_t(pos) + 4, "MTrk");
        pos += 8;
        if (length > bytes.size() - pos)
            throw Error("the length of " +
                        (isTrack ? "track " + std::to_string(read + 1) : std::string("a chunk")) +
                        " runs past the end of the file");
        if (isTrack) { // other chunks are skipped, as the format asks of readers
            // The increment both numbers the track from 1 for its error texts and counts it toward
            // the loop's end. A skipped chunk leaves read alone, and bytes after the last
            // announced track are not looked at.
            TrackReader in(bytes.subspan(pos, length), ++read);
            readTrack(in, messages, sound);
        }
        pos += length;
    }
    // Tracks were read one after the other: a stable sort by time keeps track order and the
    // order within each track for messages at the same time.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Timed &a, const Timed &b) { return a.tick < b.tick; });
    if (messages.empty())
        throw Error("it holds no Control Change, Program Change or System Exclusive message");
    Patch patch;
    patch.origin = PatchOrigin::PatchFile;
    patch.sound = sound;
    patch.entries.reserve(messages.size());
    for (Timed &m : messages)
        patch.entries.push_back(std::move(m.entry));
    return patch;
}

void SavePatchFile(const std::string &path, const Patch &patch, std::uint8_t channel,
                   const std::string &trackName)
{
    // ReplaceFile gives back a problem text or nothing; it is turned into an Error here.
    if (const auto problem = ReplaceFile(path, PatchFileBytes(patch, channel, trackName)))
        throw Error("Cannot save patch file " + path + ": " + *problem);
}

Patch LoadPatchFile(const std::string &path)
{
    std::vector<std::uint8_t> bytes;
    if (const auto problem = ReadRegularFile(path, bytes, kMaxFileSize))
        throw Error(
            (problem->whileReading ? "Cannot read patch file " : "Cannot open patch file ") + path +
            ": " + problem->reason);
    try {
        // The texts raised inside have no file name and go on from the one added below, as in
        // "Cannot read patch file a.mid: it holds no tracks".
        return ReadPatchFile(bytes);
    } catch (const Error &e) {
        throw Error("Cannot read patch file " + path + ": " + e.message());
    }
}

} // namespace tessivar
