/*
 * Keeps a ring of the messages last sent and tells which of them a later one has made pointless to
 * repeat. sent() files each accepted message behind the others, and replacedAfter() scans from an
 * entry towards the newest for one that overrides it. Position in the ring, not the cycle number,
 * decides what counts as later.
 */
#include "RecentMessages.h"

#include "MidiBytes.h"

#include <algorithm>

namespace tessivar {

namespace {

std::uint8_t kind(std::uint8_t status)
{
    return status & 0xF0;
}

} // namespace

void RecentMessages::sent(std::span<const std::uint8_t> bytes, std::uint64_t cycle)
{
    const bool sysex = bytes.size() >= 2 && bytes.size() <= kLongestSysEx && bytes[0] == 0xF0 &&
                       bytes.back() == 0xF7;
    if (!sysex && (bytes.empty() || bytes.size() > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0))
        return;
    Entry e;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        e.bytes[i] = bytes[i];
    e.size = static_cast<std::uint8_t>(bytes.size());
    const std::uint8_t k = kind(bytes[0]);
    // A Note On is kept though never repeated, because replacedAfter() must see that it overrides
    // an earlier Note Off.
    e.repeatable =
        sysex || k == kControlChange || k == kProgramChange || k == kNoteOff || k == kPitchWheel;
    e.cycle = cycle;
    if (size_ == kCapacity) {
        // Without this anyMarked() would stay true for an entry that no longer exists.
        marked_ -= entries_[first_].marked; // the oldest goes, marked or not
        entries_[first_] = e;
        first_ = (first_ + 1) % kCapacity;
    } else {
        entries_[(first_ + size_) % kCapacity] = e;
        ++size_;
    }
}

bool RecentMessages::replacedAfter(std::size_t i) const
{
    const Entry &old = at(i);
    if (isSysEx(old)) { // what it sets is the instrument's to know: only itself again replaces it
        for (std::size_t j = i + 1; j < size_; ++j)
            if (at(j).size == old.size &&
                std::equal(old.bytes.begin(), old.bytes.begin() + old.size, at(j).bytes.begin()))
                return true;
        return false;
    }
    const std::uint8_t channel = old.bytes[0] & 0x0F;
    const std::uint8_t k = kind(old.bytes[0]);
    for (std::size_t j = i + 1; j < size_; ++j) {
        const Entry &later = at(j);
        // A System Exclusive status, F0, has low nibble 0 and would otherwise pass for channel 0.
        if (isSysEx(later) || (later.bytes[0] & 0x0F) != channel)
            continue;
        const std::uint8_t lk = kind(later.bytes[0]);
        switch (k) {
        case kControlChange:
            if (lk == kControlChange && later.bytes[1] == old.bytes[1])
                return true;
            // After B0 7B 00 and then 90 3C 40, repeating the first would silence the note just
            // started.
            if (lk == kNoteOn && (old.bytes[1] == kAllNotesOff || old.bytes[1] == kAllSoundOff))
                return true;
            break;
        case kNoteOff:
            if ((lk == kNoteOff || lk == kNoteOn) && later.bytes[1] == old.bytes[1])
                return true;
            break;
        default: // program change and pitch wheel: one value per channel
            if (lk == k)
                return true;
        }
    }
    return false;
}

} // namespace tessivar
