/*
 * Finds where the note in a recording starts, how long it is held and sounds, and which pitch it
 * has. FindTargetNote turns the analysis's mel frames into levels and compares them with the
 * loudest frame to place onset, end of hold and end of sound. The held stretch then goes to
 * pitchOf, whose median pitch is converted to the nearest MIDI note.
 */
#include "TargetNote.h"

#include "Analysis.h"
#include "AudioLibraries.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tessivar {

namespace {

// Distances below the loudest frame, in dB: with a loudest of -20, the onset is the first frame at
// -60 or above, the hold ends after the last at -23 or above, and the sound after the last at -80
// or above.
constexpr double kOnsetBelowDb = 40, kHeldBelowDb = 3, kSoundBelowDb = 60;
// The pitch detector's frame and step, and how sure of a frame's pitch it must be.
constexpr unsigned kPitchFrame = 2048, kPitchHop = 512;
constexpr float kConfident = 0.8f;

// Lets unique_ptr free the detector through the same library table that made it, on the early
// return and on a throw alike.
struct PitchDeleter
{
    void operator()(aubio_pitch_t *p) const { Audio().del_aubio_pitch(p); }
};
struct VectorDeleter
{
    void operator()(fvec_t *v) const { Audio().del_fvec(v); }
};

// The median of the steady pitches (in Hz) of the channels' mean from first to last, or none
// when too few frames have one.
std::optional<double> pitchOf(const Recording &r, std::size_t first, std::size_t last)
{
    const std::unique_ptr<aubio_pitch_t, PitchDeleter> pitch(
        Audio().new_aubio_pitch("yinfast", kPitchFrame, kPitchHop, r.sampleRate));
    const std::unique_ptr<fvec_t, VectorDeleter> in(Audio().new_fvec(kPitchHop)),
        out(Audio().new_fvec(1));
    if (!pitch || !in || !out)
        throw Error("The pitch detector could not be made");
    Audio().aubio_pitch_set_unit(pitch.get(), "Hz");
    Audio().aubio_pitch_set_silence(pitch.get(), -60);
    std::vector<double> found;
    // Reads whole steps only; a remainder shorter than kPitchHop is left out, so nothing past last
    // is touched.
    for (std::size_t at = first; at + kPitchHop <= last; at += kPitchHop) {
        for (unsigned i = 0; i < kPitchHop; ++i) {
            const std::size_t s = at + i;
            in->data[i] = r.right.empty() ? r.left[s] : 0.5f * (r.left[s] + r.right[s]);
        }
        Audio().aubio_pitch_do(pitch.get(), in.get(), out.get());
        if (out->data[0] > 20 && Audio().aubio_pitch_get_confidence(pitch.get()) >= kConfident)
            found.push_back(out->data[0]);
    }
    // A note has a pitch through most of what is held of it.
    const std::size_t frames = (last - first) / kPitchHop;
    // Of 40 steps at least 20 must have a confident pitch; for very short stretches the minimum of
    // 3 decides.
    if (found.size() < 3 || found.size() * 2 < frames)
        return std::nullopt;
    // A median is not dragged off by a few frames read an octave wrong, as a mean would be.
    std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
    return found[found.size() / 2];
}

} // namespace

TargetNote FindTargetNote(const Recording &r)
{
    const Analysis a = Analyse(r.left, r.right, r.sampleRate);
    // Each 10 ms frame's level, in dB, from its mel bands (40 Hz to 16 kHz).
    std::vector<double> level(a.mel.size());
    double loudest = -std::numeric_limits<double>::infinity();
    for (std::size_t f = 0; f < a.mel.size(); ++f) {
        double e = 0;
        for (const double band : a.mel[f])
            e += band;
        level[f] = e > 0 ? 10 * std::log10(e) : -std::numeric_limits<double>::infinity();
        loudest = std::max(loudest, level[f]);
    }
    // Also catches a recording with no frames, where loudest was never raised. Past this point
    // some frame reaches the loudest level, so both searches below find one.
    if (!std::isfinite(loudest) || !std::isfinite(a.integratedLufs))
        throw Error("The target holds no sound: choose a part of the file where its note plays");
    const auto firstAbove = [&](double below) {
        return std::size_t(std::find_if(level.begin(), level.end(),
                                        [&](double l) { return l >= loudest - below; }) -
                           level.begin());
    };
    // Scans back from the end, so a dip in the middle of the note does not cut it short.
    const auto lastAbove = [&](double below) {
        std::size_t f = level.size();
        while (f > 0 && level[f - 1] < loudest - below)
            --f;
        return f; // one past it
    };
    TargetNote note;
    const std::size_t onset = firstAbove(kOnsetBelowDb);
    // At least 5 frames are held, even for a click that falls away at once, and the sound never
    // ends before the hold does.
    const std::size_t held = std::max(lastAbove(kHeldBelowDb), onset + 5);
    const std::size_t sounding = std::max(lastAbove(kSoundBelowDb), held);
    const double frame = Analysis::kFrameSeconds;
    note.onsetSeconds = double(onset) * frame;
    note.heldSeconds = double(held - onset) * frame;
    const double length = double(r.left.size()) / r.sampleRate;
    // Whole frames can reach past the last sample, so the length is capped at what remains after
    // the onset.
    note.soundSeconds = std::min(double(sounding - onset) * frame, length - note.onsetSeconds);
    const auto sample = [&](std::size_t f) {
        return std::min(r.left.size(), std::size_t(double(f) * frame * r.sampleRate));
    };
    // The pitch is stored even when it lies outside the MIDI range; only the note number is then
    // left unset.
    if ((note.pitchHz = pitchOf(r, sample(onset), sample(held)))) {
        const double midi = 69 + 12 * std::log2(*note.pitchHz / 440.0);
        // 440 Hz gives 69, and 261.63 Hz gives 60. The bounds are those that round to 0 to 127,
        // and the clamp to 0 is needed because lround takes -0.5 to -1.
        if (midi >= -0.5 && midi < 127.5)
            note.note = static_cast<std::uint8_t>(std::lround(std::max(0.0, midi)));
    }
    return note;
}

std::string NoteName(int note)
{
    static const std::array<const char *, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};
    // Note 60 gives C4 and note 0 gives C-1. The number must not be negative, or the remainder
    // would index before the table.
    return names[std::size_t(note % 12)] + std::to_string(note / 12 - 1);
}

} // namespace tessivar
