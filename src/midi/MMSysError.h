#pragma once

#include "core/Error.h"

#include <cstdint>
#include <exception>

namespace tessivar {

// Errors of the MIDI output layer, by the range of the failing result code.
class EMMSysError : public Error
{
public:
    using Error::Error;
};
class EWaveError : public EMMSysError
{
public:
    using EMMSysError::EMMSysError;
};
class EMIDIError : public EMMSysError
{
public:
    using EMMSysError::EMMSysError;
};
class EMixerError : public EMMSysError
{
public:
    using EMMSysError::EMMSysError;
};

// The error for a non-zero result code that the MIDI service cannot describe itself,
// built but not raised: std::rethrow_exception raises it with its own type.
std::exception_ptr CreateMMSysError(std::uint32_t code);

} // namespace tessivar
