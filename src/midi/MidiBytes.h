#pragma once

#include <cstdint>

namespace tessivar {

// Channel message kinds: the high nibble of the status byte.
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kPitchWheel = 0xE0;

// Controllers with a fixed meaning.
inline constexpr std::uint8_t kAllSoundOff = 120;
inline constexpr std::uint8_t kAllNotesOff = 123;
// The Note Off velocity of an instrument that has no release velocity.
inline constexpr std::uint8_t kReleaseVelocity = 64;

} // namespace tessivar
