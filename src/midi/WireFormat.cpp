#include "WireFormat.h"

#include <algorithm>

namespace tessivar {

namespace {

// The length of the message a status byte starts, or 0 when it starts none we send.
std::size_t lengthFor(std::uint8_t status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xF0)
        return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::size_t ShortMessageDecoder::decode(std::uint32_t word, std::array<std::uint8_t, 3> &out)
{
    const auto low = static_cast<std::uint8_t>(word & 0xFF);
    std::uint8_t status = low;
    std::uint32_t data = word >> 8;
    if (low < 0x80) { // running status: the word holds the two data bytes only
        status = runningStatus_;
        data = word;
    }
    const std::size_t length = lengthFor(status);
    if (length == 0)
        return 0;
    if (status < 0xF0)
        runningStatus_ = status;
    else if (status < 0xF8)
        runningStatus_ = 0; // system common messages end a running status
    out[0] = status;
    out[1] = static_cast<std::uint8_t>(data & 0x7F);
    out[2] = static_cast<std::uint8_t>((data >> 8) & 0x7F);
    return length;
}

MMResult CapsFromNames(const std::vector<std::string> &names, unsigned device, MidiOutCaps &caps)
{
    if (device >= names.size())
        return kBadDeviceId;
    caps.productName = names[device];
    caps.support = 0;
    return kMidiOk;
}

MMResult ResultTexts::code(const std::string &text)
{
    auto it = std::find(texts_.begin(), texts_.end(), text);
    if (it == texts_.end())
        it = texts_.insert(texts_.end(), text);
    // Past the fixed codes, so a code of ours never reads as a standard one.
    return static_cast<MMResult>(0x1000 + (it - texts_.begin()));
}

bool ResultTexts::text(MMResult code, std::string &out) const
{
    if (code < 0x1000 || code - 0x1000 >= texts_.size())
        return false;
    out = texts_[code - 0x1000];
    return true;
}

} // namespace tessivar
