#pragma once

#include <aubio/aubio.h>
#include <cstddef>
#include <ebur128.h>
#include <fftw3.h>
#include <sndfile.h>

namespace tessivar {

// The libraries made for listening that the measures and the target files use: libsndfile,
// FFTW, libebur128 and aubio (the pitch of a target's note). They live in a module of the program's
// own, loaded the first time one of them is needed, so a start of the program pays nothing for
// them.
struct AudioLibraries
{
    SNDFILE *(*sf_open_fd)(int fd, int mode, SF_INFO *info, int closeDescriptor);
    int (*sf_close)(SNDFILE *file);
    sf_count_t (*sf_seek)(SNDFILE *file, sf_count_t frames, int whence);
    sf_count_t (*sf_readf_float)(SNDFILE *file, float *frames, sf_count_t count);
    int (*sf_error)(SNDFILE *file);
    const char *(*sf_strerror)(SNDFILE *file);

    void *(*fftwf_malloc)(std::size_t size);
    void (*fftwf_free)(void *memory);
    fftwf_plan (*fftwf_plan_dft_r2c_1d)(int size, float *in, fftwf_complex *out, unsigned flags);
    void (*fftwf_execute_dft_r2c)(const fftwf_plan plan, float *in, fftwf_complex *out);

    ebur128_state *(*ebur128_init)(unsigned channels, unsigned long rate, int mode);
    void (*ebur128_destroy)(ebur128_state **state);
    int (*ebur128_add_frames_float)(ebur128_state *state, const float *frames, std::size_t count);
    int (*ebur128_loudness_global)(ebur128_state *state, double *lufs);
    int (*ebur128_loudness_momentary)(ebur128_state *state, double *lufs);
    int (*ebur128_loudness_shortterm)(ebur128_state *state, double *lufs);
    int (*ebur128_true_peak)(ebur128_state *state, unsigned channel, double *peak);

    aubio_pitch_t *(*new_aubio_pitch)(const char_t *method, uint_t bufferSize, uint_t hopSize,
                                      uint_t rate);
    void (*del_aubio_pitch)(aubio_pitch_t *pitch);
    void (*aubio_pitch_do)(aubio_pitch_t *pitch, const fvec_t *in, fvec_t *out);
    uint_t (*aubio_pitch_set_unit)(aubio_pitch_t *pitch, const char_t *unit);
    uint_t (*aubio_pitch_set_silence)(aubio_pitch_t *pitch, smpl_t silence);
    smpl_t (*aubio_pitch_get_confidence)(aubio_pitch_t *pitch);
    fvec_t *(*new_fvec)(uint_t length);
    void (*del_fvec)(fvec_t *vector);
};

// The libraries, loaded on the first call from any thread. Raises Error saying why when
// the module cannot be loaded.
const AudioLibraries &Audio();

} // namespace tessivar
