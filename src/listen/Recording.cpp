#include "Recording.h"

#include "core/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sndfile.h>

namespace tessivar {

namespace {

struct FileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

} // namespace

Recording ReadRecording(const std::string &path, double startSeconds, double lengthSeconds)
{
    if (!(startSeconds >= 0) || !(lengthSeconds > 0))
        throw Error("A part of a recording starts at 0 s or later and lasts longer than 0 s");
    SF_INFO info{};
    std::unique_ptr<SNDFILE, FileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw Error("\"" + path + "\" cannot be read as a sound file: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate <= 0)
        throw Error("\"" + path + "\" holds no sound");
    const double total = double(info.frames) / info.samplerate;
    const auto first = static_cast<sf_count_t>(std::llround(startSeconds * info.samplerate));
    if (first >= info.frames)
        throw Error("\"" + path + "\" lasts " + seconds(total) + ": nothing comes after " +
                    seconds(startSeconds));
    if (sf_seek(file.get(), first, SEEK_SET) < 0)
        throw Error("\"" + path + "\" cannot be read from " + seconds(startSeconds) + ": " +
                    sf_strerror(file.get()));
    const sf_count_t wanted =
        std::min<sf_count_t>(info.frames - first, std::llround(lengthSeconds * info.samplerate));
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(std::size_t(wanted) * channels);
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), wanted);
    if (got <= 0)
        throw Error("\"" + path + "\" cannot be read: " + sf_strerror(file.get()));

    Recording recording;
    recording.sampleRate = unsigned(info.samplerate);
    recording.left.resize(std::size_t(got));
    if (channels == 2)
        recording.right.resize(std::size_t(got));
    for (std::size_t i = 0; i < std::size_t(got); ++i) {
        const float *frame = &interleaved[i * channels];
        if (channels == 2) {
            recording.left[i] = frame[0];
            recording.right[i] = frame[1];
        } else {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += frame[c];
            recording.left[i] = sum / float(channels);
        }
    }
    return recording;
}

} // namespace tessivar
