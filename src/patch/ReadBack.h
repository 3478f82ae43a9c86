#pragma once

#include "Patch.h"
#include "params/DumpRequest.h"

#include <cstdint>
#include <span>
#include <string>

namespace tessivar {

// Whether message may be the instrument's answer to dump on channel: it starts as the answer
// does, its device ID aside, so that an answer from another device is told rather than passed
// over as some other message.
bool LooksLikeAnswer(const DumpRequest &dump, std::span<const std::uint8_t> message,
                     std::uint8_t channel);

// The sound the instrument holds, read from its answer to dump on channel: an entry for each
// parameter of list that says where its value stands (see TParameterObject::DumpAt), Command
// parameters aside, in the list's order; origin Instrument. Raises Error saying what is wrong
// with an answer from another device ID, one cut short, one whose checksum does not add up,
// and one with a value byte no packing allows.
Patch ReadDump(const DumpRequest &dump, const ParameterList &list,
               std::span<const std::uint8_t> answer, std::uint8_t channel);

// Where each value of list that a dump holds ends in the answer (see DumpRequest::AnswerLength).
std::vector<std::size_t> DumpedValueEnds(const ParameterList &list);

// The message in hex, cut after its first bytes: "F0 7D 10 3D 12 03 ... (40 bytes)".
std::string MessageInBrief(std::span<const std::uint8_t> message);

} // namespace tessivar
