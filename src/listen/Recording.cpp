/*
 * Reads a part of a sound file into memory as float samples, calling the sound library through
 * Audio(). ReadRecording checks in stages, each relying on the one before: the arguments, the kind
 * of file, what its header claims, and last the samples as they are read. A part that runs past
 * the end the header gives is shortened, but one that stops before that end raises, so a caller
 * gets the whole part or an Error.
 */
#include "Recording.h"

#include "AudioLibraries.h"
#include "core/Error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tessivar {

namespace {

// Lets the unique_ptr in ReadRecording close the file on each way out, the throws in the middle of
// reading included.
struct FileCloser
{
    void operator()(SNDFILE *file) const { Audio().sf_close(file); }
};

// What a recording may be: the rates that sound interfaces use, a few channels, a part no
// longer than a search compares.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 384000;
constexpr int kMostChannels = 32;
// Frames, not samples: at 32 channels a block holds 262144 floats, which bounds the read buffer.
constexpr sf_count_t kBlockFrames = 8192;

// Formats a time for the error messages, to two decimals: 1.5 becomes "1.50 s".
std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

} // namespace

Recording ReadRecording(const std::string &path, double startSeconds, double lengthSeconds)
{
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!(startSeconds >= 0) || !(lengthSeconds > 0))
        throw Error("A part of a recording starts at 0 s or later and lasts longer than 0 s");
    Audio(); // raises before anything is opened when the library cannot be had
    const std::string quoted = "\"" + path + "\"";
    // Opened without waiting and looked at before the sound library reads it: a FIFO or a
    // device would hold the program until something wrote to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(quoted + " cannot be read as a sound file: " + std::strerror(errno));
    struct stat status
    {};
    // Nothing owns the descriptor yet, so it is closed by hand before the throw. Were fstat to
    // fail, the zeroed status is not a folder's, and the message names a pipe or a device.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Error(quoted + " is not a sound file but " +
                    (S_ISDIR(status.st_mode) ? "a folder" : "a pipe or a device"));
    }
    // SF_TRUE hands the descriptor over to the library, so sf_close closes it as well and it must
    // not be closed here again.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, FileCloser> file(Audio().sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file)
        throw Error(quoted + " cannot be read as a sound file: " + Audio().sf_strerror(nullptr));
    // Comes before the divisions by samplerate and channels below, which need both above zero.
    if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0)
        throw Error(quoted + " holds no sound");
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate)
        throw Error(quoted + " claims a sample rate of " + std::to_string(info.samplerate) +
                    " Hz; a recording is read at " + std::to_string(kLowestRate) + " to " +
                    std::to_string(kHighestRate) + " Hz");
    if (info.channels > kMostChannels)
        throw Error(quoted + " claims " + std::to_string(info.channels) +
                    " channels; a recording is read with at most " + std::to_string(kMostChannels));
    const double total = double(info.frames) / info.samplerate;
    // Seconds become the nearest whole frame: 0.5 s at 44100 Hz is frame 22050. A start equal to
    // the frame count is refused too, as no frame is left to read.
    const auto first = static_cast<sf_count_t>(std::llround(startSeconds * info.samplerate));
    if (first >= info.frames)
        throw Error(quoted + " lasts " + seconds(total) + ": nothing comes after " +
                    seconds(startSeconds));
    // Bounds the memory reserved below: 60 s at the highest rate is 23040000 frames a channel.
    if (lengthSeconds > kLongestRecording)
        throw Error("A part of a recording lasts at most " + seconds(kLongestRecording));
    if (Audio().sf_seek(file.get(), first, SEEK_SET) < 0)
        throw Error(quoted + " cannot be read from " + seconds(startSeconds) + ": " +
                    Audio().sf_strerror(file.get()));
    // The shorter of what is left and what was asked. Of a 10 s file at 48000 Hz, 3 s from 9 s on
    // gives min(48000, 144000), so 48000 frames.
    const sf_count_t wanted =
        std::min<sf_count_t>(info.frames - first, std::llround(lengthSeconds * info.samplerate));
    const auto channels = static_cast<std::size_t>(info.channels);

    // Read a block at a time, so what is kept never outgrows the part, whatever the header
    // claims of the file.
    Recording recording;
    recording.sampleRate = unsigned(info.samplerate);
    // Samples come interleaved, one for each channel in turn, so frame i starts at i * channels.
    std::vector<float> block(std::size_t(kBlockFrames) * channels);
    recording.left.reserve(std::size_t(wanted));
    if (channels == 2)
        recording.right.reserve(std::size_t(wanted));
    sf_count_t got = 0;
    while (got < wanted) {
        // Counts in frames, whatever the channels. The last request is cut to what is still
        // wanted, so got cannot pass wanted.
        const sf_count_t read = Audio().sf_readf_float(
            file.get(), block.data(), std::min<sf_count_t>(kBlockFrames, wanted - got));
        // Only ends the loop; whether this is an error is decided below by comparing got with
        // wanted.
        if (read <= 0)
            break;
        for (sf_count_t i = 0; i < read; ++i) {
            const float *frame = &block[std::size_t(i) * channels];
            // Checked before mixing, since one NaN or infinity would spoil the mean. The time told
            // is counted from the start of the file, hence first + got + i.
            for (std::size_t c = 0; c < channels; ++c)
                if (!std::isfinite(frame[c]))
                    throw Error(quoted + " is damaged: it holds samples that are not numbers at " +
                                seconds(double(first + got + i) / info.samplerate));
            if (channels == 2) {
                recording.left.push_back(frame[0]);
                recording.right.push_back(frame[1]);
            } else {
                // Mono and more than two channels share this path: one channel divided by 1 stays
                // as it is, and 0.3, 0.6 and 0 give 0.3. right stays empty, which marks the result
                // as mono.
                float sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += frame[c];
                recording.left.push_back(sum / float(channels));
            }
        }
        got += read;
    }
    // A file cut short, or one whose data fail their own check, reads short.
    if (got < wanted) {
        const char *why = Audio().sf_error(file.get()) != SF_ERR_NO_ERROR
                              ? Audio().sf_strerror(file.get())
                              : "the file is cut short";
        throw Error(quoted + " is damaged: it should hold sound up to " +
                    seconds(double(first + wanted) / info.samplerate) + ", but only " +
                    seconds(double(first + got) / info.samplerate) + " could be read (" + why +
                    ")");
    }
    return recording;
}

} // namespace tessivar
