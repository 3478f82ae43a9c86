/*
 * Turns the bytes an instrument sends back into a Patch, or raises Error with a text the user can
 * act on. LooksLikeAnswer judges a message by its start alone. ReadDump checks the whole answer,
 * first its start and device, then its end, length and checksum, and takes the values out last, so
 * that none comes from an answer that failed a check. DumpedValueEnds gives it the length the map
 * needs.
 */
#include "ReadBack.h"

#include "core/Error.h"

#include <algorithm>
#include <cstdio>

namespace tessivar {

namespace {

std::string hexByte(unsigned b)
{
    // The mask keeps the number to two digits, which fit the buffer with their closing zero: 10
    // gives "0A".
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b & 0xFFu);
    return text;
}

} // namespace

std::string MessageInBrief(std::span<const std::uint8_t> message)
{
    constexpr std::size_t kShown = 8;
    std::string text;
    for (std::size_t i = 0; i < std::min(message.size(), kShown); ++i)
        text += (i == 0 ? "" : " ") + hexByte(message[i]);
    // Eight bytes are still shown whole; a ninth brings in the total, as in " ... (9 bytes)".
    if (message.size() > kShown)
        text += " ... (" + std::to_string(message.size()) + " bytes)";
    return text;
}

std::vector<std::size_t> DumpedValueEnds(const ParameterList &list)
{
    std::vector<std::size_t> ends;
    // An end is the offset just past a value: two bytes at DumpAt 10 end at 12. A negative DumpAt
    // means that the dump does not hold the parameter.
    for (const auto &[name, parameter] : list)
        if (parameter->DumpAt >= 0)
            ends.push_back(std::size_t(parameter->DumpAt) + PackedSize(parameter->DumpAs));
    return ends;
}

bool LooksLikeAnswer(const DumpRequest &dump, std::span<const std::uint8_t> message,
                     std::uint8_t channel)
{
    return dump.start.StartOf(message, channel) != SysExTemplate::Start::Other;
}

Patch ReadDump(const DumpRequest &dump, const ParameterList &list,
               std::span<const std::uint8_t> answer, std::uint8_t channel)
{
    const SysExTemplate::Start start = dump.start.StartOf(answer, channel);
    // Told apart before the general mismatch below, which would catch this case too and hide that
    // the device ID is what differs.
    if (start == SysExTemplate::Start::OtherDevice)
        throw Error("The instrument's answer is from another device ID than the map's (" +
                    std::to_string(dump.start.DeviceId()) +
                    "): set DeviceId in the map to the instrument's, or the instrument to the "
                    "map's.");
    // The start is tested first, so back() is reached only by an answer that matched.
    if (start != SysExTemplate::Start::Matches || answer.back() != 0xF7)
        throw Error("The instrument answered with another message than its dump: " +
                    MessageInBrief(answer) + ".");
    const std::size_t needed = dump.AnswerLength(DumpedValueEnds(list));
    if (answer.size() < needed)
        throw Error("The instrument's answer was cut short: it is " +
                    std::to_string(answer.size()) + " bytes long, and the map reads " +
                    std::to_string(needed) +
                    ". Read again; if it stays short, the map does not "
                    "fit this instrument.");
    // A replyLength of 0 leaves the length open; another value must be met exactly, so extra bytes
    // are refused too.
    if (dump.replyLength != 0 && answer.size() != std::size_t(dump.replyLength))
        throw Error("The instrument's answer is " + std::to_string(answer.size()) +
                    " bytes long, and the map's is " + std::to_string(dump.replyLength) +
                    ": the map does not fit this instrument.");
    if (dump.checksumAt >= 0) {
        // The checksum byte itself stays out of the sum: from 5 with the checksum at 37, it takes
        // the 32 bytes 5 to 36.
        const unsigned want = Checksum7(answer.subspan(
            std::size_t(dump.checksumFrom), std::size_t(dump.checksumAt - dump.checksumFrom)));
        const unsigned got = answer[std::size_t(dump.checksumAt)];
        if (got != want)
            throw Error("The instrument's answer does not add up: its checksum (byte " +
                        std::to_string(dump.checksumAt) + ") is " + hexByte(got) +
                        ", and its bytes give " + hexByte(want) +
                        ". It was damaged on the way; read again.");
    }
    Patch patch;
    patch.origin = PatchOrigin::Instrument;
    for (const auto &[name, parameter] : list) {
        if (parameter->DumpAt < 0 || parameter->Role == ParameterRole::Command)
            continue;
        const std::optional<int> value =
            Unpack(answer, std::size_t(parameter->DumpAt), parameter->DumpAs);
        if (!value)
            throw Error("The instrument's answer holds no value written as " +
                        std::string(PackingName(parameter->DumpAs)) + " at byte " +
                        std::to_string(parameter->DumpAt) + ", where \"" + name +
                        "\" stands: the map does not fit this instrument.");
        // A value above the parameter's highest is lowered to it: 130 where MaxValue is 127
        // becomes 127.
        patch.entries.push_back(
            EntryFor(name, *parameter, std::min(*value, parameter->MaxValue())));
    }
    // Also reached when the parameters with a DumpAt are all Commands.
    if (patch.entries.empty())
        throw Error("No parameter of the map says where its value stands in the instrument's "
                    "answer (DumpAt).");
    return patch;
}

} // namespace tessivar
