#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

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
    // A message with no places: bytes as they stand (a patch file's message that no
    // parameter of the map makes). Its value is always 0; its text is its bytes in hex.
    static SysExTemplate Message(std::span<const std::uint8_t> bytes);
    // Whether it has a place for a value (every template Parse reads has one).
    bool HasValue() const { return hasValue_; }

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
    std::string text_;
};

} // namespace tessivar
