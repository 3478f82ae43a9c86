#include "listen/SoundPrint.h"

#include "support/SynthSearch.h"
#include "support/TestSynth.h"

#include <gtest/gtest.h>

using namespace tessivar;
using namespace tessivar::testing;
#include "core/Error.h"
#include "listen/Recording.h"
#include "support/TempDir.h"

#include <cmath>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>

namespace {

std::vector<float> note(std::uint8_t cutoff, std::uint8_t level, unsigned rate,
                        double seconds = 0.6)
{
    const std::pair<std::uint8_t, std::uint8_t> controllers[] = {
        {TestVoice::kBrightness, cutoff}, {TestVoice::kLevel, level}, {TestVoice::kAttack, 5}};
    return RenderNote(controllers, 60, 100, 0.4, seconds, rate);
}

void writeSound(const std::string &path, int format, unsigned rate, int channels,
                const std::vector<float> &interleaved)
{
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size()) / channels);
    sf_close(file);
}

// A WAV file's header as written by hand, claiming what it likes, then data bytes.
void writeWav(const std::string &path, std::uint32_t rate, std::uint16_t channels,
              std::uint32_t claimedDataBytes, std::size_t dataBytes)
{
    std::string bytes;
    const auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char(value >> (8 * i) & 0xFF));
    };
    bytes += "RIFF";
    put(36 + claimedDataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    put(std::uint64_t(rate) * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    bytes += "data";
    put(claimedDataBytes, 4);
    for (std::size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(char(i * 7 & 0x3F));
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

// The same note is at no distance from itself, at almost none when recorded at another rate,
// its loudness counts apart from its spectrum, and silence is far from any sound.
TEST(SoundPrint, ComparesSpectraOverTimeWithLoudnessApart)
{
    const SoundPrint a = PrintOf(note(80, 100, 48000), {}, 48000);
    EXPECT_EQ(Distance(a, a), 0);
    EXPECT_LT(Distance(PrintOf(note(80, 100, 44100), {}, 44100), a), 0.5) << "another rate";

    // Level 71 for 100 halves the amplitude ((v/127)^2): 6 dB quieter, the same spectrum
    // once the level is out.
    const SoundPrint quieter = PrintOf(note(80, 71, 48000), {}, 48000);
    EXPECT_NEAR(a.loudnessLufs - quieter.loudnessLufs, 5.95, 0.1);
    EXPECT_NEAR(Distance(quieter, a), kLoudnessWeight * (a.loudnessLufs - quieter.loudnessLufs),
                0.3);
    // A darker sound differs in its spectrum, more the darker it is.
    const double darker = Distance(PrintOf(note(60, 100, 48000), {}, 48000), a);
    EXPECT_GT(darker, 1);
    EXPECT_GT(Distance(PrintOf(note(40, 100, 48000), {}, 48000), a), darker);
    // Mono and the same on two channels read alike.
    const std::vector<float> mono = note(80, 100, 48000);
    EXPECT_LT(Distance(PrintOf(mono, mono, 48000), a), 0.01);

    const SoundPrint silence = PrintOf(std::vector<float>(28800, 0.f), {}, 48000);
    EXPECT_EQ(silence.loudnessLufs, SoundPrint::kQuietestLufs);
    EXPECT_GT(Distance(silence, a), 25) << "silence is as far as the print's floor, 50 dB down";
    EXPECT_EQ(a.frames.size(), 60u) << "one frame each 10 ms";
    EXPECT_THROW(PrintOf(mono, std::vector<float>(10), 48000), Error);
}

// Two hearings of one noisy patch (the noise different each time, as a real synthesizer's is)
// print alike, far closer than a sound a little darker.
TEST(SoundPrint, TwoHearingsOfANoisySoundAgree)
{
    const auto hearing = [](unsigned seed, double cutoffHz) {
        std::mt19937 noise(seed);
        std::uniform_real_distribution<float> white(-1, 1);
        const unsigned rate = 48000;
        const double pole = std::exp(-2 * M_PI * cutoffHz / rate);
        std::vector<float> out(rate);
        double low = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            low = (1 - pole) * white(noise) + pole * low;
            const double envelope = std::min(1.0, double(i) / 4800) * (i < 36000 ? 1.0 : 0.0);
            out[i] = float(0.5 * low * envelope);
        }
        return PrintOf(out, {}, rate);
    };
    const SoundPrint first = hearing(1, 2000);
    const double again = Distance(hearing(2, 2000), first);
    EXPECT_LT(again, 1.0) << "a second hearing";
    EXPECT_GT(Distance(hearing(2, 1200), first), 3 * again) << "a darker sound";
}

// Distance is taken over the target's frames: a recording that goes on past the target is as
// near as its beginning, one that stops early is far, the missing frames counted as silence.
// A sound shorter than the loudness meter's 400 ms block is a sound, not silence.
TEST(SoundPrint, DistanceIsOverTheTargetsFrames)
{
    const std::vector<float> whole = note(80, 100, 48000);
    const std::vector<float> start(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    const SoundPrint longer = PrintOf(whole, {}, 48000), shorter = PrintOf(start, {}, 48000);
    ASSERT_LT(shorter.frames.size(), longer.frames.size());
    EXPECT_NEAR(shorter.loudnessLufs, longer.loudnessLufs, 2) << "0.3 s of the same note";
    EXPECT_LT(Distance(longer, shorter), 4) << "heard past the target's end";
    EXPECT_GT(Distance(shorter, longer), 6) << "heard stopped before the target did";
}

// A part of a WAV or FLAC file, its channels as they are (more than two as their mean); a
// file that cannot be read, or a part past its end, says why.
TEST(Recording, ReadsThePartOfASoundFileAskedFor)
{
    TempDir dir;
    const std::vector<float> sound = note(80, 100, 44100, 2.0);
    const std::string wav = dir.path().string() + "/note.wav",
                      flac = dir.path().string() + "/note.flac";
    writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, sound);
    writeSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1, sound);
    for (const std::string &path : {wav, flac}) {
        SCOPED_TRACE(path);
        const Recording part = ReadRecording(path, 0.5, 1.0);
        EXPECT_EQ(part.sampleRate, 44100u);
        ASSERT_EQ(part.left.size(), 44100u);
        EXPECT_TRUE(part.right.empty());
        EXPECT_NEAR(part.left[100], sound[22050 + 100], 1e-5);
        EXPECT_EQ(ReadRecording(path, 1.5, 1.0).left.size(), 22050u) << "up to its end";
    }
    std::vector<float> four(4 * 1000);
    for (std::size_t i = 0; i < 1000; ++i)
        four[i * 4] = 0.4f, four[i * 4 + 3] = 0.2f;
    writeSound(dir.path().string() + "/four.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 4, four);
    const Recording mean = ReadRecording(dir.path().string() + "/four.wav", 0, 1);
    EXPECT_FLOAT_EQ(mean.left[10], 0.15f);

    struct Case
    {
        std::string path;
        double start, length;
        const char *says;
    };
    const Case cases[] = {
        {dir.path().string() + "/none.wav", 0, 1, "cannot be read as a sound file"},
        {dir.path().string() + "/note.wav", 2.5, 1, "lasts 2.00 s: nothing comes after 2.50 s"},
        {dir.path().string() + "/note.wav", 0, 0, "lasts longer than 0 s"},
    };
    for (const Case &c : cases) {
        try {
            ReadRecording(c.path, c.start, c.length);
            ADD_FAILURE() << c.path << " read";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::FILE *text = std::fopen((dir.path().string() + "/broken.wav").c_str(), "w");
    std::fputs("not a sound", text);
    std::fclose(text);
    EXPECT_THROW(ReadRecording(dir.path().string() + "/broken.wav", 0, 1), Error);
}

// Files that lie or are not files at all are refused in words, quickly and without reading
// what they claim: a FIFO would otherwise hold the program, a header's rate or channel count
// would ask for gigabytes, a damaged or cut file would read short, NaN would read as silence.
TEST(Recording, HostileFilesAreRefusedSayingWhy)
{
    TempDir dir;
    const std::string at = dir.path().string() + "/";
    ASSERT_EQ(::mkfifo((at + "t.wav").c_str(), 0600), 0);
    writeWav(at + "fast.wav", 2'000'000'000u, 1, 4'000'000'000u, 4000);
    writeWav(at + "wide.wav", 384000, 1024, 1024u * 384000 * 2, 4096);
    writeWav(at + "cut.wav", 48000, 1, 48000 * 2 * 5, 48000 * 2);
    std::vector<float> nan(48000, 0.1f);
    nan[30000] = std::nanf("");
    writeSound(at + "nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, nan);

    // A FLAC whose frames fail their checksum: bytes flipped well inside the audio.
    const std::vector<float> sound = note(80, 100, 48000, 2.0);
    writeSound(at + "bad.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, sound);
    {
        std::FILE *file = std::fopen((at + "bad.flac").c_str(), "r+b");
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        for (long offset = size / 2; offset < size / 2 + 64; offset += 8) {
            std::fseek(file, offset, SEEK_SET);
            std::fputc(0x5A, file);
        }
        std::fclose(file);
    }

    struct Case
    {
        const char *file;
        double length;
        const char *says;
    };
    const Case cases[] = {
        {"t.wav", 1, "is not a sound file but a pipe or a device"},
        {"", 1, "is not a sound file but a folder"},
        {"fast.wav", 1, "claims a sample rate of 2000000000 Hz"},
        {"wide.wav", 1, "claims 1024 channels"},
        {"nan.wav", 1, "holds samples that are not numbers at 0.62 s"},
        {"bad.flac", 2, "is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            ReadRecording(at + c.file, 0, c.length);
            ADD_FAILURE() << "read";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ReadRecording(at + "cut.wav", 0.5, 4).left.size(), 24000u)
        << "a WAV file cut short reads as long as what is there";
}
