/*
 * Turns channel messages into the state of a single voice and renders sound from it. Message only
 * stores controllers and note state; Render reads them once per call, so a change is heard from
 * the next call on. RenderNote sets the controllers first, then renders the held part and the
 * release as two blocks.
 */
#include "TestSynth.h"

#include <algorithm>
#include <cmath>

namespace tessivar::testing {

TestVoice::TestVoice(unsigned sampleRate) : rate_(sampleRate)
{
    controllers_[kBrightness] = 127;
    controllers_[kLevel] = 100;
}

void TestVoice::Message(std::span<const std::uint8_t> message)
{
    if (message.size() < 3)
        return;
    const std::uint8_t status = message[0] & 0xF0;
    if (status == 0xB0) {
        controllers_[message[1] & 0x7F] = message[2] & 0x7F;
    } else if (status == 0x90 && message[2] != 0) {
        note_ = message[1];
        velocity_ = message[2] / 127.0;
        // The envelope starts again from zero, while the phase and the filter carry on from the
        // last note.
        envelope_ = 0;
        releasing_ = false;
    } else if ((status == 0x80 || status == 0x90) && message[1] == note_) {
        releasing_ = true;
    }
}

void TestVoice::Render(std::span<float> out)
{
    if (note_ < 0)
        return;
    const double hz = 440.0 * std::pow(2.0, (note_ - 69) / 12.0);
    const double cutoff = 60.0 * std::pow(2.0, 8.0 * controllers_[kBrightness] / 127.0);
    const double coefficient = 1.0 - std::exp(-2.0 * M_PI * cutoff / rate_);
    const std::uint8_t level = controllers_[kLevel];
    // Level 64 at velocity 100 gives about 0.254 * 0.787 = 0.2.
    const double amplitude = level < kSilentBelow ? 0.0 : std::pow(level / 127.0, 2.0) * velocity_;
    // At least one frame, so attack 0 does not divide by zero; 30 at 48000 Hz gives 14400 frames.
    const double attackFrames = std::max(1.0, controllers_[kAttack] * 0.010 * rate_);
    const double releaseStep = 1.0 / (0.050 * rate_);
    for (float &sample : out) {
        if (releasing_) {
            envelope_ = std::max(0.0, envelope_ - releaseStep);
        } else {
            envelope_ = std::min(1.0, envelope_ + 1.0 / attackFrames);
        }
        const double saw = 2.0 * phase_ - 1.0;
        phase_ += hz / rate_;
        phase_ -= std::floor(phase_);
        low_ += coefficient * (saw - low_);
        sample += static_cast<float>(low_ * amplitude * envelope_);
    }
    // Checked once per block: after the envelope reaches zero, the remaining frames add nothing.
    if (releasing_ && envelope_ <= 0)
        note_ = -1;
}

std::vector<float> RenderNote(std::span<const std::pair<std::uint8_t, std::uint8_t>> controllers,
                              std::uint8_t note, std::uint8_t velocity, double noteSeconds,
                              double seconds, unsigned sampleRate)
{
    TestVoice voice(sampleRate);
    for (const auto &[controller, value] : controllers) {
        const std::uint8_t message[] = {0xB0, controller, value};
        voice.Message(message);
    }
    std::vector<float> sound(static_cast<std::size_t>(seconds * sampleRate), 0.f);
    // Capped at the recording's length; 0.8 s of 1 s at 48000 Hz holds 38400 frames and leaves
    // 9600 for the release.
    const auto held = std::min(sound.size(), static_cast<std::size_t>(noteSeconds * sampleRate));
    const std::uint8_t on[] = {0x90, note, velocity}, off[] = {0x80, note, 0};
    voice.Message(on);
    voice.Render(std::span(sound).first(held));
    voice.Message(off);
    voice.Render(std::span(sound).subspan(held));
    return sound;
}

} // namespace tessivar::testing
