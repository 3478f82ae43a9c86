/*
 * Puts a target into words: Text() adds a width to what Name() builds.
 */
#include "WireTarget.h"

namespace tessivar {

std::string WireTarget::Name() const
{
    // Keeps the low seven bits, so a stored 200 reads as 72.
    const auto wire = [](std::int32_t c) { return std::to_string(c & 0x7F); };
    switch (kind) {
    case ParameterKind::ControllerPair:
        return "Controller " + wire(controller) + "/" + wire(controllerLSB);
    case ParameterKind::NRPN:
        return "NRPN " + std::to_string(nrpn);
    case ParameterKind::SysEx:
        // A target of this kind must hold a message, since sysex is dereferenced here.
        return "SysEx " + sysex->Text();
    case ParameterKind::Controller:
        break;
    }
    return "Controller " + wire(controller);
}

std::string WireTarget::Text() const
{
    if (kind == ParameterKind::ControllerPair)
        return Name() + " (14-bit)";
    if (kind == ParameterKind::NRPN && dataEntryMSB)
        return Name() + " (7-bit data)";
    return Name();
}

} // namespace tessivar
