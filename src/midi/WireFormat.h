#pragma once

#include "MidiService.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

// Turns short-message words into complete MIDI messages, as receivers on JACK and ALSA
// need them: two bytes for program change and channel pressure, three for the other
// channel messages, and the status byte put back in front of a running-status word.
class ShortMessageDecoder
{
public:
    // Writes the message to out and returns its length, or 0 for a word that is no
    // complete message (a running-status word with no status before it, an undefined
    // status, or a system-exclusive byte).
    std::size_t decode(std::uint32_t word, std::array<std::uint8_t, 3> &out);

private:
    std::uint8_t runningStatus_ = 0;
};

// The texts of a backend's result codes: one code per distinct text, handed out as
// failures occur, so a library's own error text reaches the user unchanged.
class ResultTexts
{
public:
    MMResult code(const std::string &text);
    bool text(MMResult code, std::string &out) const;

private:
    std::vector<std::string> texts_;
};

// The capabilities of a backend's device, from the names listed when it was created: no
// volume control.
MMResult CapsFromNames(const std::vector<std::string> &names, unsigned device, MidiOutCaps &caps);

inline constexpr const char *kIncompleteMessage = "Not a complete MIDI message";

// Decodes word and hands the message to send; the running status moves on only with a
// message that send reports as gone out.
template <class Send>
MMResult SendShortMessage(ShortMessageDecoder &decoder, ResultTexts &texts, std::uint32_t word,
                          Send &&send)
{
    ShortMessageDecoder next = decoder;
    std::array<std::uint8_t, 3> bytes{};
    const std::size_t size = next.decode(word, bytes);
    if (size == 0)
        return texts.code(kIncompleteMessage);
    const MMResult result = send(std::span<const std::uint8_t>(bytes.data(), size));
    if (result == kMidiOk)
        decoder = next;
    return result;
}

} // namespace tessivar
