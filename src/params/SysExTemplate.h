#pragma once

#include <cstdint>
#include <optional>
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

    // The largest value its value place holds.
    int MaxValue() const { return maxValue_; }
    // The message for value (0..MaxValue()) on channel (0..15).
    std::vector<std::uint8_t> Bytes(int value, std::uint8_t channel) const;
    // The template as it was written, blanks made single.
    const std::string &Text() const { return text_; }
    // Bytes the message has.
    std::size_t Size() const { return places_.size(); }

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
    };

    std::vector<Byte> places_;
    int maxValue_ = 0;
    std::string text_;
};

} // namespace tessivar
