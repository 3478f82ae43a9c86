#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// How a value is written in bytes, as a template's value place or a dump's place says.
enum class Packing : std::uint8_t {
    Byte,           // vv: 0..127
    HighLow7,       // vh vl: 0..16383
    LowHigh7,       // vl vh
    HighLowNibbles, // nh nl: 0..255
    LowHighNibbles, // nl nh
    FourNibbles,    // n3 n2 n1 n0: 0..65535
};

// The packing text names ("vh vl", blanks and letter case aside), or nothing.
std::optional<Packing> PackingNamed(std::string_view text);
// Its name as a file writes it: "vv", "vh vl"...
const char *PackingName(Packing packing);
// How many bytes it takes, and the largest value it holds.
std::size_t PackedSize(Packing packing);
int PackedMax(Packing packing);
// The value packed at offset of message, or nothing when the message ends before or a byte
// is larger than the packing allows.
std::optional<int> Unpack(std::span<const std::uint8_t> message, std::size_t offset,
                          Packing packing);
// Writes value at offset, which must leave room.
void Pack(std::span<std::uint8_t> message, std::size_t offset, Packing packing, int value);
// The 7-bit checksum of bytes, (128 - sum mod 128) mod 128, as address-and-data messages use.
inline std::uint8_t Checksum7(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (const std::uint8_t b : bytes)
        sum += b;
    return std::uint8_t((128 - sum % 128) % 128);
}

// A System Exclusive message with places in it, as a parameter file writes it: hex bytes
// separated by blanks from F0 to F7, where letters stand for what each message fills in:
//   vv            the value in one byte (0..127)
//   vh vl, vl vh  the value in two 7-bit bytes, high or low first (0..16383)
//   nh nl, nl nh  the value in two 4-bit nibbles (0..255)
//   n3 n2 n1 n0   the value in four nibbles, highest first (0..65535)
//   0n, 1n, ...   the channel (0..15) in the low nibble of a byte whose high digit is given
//   dd            the device ID
//   [ ... ] cs    the 7-bit checksum of the bytes between the brackets, (128 - sum) mod 128
// e.g. "F0 41 dd 3D 12 [03 00 10 vv] cs F7".
class SysExTemplate
{
public:
    // Reads text. deviceId fills dd; Error when text is not a well-formed message with one
    // value place, when it has dd and no device ID is given, or when a checksum has no span.
    // The message names where the template stands ("parameter "Cutoff"").
    static SysExTemplate Parse(std::string_view text, std::optional<int> deviceId,
                               const std::string &where);
    // A message sent as it stands but for its device ID, channel and checksums: a dump
    // request. Error as Parse, and for a value place.
    static SysExTemplate ParseRequest(std::string_view text, std::optional<int> deviceId,
                                      const std::string &where);
    // The bytes a message starts with, from F0 on, with the device ID and channel places: the
    // start of the instrument's answer to a dump request. No F7, no value, no checksum.
    static SysExTemplate ParseStart(std::string_view text, std::optional<int> deviceId,
                                    const std::string &where);
    // A message with no places: bytes as they stand (a patch file's message that no
    // parameter of the map makes). Its value is always 0; its text is its bytes in hex.
    static SysExTemplate Message(std::span<const std::uint8_t> bytes);
    // Whether it has a place for a value (every template Parse reads has one).
    bool HasValue() const { return hasValue_; }
    // How its value place is written; Byte when it has none.
    Packing ValuePacking() const { return packing_; }

    // How message starts, for a template ParseStart read.
    enum class Start { Matches, OtherDevice, Other };
    // Whether message starts with this template's bytes, its channel places on channel; one
    // that does but for the device ID is OtherDevice.
    Start StartOf(std::span<const std::uint8_t> message, std::uint8_t channel) const;

    // The largest value its value place holds.
    int MaxValue() const { return maxValue_; }
    // The message for value (0..MaxValue()) on channel (0..15).
    std::vector<std::uint8_t> Bytes(int value, std::uint8_t channel) const;
    // The value a message of this template holds, when message is one for channel: its bytes
    // as fixed, its channel places on channel, its value's bytes in their range and its
    // checksum right. Nothing for any other message.
    std::optional<int> ValueIn(std::span<const std::uint8_t> message, std::uint8_t channel) const;
    // The template as it was written, blanks made single.
    const std::string &Text() const { return text_; }
    // The device ID its dd places hold, -1 when it has none.
    int DeviceId() const { return deviceId_; }
    // Bytes the message has.
    std::size_t Size() const { return places_.size(); }

    // Two templates are equal when they make the same messages.
    bool operator==(const SysExTemplate &other) const { return places_ == other.places_; }

private:
    enum class Place : std::uint8_t {
        Fixed,
        Device,   // fixed: the device ID
        Channel,  // fixed's high nibble, the channel's low
        Value7,   // vv
        High7,    // the value's bits 7..13
        Low7,     // bits 0..6
        Nibble,   // the value's 4 bits at shift
        Checksum, // of the bytes from spanStart
    };
    struct Byte
    {
        Place place = Place::Fixed;
        std::uint8_t fixed = 0;
        std::uint8_t shift = 0;      // Nibble
        std::uint16_t spanStart = 0; // Checksum
        bool operator==(const Byte &) const = default;
    };

    std::vector<Byte> places_;
    int maxValue_ = 0;
    int deviceId_ = -1;
    bool hasValue_ = false;
    Packing packing_ = Packing::Byte;

    enum class Form { Parameter, Request, Start };
    static SysExTemplate parse(std::string_view text, std::optional<int> deviceId,
                               const std::string &section, Form form);
    std::string text_;
};

// Whether two shared templates make the same messages (both none counts as the same).
inline bool SameMessage(const std::shared_ptr<const SysExTemplate> &a,
                        const std::shared_ptr<const SysExTemplate> &b)
{
    return a == b || (a && b && *a == *b);
}

} // namespace tessivar
