#pragma once

#include "core/ValueSet.h"
#include "core/WideValues.h"

#include <cstdint>
#include <string>

namespace tessivar {

// How a parameter's value goes on the wire.
enum class ParameterKind {
    Controller,     // one 7-bit Control Change on the controller
    ControllerPair, // 14 bits: the high 7 on the controller, the low 7 on the LSB controller
    NRPN,           // an NRPN: 14 bits on data entry, or 7 on data entry 6 alone
};

// Where a parameter's value goes: the one value a parameter, a chart's row, a learned
// control and the patch layer share.
struct WireTarget
{
    ParameterKind kind = ParameterKind::Controller;
    std::int32_t controller = 0;    // the Control Change's controller, or a pair's high one
    std::int32_t controllerLSB = 0; // a pair's low one
    std::int32_t nrpn = 0;          // an NRPN's number
    bool dataEntryMSB = false;      // an NRPN's 7-bit value goes on data entry 6 alone

    static WireTarget Control(std::int32_t controller)
    {
        return {ParameterKind::Controller, controller};
    }
    static WireTarget Pair(std::int32_t msb, std::int32_t lsb)
    {
        return {ParameterKind::ControllerPair, msb, lsb};
    }
    static WireTarget Nrpn(std::int32_t number, bool dataEntryMSB = false)
    {
        return {ParameterKind::NRPN, 0, 0, number, dataEntryMSB};
    }

    // Whether its values go up to 16383 rather than 127.
    bool IsWide() const
    {
        return kind == ParameterKind::ControllerPair ||
               (kind == ParameterKind::NRPN && !dataEntryMSB);
    }
    // The largest value it takes: 127 or 16383.
    int MaxValue() const { return IsWide() ? WideValues::kMax : ValueSet::kMax; }
    // How many values it may take.
    int ValueCount() const { return MaxValue() + 1; }

    // Where it goes, the controllers as they go on the wire: "Controller 74", "Controller
    // 16/48" or "NRPN 1234". A learned row's first name.
    std::string Name() const;
    // The same with its width where that is not the plain one: "Controller 16/48 (14-bit)",
    // "NRPN 1234 (7-bit data)". What the windows show.
    std::string Text() const;

    bool operator==(const WireTarget &) const = default;
};

} // namespace tessivar
