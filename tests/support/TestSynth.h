#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessivar::testing {

// A small instrument whose sound follows three controllers in a known way, for tests that
// listen: one voice playing a saw wave at the note's pitch through a one-pole low-pass.
//  - controller 74, brightness: the cutoff is 60 Hz * 2^(8 * value / 127), 60 Hz to 15.4 kHz;
//  - controller 7, level: the amplitude is (value / 127)^2 times the velocity's share of
//    127, and nothing sounds below value 16;
//  - controller 73, attack: the note rises linearly over value * 10 ms.
// A released note fades out linearly over 50 ms. Everything is worked out from the messages
// alone, so the same messages always give the same samples.
class TestVoice
{
public:
    static constexpr std::uint8_t kBrightness = 74, kLevel = 7, kAttack = 73;
    static constexpr std::uint8_t kSilentBelow = 16;

    explicit TestVoice(unsigned sampleRate);

    // Takes one channel message (any channel).
    void Message(std::span<const std::uint8_t> message);
    // Adds the next frames of sound to out; never allocates.
    void Render(std::span<float> out);

private:
    double rate_;
    std::array<std::uint8_t, 128> controllers_{};
    int note_ = -1;
    double velocity_ = 0;
    double phase_ = 0, low_ = 0;
    double envelope_ = 0;
    bool releasing_ = false;
};

// The sound of one note played for noteSeconds, then released, recorded for seconds in all,
// after the controllers were set (controller, value pairs), at sampleRate.
std::vector<float> RenderNote(std::span<const std::pair<std::uint8_t, std::uint8_t>> controllers,
                              std::uint8_t note, std::uint8_t velocity, double noteSeconds,
                              double seconds, unsigned sampleRate);

} // namespace tessivar::testing
