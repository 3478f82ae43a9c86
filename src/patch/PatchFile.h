#pragma once

#include "Patch.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

// A patch as a Standard MIDI File: format 0, one track, 96 ticks a quarter note. The track
// holds a track-name meta event with trackName, for a patch that was auditioned a text event
// with its figures ("Tessivar sound 1:" and six numbers), every message of every entry at
// time 0 in order on channel, and the end-of-track event.
std::vector<std::uint8_t> PatchFileBytes(const Patch &patch, std::uint8_t channel,
                                         const std::string &trackName);

// The Control Change, Program Change and System Exclusive messages of a Standard MIDI File
// (format 0 or 1, any division, running status), in the order they play: by time, and within
// one time by track and place in the track; a System Exclusive message as it stands (see
// NameEntries for the parameter it is). Notes and the other channel messages are skipped, as
// are meta events, save the text of a patch's figures, and System Exclusive messages sent in
// parts; the channel is not kept. Raises Error saying what is
// wrong with a broken file, or when it holds no such message.
Patch ReadPatchFile(std::span<const std::uint8_t> bytes);

// The same from and to a file; errors name the file. Saving replaces the file whole or
// leaves what stood there as it was.
void SavePatchFile(const std::string &path, const Patch &patch, std::uint8_t channel,
                   const std::string &trackName);
Patch LoadPatchFile(const std::string &path);

} // namespace tessivar
