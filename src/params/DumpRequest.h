#pragma once

#include "IniReader.h"
#include "SysExTemplate.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// How a map asks the instrument for the sound it holds, and what the answer looks like: the
// section "SysEx Dump" of a parameter file, when it holds a Request.
//   Request=F0 7D dd 3D 11 [03 00 00 00 00 08] cs F7   the message that asks
//   DeviceId=16                                       what dd stands for, here and in Reply
//   Reply=F0 7D dd 3D 12 03 00 00                      the bytes every answer starts with
//   ReplyLength=15                                    the answer's length, F0 to F7
//   ChecksumFrom=5                                    the answer's checksum covers its bytes
//   ChecksumAt=13                                     from ChecksumFrom on, and stands here
// Offsets count the answer's bytes from F0, which is 0. ReplyLength and the checksum are for
// answers that have them. Each parameter says where its value stands (see DumpAt, DumpAs).
struct DumpRequest
{
    static constexpr const char *kSection = "SysEx Dump";

    SysExTemplate request;
    SysExTemplate start;
    int replyLength = 0; // 0 for an answer of any length that holds every value
    int checksumFrom = -1;
    int checksumAt = -1; // -1 for an answer without a checksum

    // The section's dump request, or nothing when it holds no Request. Error naming the
    // section for a key that is wrong.
    static std::optional<DumpRequest> Read(const IniReader &ini, const std::string &section);
    // The section as a parameter file writes it, lines ending in CR LF.
    std::string Text() const;
    // How long an answer must be to hold a value at each of valueEnds (the byte after each
    // value's last), its checksum and F7: as the map says, or as long as those need.
    std::size_t AnswerLength(const std::vector<std::size_t> &valueEnds) const;
};

} // namespace tessivar
