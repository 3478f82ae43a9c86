#pragma once

#include "FakeMidiService.h"
#include "TestSynth.h"
#include "audio/AudioInput.h"

#include <chrono>
#include <optional>

namespace tessivar::testing {

// The test instrument heard through an audio input, in the test's own time: it plays what the
// recording service was sent, and each Advance renders that many more frames of its sound.
class InstrumentInput final : public IAudioInput
{
public:
    static constexpr unsigned kRate = 48000;

    explicit InstrumentInput(const FakeMidiService &service) : service_(service) {}

    // Plays frames more of the instrument, the messages sent since the last call taken first.
    void Advance(std::size_t frames)
    {
        const std::vector<std::uint32_t> words = service_.words();
        for (; taken_ < words.size(); ++taken_) {
            const std::uint32_t w = words[taken_];
            const std::uint8_t message[] = {std::uint8_t(w), std::uint8_t(w >> 8),
                                            std::uint8_t(w >> 16)};
            voice_.Message(message);
        }
        const std::size_t at = pending_.size();
        pending_.resize(at + frames, 0.f);
        voice_.Render(std::span(pending_).subspan(at));
        if (!recording)
            pending_.clear(); // played, and heard by nobody
        frame_ += frames;
    }
    // Plays up to when as the instrument would have by then, counted from the first call.
    void AdvanceTo(std::chrono::steady_clock::time_point when)
    {
        if (!began_)
            began_ = when;
        const auto due = static_cast<std::uint64_t>(
            std::chrono::duration<double>(when - *began_).count() * kRate);
        if (due > frame_)
            Advance(due - frame_);
    }
    // The time the frames played so far took, from start.
    std::chrono::steady_clock::time_point Now(std::chrono::steady_clock::time_point start) const
    {
        return start + std::chrono::microseconds(frame_ * 1'000'000 / kRate);
    }

    bool connected = true;
    std::string failing; // what taking audio in raises while it fails; empty while it works
    int losing = 0;      // takes from now on that lose audio (a cycle the server skipped)

    std::vector<std::string> AudioSources() override { return {"synth:out"}; }
    void ConnectAudio(const std::string &, const std::string &) override {}
    void DisconnectAudio() override {}
    void StartRecording() override
    {
        pending_.clear();
        recording = true;
    }
    void StopRecording() override
    {
        pending_.clear();
        recording = false;
    }
    bool recording = false; // whether an audition records now
    Sources AudioConnected() override { return {connected ? "synth:out" : "", ""}; }
    unsigned AudioSampleRate() override { return kRate; }
    std::uint64_t AudioFrameNow() override { return frame_; }
    void TakeAudio(std::vector<float> &left, std::vector<float> &,
                   std::uint64_t &firstFrame) override
    {
        if (!failing.empty())
            throw Error(failing);
        if (losing > 0) {
            --losing;
            pending_.clear();
            throw AudioLost("Audio came in faster than it was taken; some of it was lost");
        }
        firstFrame = frame_ - pending_.size();
        left.insert(left.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

private:
    const FakeMidiService &service_;
    TestVoice voice_{kRate};
    std::size_t taken_ = 0;
    std::vector<float> pending_;
    std::uint64_t frame_ = 0;
    std::optional<std::chrono::steady_clock::time_point> began_;
};

} // namespace tessivar::testing
