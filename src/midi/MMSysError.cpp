/*
 * Turns a numeric result code into an exception object whose type and prefix follow from the range
 * the code falls in. CreateMMSysError picks the range, make builds the error of that type, and
 * builtInText supplies the wording. The ranges and the cases of the text table must agree, because
 * the text is joined on without a check.
 */
#include "MMSysError.h"

#include <string>

namespace tessivar {

namespace {

// Returns nullptr for a code without a case, so only codes known to have one may reach make, which
// appends the result to a std::string.
const char *builtInText(std::uint32_t code)
{
    switch (code) {
    case 1:
        return "Unspecified error";
    case 2:
        return "Device ID out of range";
    case 3:
        return "Driver failed enable";
    case 4:
        return "Device already allocated";
    case 5:
        return "Device handle is invalid";
    case 6:
        return "No device driver present";
    case 7:
        return "Memory allocation error";
    case 8:
        return "Function isn't supported";
    case 9:
        return "Error value out of range";
    case 10:
        return "Invalid flag passed";
    case 11:
        return "Invalid parameter passed";
    case 12:
        return "Handle being used simultaneously on another thread (eg callback)";
    case 13:
        return "Specified alias not found";
    case 14:
        return "Bad registry database";
    case 15:
        return "Registry key not found";
    case 16:
        return "Registry read error";
    case 17:
        return "Registry write error";
    case 18:
        return "Registry delete error";
    case 19:
        return "Registry value not found";
    case 20:
        return "Driver does not call DriverCallback";
    case 32:
        return "unsupported wave format";
    case 33:
        return "There are still buffers in the queue";
    case 34:
        return "wave buffer not prepared";
    case 35:
        return "device is synchronous";
    case 64:
        return "MIDI buffer not prepared";
    case 65:
        return "There are still buffers in the queue";
    case 66:
        return "No current map";
    case 67:
        return "Device still busy";
    case 68:
        return "No device found";
    case 69:
        return "Invalid setup";
    case 1024:
        return "Invalid mixer line";
    case 1025:
        return "Invalid mixer control";
    case 1026:
        return "Invalid value";
    default:
        return nullptr;
    }
}

// E is named at compile time, so the stored exception keeps its derived type and a handler for
// just that type catches it once rethrown.
template <class E> std::exception_ptr make(const char *prefix, std::uint32_t code)
{
    return std::make_exception_ptr(E(std::string(prefix) + '\r' + builtInText(code)));
}

} // namespace

std::exception_ptr CreateMMSysError(std::uint32_t code)
{
    // Code 5 gives "Multimedia System Error:", a carriage return and "Device handle is invalid".
    // Widening a range needs a matching case in builtInText.
    if (code >= 1 && code <= 20)
        return make<EMMSysError>("Multimedia System Error:", code);
    if (code >= 32 && code <= 35)
        return make<EWaveError>("Wave I/O Error:", code);
    if (code >= 64 && code <= 69)
        return make<EMIDIError>("MIDI Error:", code);
    if (code >= 1024 && code <= 1026)
        return make<EMixerError>("Mixer Error:", code);
    // Codes in the gaps land here too: 40 lies between the wave and MIDI ranges and gives
    // "Multimedia System Error #40".
    return std::make_exception_ptr(EMMSysError("Multimedia System Error #" + std::to_string(code)));
}

} // namespace tessivar
