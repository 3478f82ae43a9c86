#pragma once

#include "SysExTemplate.h"
#include "core/ValueSet.h"
#include "core/WideValues.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessivar {

// How a parameter's value goes on the wire.
enum class ParameterKind {
    Controller,     // one 7-bit Control Change on the controller
    ControllerPair, // 14 bits: the high 7 on the controller, the low 7 on the LSB controller
    NRPN,           // an NRPN: 14 bits on data entry, or 7 on data entry 6 alone
    SysEx,          // a System Exclusive message with the value in it (see SysExTemplate)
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
    // A SysEx parameter's message; shared, as a patch's entries hold it too.
    std::shared_ptr<const SysExTemplate> sysex;

    static WireTarget Control(std::int32_t controller)
    {
        WireTarget t;
        t.controller = controller;
        return t;
    }
    static WireTarget Pair(std::int32_t msb, std::int32_t lsb)
    {
        WireTarget t;
        t.kind = ParameterKind::ControllerPair;
        t.controller = msb;
        t.controllerLSB = lsb;
        return t;
    }
    static WireTarget Nrpn(std::int32_t number, bool dataEntryMSB = false)
    {
        WireTarget t;
        t.kind = ParameterKind::NRPN;
        t.nrpn = number;
        t.dataEntryMSB = dataEntryMSB;
        return t;
    }
    static WireTarget SysEx(SysExTemplate message)
    {
        WireTarget t;
        t.kind = ParameterKind::SysEx;
        t.sysex = std::make_shared<const SysExTemplate>(std::move(message));
        return t;
    }

    // Whether its values go above 127: to 16383, or to what a SysEx message's place holds.
    bool IsWide() const
    {
        return kind == ParameterKind::ControllerPair ||
               (kind == ParameterKind::NRPN && !dataEntryMSB) ||
               (kind == ParameterKind::SysEx && sysex->MaxValue() > ValueSet::kMax);
    }
    // The largest value it takes: 127, 16383, or a SysEx place's 255 or 65535.
    int MaxValue() const
    {
        if (kind == ParameterKind::SysEx)
            return sysex->MaxValue();
        return IsWide() ? WideValues::kMax : ValueSet::kMax;
    }
    // How many values it may take.
    int ValueCount() const { return MaxValue() + 1; }

    // Where it goes, the controllers as they go on the wire: "Controller 74", "Controller
    // 16/48", "NRPN 1234" or "SysEx F0 43 1n 01 06 vv F7". A learned row's first name.
    std::string Name() const;
    // The same with its width where that is not the plain one: "Controller 16/48 (14-bit)",
    // "NRPN 1234 (7-bit data)". What the windows show.
    std::string Text() const;

    // SysEx targets are equal when their messages are.
    bool operator==(const WireTarget &other) const
    {
        return kind == other.kind && controller == other.controller &&
               controllerLSB == other.controllerLSB && nrpn == other.nrpn &&
               dataEntryMSB == other.dataEntryMSB && SameMessage(sysex, other.sysex);
    }
};

} // namespace tessivar
