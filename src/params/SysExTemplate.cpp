/*
 * Turns the written form of a SysEx message into a list of byte places, then uses that list both
 * to write messages and to read them back. parse fills places_, packing_ and maxValue_ and raises
 * Error on text that breaks the rules of its form. Bytes, ValueIn and StartOf then walk places_ in
 * order, one place to one message byte, so a place's index is also its byte's offset; checksum
 * spans rely on that. Pack and Unpack do the same bit work without a template, at a given offset
 * in a message.
 */
#include "SysExTemplate.h"

#include "core/Error.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tessivar {

namespace {

// Knows lower case only: 'A' gives -1, so parse passes each token through lower first.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string lower(std::string s)
{
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 0x7F may be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// where: the section and the key the template stands under.
[[noreturn]] void refuse(const std::string &where, const std::string &what)
{
    throw Error("Error: " + where + " " + what + ".");
}

} // namespace

// Spacing and letter case are dropped before the lookup, so "VH VL" and "vhvl" both give HighLow7,
// and what PackingName returns can be read back here. Text that matches no name gives nothing.
std::optional<Packing> PackingNamed(std::string_view text)
{
    std::string squeezed;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            squeezed += char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char *, Packing> names[] = {
        {"vv", Packing::Byte},
        {"vhvl", Packing::HighLow7},
        {"vlvh", Packing::LowHigh7},
        {"nhnl", Packing::HighLowNibbles},
        {"nlnh", Packing::LowHighNibbles},
        {"n3n2n1n0", Packing::FourNibbles},
    };
    for (const auto &[name, packing] : names)
        if (squeezed == name)
            return packing;
    return std::nullopt;
}

const char *PackingName(Packing packing)
{
    switch (packing) {
    case Packing::Byte:
        return "vv";
    case Packing::HighLow7:
        return "vh vl";
    case Packing::LowHigh7:
        return "vl vh";
    case Packing::HighLowNibbles:
        return "nh nl";
    case Packing::LowHighNibbles:
        return "nl nh";
    case Packing::FourNibbles:
        return "n3 n2 n1 n0";
    }
    return "vv";
}

// Must agree with the number of entries packedBytes returns: Unpack checks the room by this size
// but steps through those entries.
std::size_t PackedSize(Packing packing)
{
    return packing == Packing::Byte ? 1 : packing == Packing::FourNibbles ? 4 : 2;
}

// The largest number the packing's bits can hold: 7 bits for one byte, 14 for a 7-bit pair, 8 for
// two nibbles, 16 for four.
int PackedMax(Packing packing)
{
    switch (packing) {
    case Packing::Byte:
        return 127;
    case Packing::HighLow7:
    case Packing::LowHigh7:
        return 16383;
    case Packing::HighLowNibbles:
    case Packing::LowHighNibbles:
        return 255;
    case Packing::FourNibbles:
        return 65535;
    }
    return 127;
}

namespace {

// Each byte of a packing: how far its bits are shifted, and how many it holds.
struct PackedByte
{
    unsigned shift;
    std::uint8_t mask;
};

// Entries stand in message order, the first byte sent first. For 300, HighLow7 gives 300 >> 7 = 2
// and then 300 & 0x7F = 44, so 02 2C; LowHigh7 gives 2C 02.
std::vector<PackedByte> packedBytes(Packing packing)
{
    switch (packing) {
    case Packing::Byte:
        return {{0, 0x7F}};
    case Packing::HighLow7:
        return {{7, 0x7F}, {0, 0x7F}};
    case Packing::LowHigh7:
        return {{0, 0x7F}, {7, 0x7F}};
    case Packing::HighLowNibbles:
        return {{4, 0x0F}, {0, 0x0F}};
    case Packing::LowHighNibbles:
        return {{0, 0x0F}, {4, 0x0F}};
    case Packing::FourNibbles:
        return {{12, 0x0F}, {8, 0x0F}, {4, 0x0F}, {0, 0x0F}};
    }
    return {};
}

} // namespace

std::optional<int> Unpack(std::span<const std::uint8_t> message, std::size_t offset,
                          Packing packing)
{
    // The offset is compared first because the subtraction is unsigned: an offset past the end
    // would wrap to a huge remainder and pass the size test.
    if (offset > message.size() || message.size() - offset < PackedSize(packing))
        return std::nullopt;
    unsigned value = 0;
    for (const PackedByte &b : packedBytes(packing)) {
        const std::uint8_t got = message[offset++];
        // A byte with bits outside its mask cannot come from this packing, such as 12 where a
        // nibble is due, so the whole read fails instead of dropping bits.
        if (got > b.mask)
            return std::nullopt;
        value |= unsigned(got) << b.shift;
    }
    return int(value);
}

// The caller must see to it that PackedSize(packing) bytes stand from offset on, as the length is
// not tested here.
void Pack(std::span<std::uint8_t> message, std::size_t offset, Packing packing, int value)
{
    // Clamping comes before masking so that a value too large becomes the maximum: 200 as Byte is
    // written as 127, where the mask alone would leave 72.
    const auto v = unsigned(std::clamp(value, 0, PackedMax(packing)));
    for (const PackedByte &b : packedBytes(packing))
        message[offset++] = std::uint8_t((v >> b.shift) & b.mask);
}

SysExTemplate SysExTemplate::Parse(std::string_view text, std::optional<int> deviceId,
                                   const std::string &where)
{
    return parse(text, deviceId, where, Form::Parameter);
}

// A request is a whole message from F0 to F7 that may hold a checksum but no value.
SysExTemplate SysExTemplate::ParseRequest(std::string_view text, std::optional<int> deviceId,
                                          const std::string &where)
{
    return parse(text, deviceId, where, Form::Request);
}

// A start begins with F0 and has no F7, value or checksum, since more bytes follow it in the
// answer.
SysExTemplate SysExTemplate::ParseStart(std::string_view text, std::optional<int> deviceId,
                                        const std::string &where)
{
    return parse(text, deviceId, where, Form::Start);
}

// Compares only the first places_.size() bytes, so the message may run on. For F0 7D dd with
// device 5, F0 7D 06 gives OtherDevice, while F0 7E 05 gives Other.
SysExTemplate::Start SysExTemplate::StartOf(std::span<const std::uint8_t> message,
                                            std::uint8_t channel) const
{
    if (message.size() < places_.size())
        return Start::Other;
    bool otherDevice = false;
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const Byte &b = places_[i];
        const std::uint8_t want =
            b.place == Place::Channel ? std::uint8_t(b.fixed | (channel & 0x0F)) : b.fixed;
        if (message[i] == want)
            continue;
        if (b.place != Place::Device)
            return Start::Other;
        // Only noted, not returned, because a mismatch at a later place still makes the message
        // Other.
        otherDevice = true;
    }
    return otherDevice ? Start::OtherDevice : Start::Matches;
}

SysExTemplate SysExTemplate::parse(std::string_view text, std::optional<int> deviceId,
                                   const std::string &section, Form form)
{
    // Error texts name the section and then the key, so a fault in section "Filter: Cutoff" reads
    // "Error: Filter: Cutoff SysEx has ...".
    const std::string where = section + (form == Form::Parameter ? " SysEx"
                                         : form == Form::Request ? " Request"
                                                                 : " Reply");
    SysExTemplate t;
    {
        // text_ keeps the letter case and brackets as written; only the whitespace is evened out
        // to single spaces.
        std::istringstream in{std::string(text)};
        for (std::string token; in >> token;)
            t.text_ += (t.text_.empty() ? "" : " ") + token;
    }
    // Brackets stand apart from the bytes they hold: "[03" is "[" and "03".
    std::string spaced;
    for (const char c : text)
        spaced += c == '[' || c == ']' ? std::string(" ") + c + " " : std::string(1, c);
    std::vector<std::string> tokens;
    {
        std::istringstream in{spaced};
        for (std::string token; in >> token;)
            tokens.push_back(token);
    }

    int open = -1; // where the span in brackets under way starts
    // True from "]" until the cs that has to be the very next token.
    bool checksumDue = false;
    int valuePlaces = 0;
    const auto next = [&](std::size_t i) {
        return i + 1 < tokens.size() ? lower(tokens[i + 1]) : "";
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string token = lower(tokens[i]);
        if (checksumDue && token != "cs")
            refuse(where, "has a span in brackets that cs does not follow");
        // n2, n1 and n0 are not listed because they count only behind n3; alone they end in the
        // refusal of unknown tokens.
        const bool valuePlace = token == "vv" || token == "vh" || token == "vl" || token == "nh" ||
                                token == "nl" || token == "n3";
        if (form != Form::Parameter && valuePlace)
            refuse(where, "has a place for a value, which " +
                              std::string(form == Form::Request ? "a dump request"
                                                                : "the start of an answer") +
                              " does not hold");
        if (form == Form::Start && (token == "[" || token == "]" || token == "cs"))
            refuse(where, "has a checksum, which the start of an answer does not hold");
        if (token == "[") {
            if (open >= 0)
                refuse(where, "opens a span in brackets inside another");
            // The index of the next place to be added, which is also the offset of the span's
            // first byte in the finished message.
            open = int(t.places_.size());
        } else if (token == "]") {
            if (open < 0)
                refuse(where, "closes a span in brackets that was not opened");
            if (std::size_t(open) == t.places_.size())
                refuse(where, "has an empty span in brackets");
            checksumDue = true;
            // The place is added here, so cs itself adds none. In "F0 7D [ 01 vv ] cs F7" the span
            // starts at place 2, the value is place 3, the checksum place 4 and F7 place 5.
            // Clearing open lets another span follow.
            t.places_.push_back({Place::Checksum, 0, 0, std::uint16_t(open)});
            open = -1;
        } else if (token == "cs") {
            if (!checksumDue)
                refuse(where, "has cs without a span in brackets before it");
            checksumDue = false;
        } else if (token == "vv") {
            ++valuePlaces;
            t.maxValue_ = 127;
            t.packing_ = Packing::Byte;
            t.places_.push_back({Place::Value7});
        } else if ((token == "vh" && next(i) == "vl") || (token == "vl" && next(i) == "vh")) {
            // Both halves must stand side by side, in either order; a lone vh or vl matches no
            // branch and is refused at the end of the chain.
            ++valuePlaces;
            t.maxValue_ = 16383;
            const bool highFirst = token == "vh";
            t.packing_ = highFirst ? Packing::HighLow7 : Packing::LowHigh7;
            t.places_.push_back({highFirst ? Place::High7 : Place::Low7});
            t.places_.push_back({highFirst ? Place::Low7 : Place::High7});
            // Steps over the second half, which would otherwise be read again as the start of a
            // new pair.
            ++i;
        } else if ((token == "nh" && next(i) == "nl") || (token == "nl" && next(i) == "nh")) {
            ++valuePlaces;
            t.maxValue_ = 255;
            const bool highFirst = token == "nh";
            t.packing_ = highFirst ? Packing::HighLowNibbles : Packing::LowHighNibbles;
            t.places_.push_back({Place::Nibble, 0, std::uint8_t(highFirst ? 4 : 0)});
            t.places_.push_back({Place::Nibble, 0, std::uint8_t(highFirst ? 0 : 4)});
            ++i;
        } else if (token == "n3" && i + 3 < tokens.size() && lower(tokens[i + 1]) == "n2" &&
                   lower(tokens[i + 2]) == "n1" && lower(tokens[i + 3]) == "n0") {
            // Four nibbles are accepted in this order only, unlike the pairs; n3 carries the top
            // four bits.
            ++valuePlaces;
            t.maxValue_ = 65535;
            t.packing_ = Packing::FourNibbles;
            for (std::uint8_t shift : {12, 8, 4, 0})
                t.places_.push_back({Place::Nibble, 0, shift});
            i += 3;
        } else if (token == "dd") {
            if (!deviceId)
                refuse(where, "has dd but the map gives no DeviceId");
            // This check is what keeps the device byte within 7 bits, since the later test for
            // bytes above 7F looks at Fixed places only.
            if (*deviceId < 0 || *deviceId > 127)
                refuse(where, "has a DeviceId outside 0..127");
            // The number is bound at parse time, while the channel is filled in on each use.
            // Keeping Device apart from Fixed lets StartOf tell another device from another
            // message.
            t.places_.push_back({Place::Device, std::uint8_t(*deviceId)});
            t.deviceId_ = *deviceId;
        } else if (token.size() == 2 && token[1] == 'n' && hexDigit(token[0]) >= 0 &&
                   hexDigit(token[0]) < 8) {
            // The leading digit stops at 7 so the byte stays below 80. "1n" stores 0x10, and
            // channel 3 later makes it 0x13.
            t.places_.push_back({Place::Channel, std::uint8_t(hexDigit(token[0]) << 4)});
        } else if (token.size() == 2 && hexDigit(token[0]) >= 0 && hexDigit(token[1]) >= 0) {
            // F0 and F7 come through here too; whether a high byte is allowed depends on its
            // position, which is checked after the loop.
            t.places_.push_back(
                {Place::Fixed, std::uint8_t(hexDigit(token[0]) * 16 + hexDigit(token[1]))});
        } else {
            refuse(where, "has \"" + tokens[i] + "\", which is neither a byte nor a place");
        }
    }
    if (open >= 0)
        refuse(where, "opens a span in brackets that is not closed");
    if (checksumDue)
        refuse(where, "has a span in brackets that cs does not follow");
    // The checksum's byte stands where cs was written: after the span, which "]" ended.
    const auto isFixed = [](const Byte &b, std::uint8_t value) {
        return b.place == Place::Fixed && b.fixed == value;
    };
    if (form == Form::Start) {
        if (t.places_.empty() || !isFixed(t.places_.front(), 0xF0))
            refuse(where, "does not start with F0");
        // F7 is above 7F as well, so a start that holds the closing byte is refused.
        for (std::size_t i = 1; i < t.places_.size(); ++i)
            if (t.places_[i].place == Place::Fixed && t.places_[i].fixed > 0x7F)
                refuse(where, "has a byte above 7F after F0");
        return t;
    }
    // Three places are the least: F0, one byte between and F7, so "F0 F7" alone is refused.
    if (t.places_.size() < 3 || !isFixed(t.places_.front(), 0xF0) ||
        !isFixed(t.places_.back(), 0xF7))
        refuse(where, "does not start with F0 and end with F7");
    for (std::size_t i = 1; i + 1 < t.places_.size(); ++i)
        if (t.places_[i].place == Place::Fixed && t.places_[i].fixed > 0x7F)
            refuse(where, "has a byte above 7F between F0 and F7");
    if (form == Form::Request)
        return t;
    if (valuePlaces == 0)
        refuse(where, "has no place for the value (vv, vh vl, nh nl or n3 n2 n1 n0)");
    // A pair or a group of four counts as one place. With two, the later would have overwritten
    // packing_ and maxValue_, which can describe only one.
    if (valuePlaces > 1)
        refuse(where, "has more than one place for the value");
    // Set for the Parameter form alone; the other two forms have returned by now.
    t.hasValue_ = true;
    return t;
}

// Takes the bytes as they are, with none of parse's checks. All places are Fixed, so Bytes gives
// the same bytes back for any value and channel.
SysExTemplate SysExTemplate::Message(std::span<const std::uint8_t> bytes)
{
    SysExTemplate t;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t b : bytes) {
        t.places_.push_back({Place::Fixed, b});
        if (!t.text_.empty())
            t.text_ += ' ';
        t.text_ += kDigits[b >> 4];
        t.text_ += kDigits[b & 0x0F];
    }
    return t;
}

std::vector<std::uint8_t> SysExTemplate::Bytes(int value, std::uint8_t channel) const
{
    // The limit follows from the value's written form, so 300 goes out as 127 through vv but
    // unchanged through vh vl.
    const auto v = unsigned(std::clamp(value, 0, maxValue_));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(places_.size());
    for (const Byte &b : places_) {
        switch (b.place) {
        case Place::Fixed:
        case Place::Device:
            bytes.push_back(b.fixed);
            break;
        case Place::Channel:
            // Only the low four bits of channel are used, which leaves the high digit of the byte
            // as the template has it.
            bytes.push_back(std::uint8_t(b.fixed | (channel & 0x0F)));
            break;
        case Place::Value7:
            bytes.push_back(std::uint8_t(v & 0x7F));
            break;
        case Place::High7:
            bytes.push_back(std::uint8_t((v >> 7) & 0x7F));
            break;
        case Place::Low7:
            bytes.push_back(std::uint8_t(v & 0x7F));
            break;
        case Place::Nibble:
            bytes.push_back(std::uint8_t((v >> b.shift) & 0x0F));
            break;
        case Place::Checksum:
            // bytes holds just what precedes the checksum, so the span from spanStart to its end
            // is exactly the part in brackets. Places must therefore be written in order.
            bytes.push_back(Checksum7(std::span(bytes).subspan(b.spanStart)));
            break;
        }
    }
    return bytes;
}

// The reverse of Bytes for the same channel. Unlike StartOf, it needs the exact length and treats
// another device's number as a plain mismatch.
std::optional<int> SysExTemplate::ValueIn(std::span<const std::uint8_t> message,
                                          std::uint8_t channel) const
{
    if (message.size() != places_.size())
        return std::nullopt;
    // Stays 0 when the template has no place for a value, so a message that matches such a
    // template gives 0, not nothing.
    unsigned value = 0;
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const Byte &b = places_[i];
        const std::uint8_t got = message[i];
        switch (b.place) {
        case Place::Fixed:
        case Place::Device:
            if (got != b.fixed)
                return std::nullopt;
            break;
        case Place::Channel:
            if (got != (b.fixed | (channel & 0x0F)))
                return std::nullopt;
            break;
        case Place::Value7:
        case Place::Low7:
            if (got > 0x7F)
                return std::nullopt;
            value |= got;
            break;
        case Place::High7:
            if (got > 0x7F)
                return std::nullopt;
            // The halves are joined with OR, so their order does not matter: 02 for vh and 2C for
            // vl give 256 + 44 = 300.
            value |= unsigned(got) << 7;
            break;
        case Place::Nibble:
            if (got > 0x0F)
                return std::nullopt;
            value |= unsigned(got) << b.shift;
            break;
        case Place::Checksum:
            // The length i - spanStart stops just before the checksum byte, the same stretch that
            // Bytes sums up.
            if (got != Checksum7(message.subspan(b.spanStart, i - b.spanStart)))
                return std::nullopt;
            break;
        }
    }
    return int(value);
}

} // namespace tessivar
