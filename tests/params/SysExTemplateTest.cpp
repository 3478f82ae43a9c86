// System Exclusive templates: every packing and the checksum at both ends of their range, and
// the templates refused, each naming where it stands.

#include "params/SysExTemplate.h"
#include "core/Error.h"
#include "support/Raises.h"

#include <gtest/gtest.h>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row serves both directions: text filled with value and channel must give bytes, and bytes
// read on the same channel must give value back.
struct Case
{
    const char *text;
    int value;
    std::uint8_t channel;
    Bytes bytes;
};

} // namespace

TEST(SysExTemplate, FillsEachPlace)
{
    // Expected bytes are worked out by hand. 300 is 2 * 128 + 44, so its high byte is 02 and its
    // low byte 2C. The checksum counts only the bytes inside the brackets: 03 + 00 + 10 + 00 is
    // 19, and 128 - 19 is 109, or 6D. With 7F as the value the sum is 146, which leaves 18 modulo
    // 128 and gives 6E.
    const Case cases[] = {
        // A voice parameter change with the channel in its header.
        {"F0 43 1n 01 06 vv F7", 0, 0, {0xF0, 0x43, 0x10, 0x01, 0x06, 0x00, 0xF7}},
        {"F0 43 1n 01 06 vv F7", 127, 15, {0xF0, 0x43, 0x1F, 0x01, 0x06, 0x7F, 0xF7}},
        {"f0 41 32 0n 05 VV f7", 64, 3, {0xF0, 0x41, 0x32, 0x03, 0x05, 0x40, 0xF7}},
        // Two 7-bit bytes, high and low first.
        {"F0 7D 01 vh vl F7", 0, 0, {0xF0, 0x7D, 0x01, 0x00, 0x00, 0xF7}},
        {"F0 7D 01 vh vl F7", 16383, 0, {0xF0, 0x7D, 0x01, 0x7F, 0x7F, 0xF7}},
        {"F0 7D 01 vh vl F7", 300, 0, {0xF0, 0x7D, 0x01, 0x02, 0x2C, 0xF7}},
        {"F0 7D 01 vl vh F7", 300, 0, {0xF0, 0x7D, 0x01, 0x2C, 0x02, 0xF7}},
        // Nibbles: two, either order, and four.
        {"F0 7D 02 nh nl F7", 255, 0, {0xF0, 0x7D, 0x02, 0x0F, 0x0F, 0xF7}},
        {"F0 7D 02 nh nl F7", 0xA5, 0, {0xF0, 0x7D, 0x02, 0x0A, 0x05, 0xF7}},
        {"F0 7D 02 nl nh F7", 0xA5, 0, {0xF0, 0x7D, 0x02, 0x05, 0x0A, 0xF7}},
        {"F0 7D 03 n3 n2 n1 n0 F7", 0, 0, {0xF0, 0x7D, 0x03, 0, 0, 0, 0, 0xF7}},
        {"F0 7D 03 n3 n2 n1 n0 F7", 65535, 0, {0xF0, 0x7D, 0x03, 0x0F, 0x0F, 0x0F, 0x0F, 0xF7}},
        {"F0 7D 03 n3 n2 n1 n0 F7", 0x1234, 0, {0xF0, 0x7D, 0x03, 0x01, 0x02, 0x03, 0x04, 0xF7}},
        // A data set with the device ID and its checksum: (128 - sum mod 128) mod 128.
        {"F0 41 dd 3D 12 [03 00 10 vv] cs F7",
         0,
         0,
         {0xF0, 0x41, 0x10, 0x3D, 0x12, 0x03, 0x00, 0x10, 0x00, 0x6D, 0xF7}},
        {"F0 41 dd 3D 12 [03 00 10 vv] cs F7",
         127,
         0,
         {0xF0, 0x41, 0x10, 0x3D, 0x12, 0x03, 0x00, 0x10, 0x7F, 0x6E, 0xF7}},
        // A sum that is a whole number of 128s gives 0, not 128.
        {"F0 41 dd 3D 12 [40 vv] cs F7",
         64,
         0,
         {0xF0, 0x41, 0x10, 0x3D, 0x12, 0x40, 0x40, 0x00, 0xF7}},
    };
    for (const Case &c : cases) {
        // The device ID 0x10 goes where dd stands; rows without dd parse with it too and come out
        // unchanged by it.
        const SysExTemplate t = SysExTemplate::Parse(c.text, 0x10, "parameter \"P\"");
        EXPECT_EQ(t.Bytes(c.value, c.channel), c.bytes) << c.text << " with " << c.value;
        // Read back from the message it makes, as an instrument's answer is.
        EXPECT_EQ(t.ValueIn(c.bytes, c.channel), c.value) << c.text << " with " << c.value;
    }
    // The largest value follows from the bits the place holds: 7 for each v byte and 4 for each
    // nibble, so two v bytes give 2^14 - 1 and two nibbles 2^8 - 1. These templates have no dd, so
    // they need no device ID.
    EXPECT_EQ(SysExTemplate::Parse("F0 7D vv F7", {}, "p").MaxValue(), 127);
    EXPECT_EQ(SysExTemplate::Parse("F0 7D vl vh F7", {}, "p").MaxValue(), 16383);
    EXPECT_EQ(SysExTemplate::Parse("F0 7D nl nh F7", {}, "p").MaxValue(), 255);
    EXPECT_EQ(SysExTemplate::Parse("F0 7D n3 n2 n1 n0 F7", {}, "p").MaxValue(), 65535);
    // Text gives the template with one space between its parts, whatever spaces and tabs it was
    // written with.
    EXPECT_EQ(SysExTemplate::Parse("  F0   7D\tvv F7 ", {}, "p").Text(), "F0 7D vv F7");
}

TEST(SysExTemplate, ReadsAValueOnlyFromAMessageOfItsOwn)
{
    // Counted from 0, the device ID is byte 2, the channel is in byte 7, the value is byte 8 and
    // the checksum byte 9. The changes below rely on these positions.
    const SysExTemplate set = SysExTemplate::Parse("F0 41 dd 3D 12 [03 00 1n vv] cs F7", 0x10, "p");
    const Bytes good = set.Bytes(100, 2);
    // Must hold first: the refusals below prove something only if the unchanged message is read.
    ASSERT_EQ(set.ValueIn(good, 2), 100);
    // Works on a copy, so each message differs from the good one in a single byte.
    const auto changed = [&](std::size_t at, std::uint8_t to) {
        Bytes b = good;
        b[at] = to;
        return b;
    };
    // Channel 3 expects 13 in byte 7, where this message has 12.
    EXPECT_EQ(set.ValueIn(good, 3), std::nullopt) << "another channel";
    EXPECT_EQ(set.ValueIn(changed(2, 0x11), 2), std::nullopt) << "another device";
    // The bracketed bytes sum to 3 + 0 + 18 + 100 = 121, so the checksum is 7. Flipping its lowest
    // bit gives 6, still a valid 7-bit byte, so only the sum can refuse it.
    EXPECT_EQ(set.ValueIn(changed(9, good[9] ^ 1), 2), std::nullopt) << "a wrong checksum";
    EXPECT_EQ(set.ValueIn(Bytes(good.begin(), good.end() - 1), 2), std::nullopt) << "cut short";
    EXPECT_EQ(set.ValueIn(changed(8, 0x80), 2), std::nullopt) << "a value byte above 7F";
    const SysExTemplate nibbles = SysExTemplate::Parse("F0 7D nh nl F7", {}, "p");
    // 0x10 is a valid 7-bit byte but too large for a nibble. Shifted into the high place it would
    // read as 256, past the 255 that two nibbles can hold.
    EXPECT_EQ(nibbles.ValueIn(Bytes{0xF0, 0x7D, 0x10, 0x00, 0xF7}, 0), std::nullopt)
        << "a nibble above F";
}

TEST(SysExTemplate, ARefusedTemplateSaysWhereAndWhy)
{
    // Each row pairs a template with the part of the message that tells its fault. A broken run of
    // nibbles is named by its first part: n3 n2 n0 lacks n1, so n3 is reported.
    const std::pair<const char *, const char *> cases[] = {
        {"41 10 vv F7", "does not start with F0 and end with F7"},
        {"F0 41 10 vv", "does not start with F0 and end with F7"},
        {"F0 41 10 F7", "has no place for the value (vv, vh vl, nh nl or n3 n2 n1 n0)"},
        {"F0 vv vv F7", "has more than one place for the value"},
        {"F0 41 vh F7", "has \"vh\", which is neither a byte nor a place"},
        {"F0 41 n3 n2 n0 F7", "has \"n3\", which is neither a byte nor a place"},
        {"F0 41 8n vv F7", "has \"8n\", which is neither a byte nor a place"},
        {"F0 41 G1 vv F7", "has \"G1\", which is neither a byte nor a place"},
        {"F0 41 80 vv F7", "has a byte above 7F between F0 and F7"},
        {"F0 41 dd vv F7", "has dd but the map gives no DeviceId"},
        {"F0 41 [10 vv F7", "opens a span in brackets that is not closed"},
        {"F0 41 10 vv] cs F7", "closes a span in brackets that was not opened"},
        {"F0 41 [10 [vv]] cs F7", "opens a span in brackets inside another"},
        {"F0 41 [10 vv] F7", "has a span in brackets that cs does not follow"},
        {"F0 41 [] cs vv F7", "has an empty span in brackets"},
        {"F0 41 10 vv cs F7", "has cs without a span in brackets before it"},
    };
    // The whole message is compared, so a change of wording in Parse needs the same change here.
    // Parse puts its third argument at the front, which tells the user which parameter holds the
    // bad template. No device ID is passed, as the dd row needs.
    for (const auto &[text, why] : cases)
        EXPECT_EQ(MessageOf([&] { SysExTemplate::Parse(text, {}, "parameter \"Cutoff\""); }),
                  std::string("Error: parameter \"Cutoff\" SysEx ") + why + ".")
            << text;
}
