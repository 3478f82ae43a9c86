#pragma once

#include "AudioLibraries.h"

#include <memory>

namespace tessivar {

template <class T> struct FftwDeleter
{
    void operator()(T *p) const { Audio().fftwf_free(p); }
};
// A buffer aligned as FFTW's plans want it.
template <class T> using FftwBuffer = std::unique_ptr<T[], FftwDeleter<T>>;

template <class T> FftwBuffer<T> MakeFftwBuffer(std::size_t count)
{
    return FftwBuffer<T>(static_cast<T *>(Audio().fftwf_malloc(sizeof(T) * count)));
}

// The plan of a real-to-complex transform of size samples, made the first time it is asked
// for (FFTW makes plans one at a time, so every plan of the program is made here); a plan,
// once made, serves any thread through fftwf_execute_dft_r2c.
fftwf_plan RealPlan(int size);

} // namespace tessivar
