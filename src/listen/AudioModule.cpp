// The module the program loads the first time it listens: the libraries made for it, linked
// here and nowhere else.
#include "AudioLibraries.h"

extern "C" __attribute__((visibility("default"))) const tessivar::AudioLibraries *
TessivarAudioLibraries()
{
    static const tessivar::AudioLibraries libraries{
        sf_open_fd,
        sf_close,
        sf_seek,
        sf_readf_float,
        sf_error,
        sf_strerror,
        fftwf_malloc,
        fftwf_free,
        fftwf_plan_dft_r2c_1d,
        fftwf_execute_dft_r2c,
        ebur128_init,
        ebur128_destroy,
        ebur128_add_frames_float,
        ebur128_loudness_global,
        ebur128_loudness_momentary,
        ebur128_loudness_shortterm,
        ebur128_true_peak,
        new_aubio_pitch,
        del_aubio_pitch,
        aubio_pitch_do,
        aubio_pitch_set_unit,
        aubio_pitch_set_silence,
        aubio_pitch_get_confidence,
        new_fvec,
        del_fvec,
    };
    return &libraries;
}
