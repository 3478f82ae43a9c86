/*
 * Reads a map's dump request into a DumpRequest, works out how long an answer must be, and writes
 * the request back as text. Read checks the keys against each other, so the offsets it returns
 * leave room for F7; AnswerLength and Text rely on the markers 0 and -1 for a length or checksum
 * that was not given.
 */
#include "DumpRequest.h"

#include "core/Error.h"

#include <algorithm>
#include <array>

namespace tessivar {

namespace {

[[noreturn]] void bad(const std::string &section, const std::string &what)
{
    throw Error("Error: section \"" + section + "\" " + what + ".");
}

int number(const std::string &section, const char *key, const std::string &text, int max)
{
    const std::optional<std::int32_t> v = ParseIniInteger(text);
    if (!v || *v < 0 || *v > max)
        bad(section, std::string(key) + " must be a number from 0 to " + std::to_string(max));
    return *v;
}

} // namespace

std::optional<DumpRequest> DumpRequest::Read(const IniReader &ini, const std::string &section)
{
    static const std::array<std::string, 6> keys = {"Request",     "DeviceId",     "Reply",
                                                    "ReplyLength", "ChecksumFrom", "ChecksumAt"};
    const std::vector<std::optional<std::string>> found = ini.ReadIniValues(section, keys);
    // No Request means no dump request at all, and the other keys then go unchecked.
    if (!found[0])
        return std::nullopt;
    std::optional<int> id;
    if (found[1])
        id = number(section, "DeviceId", *found[1], 127);
    const std::string where = "section \"" + section + "\"";
    if (!found[2])
        bad(section, "has a Request but no Reply");
    DumpRequest dump{SysExTemplate::ParseRequest(*found[0], id, where),
                     SysExTemplate::ParseStart(*found[2], id, where)};
    constexpr int kLongest = 65535;
    if (found[3])
        dump.replyLength = number(section, "ReplyLength", *found[3], kLongest);
    if (found[4] || found[5]) {
        if (!found[4] || !found[5])
            bad(section, "needs both ChecksumFrom and ChecksumAt, or neither");
        dump.checksumFrom = number(section, "ChecksumFrom", *found[4], kLongest);
        dump.checksumAt = number(section, "ChecksumAt", *found[5], kLongest);
        if (dump.checksumFrom == 0 || dump.checksumAt <= dump.checksumFrom)
            bad(section, "ChecksumAt must come after ChecksumFrom, which comes after F0");
    }
    // With 8 start bytes, ReplyLength 15 and ChecksumAt 13 pass: 15 is at least 9, and 13 lies
    // before F7 at offset 14. ChecksumAt 14 would be refused. Length 0 skips the test.
    if (dump.replyLength != 0 &&
        (dump.replyLength < int(dump.start.Size()) + 1 || dump.checksumAt >= dump.replyLength - 1))
        bad(section, "ReplyLength leaves no room for the Reply, its checksum and F7");
    return dump;
}

std::size_t DumpRequest::AnswerLength(const std::vector<std::size_t> &valueEnds) const
{
    // An offset of 13 needs 15 bytes: 14 up to the checksum, and F7. Without a checksum, -1 + 2
    // gives a harmless 1.
    std::size_t length = std::size_t(std::max(replyLength, checksumAt + 2));
    // A value ending past the stated length makes the answer longer: end 20 needs 21 bytes with
    // F7.
    for (const std::size_t end : valueEnds)
        length = std::max(length, end + 1);
    return length;
}

std::string DumpRequest::Text() const
{
    std::string text = "[" + std::string(kSection) + "]\r\nRequest=" + request.Text() +
                       "\r\nReply=" + start.Text() + "\r\n";
    // One DeviceId line serves both templates, so the reply's number is used only when the request
    // has none.
    const int id = request.DeviceId() >= 0 ? request.DeviceId() : start.DeviceId();
    if (id >= 0)
        text += "DeviceId=" + std::to_string(id) + "\r\n";
    if (replyLength != 0)
        text += "ReplyLength=" + std::to_string(replyLength) + "\r\n";
    if (checksumAt >= 0)
        text += "ChecksumFrom=" + std::to_string(checksumFrom) +
                "\r\nChecksumAt=" + std::to_string(checksumAt) + "\r\n";
    return text;
}

} // namespace tessivar
