// Where the Note On falls in what comes in: audio that began before it is cut, audio that
// began after it is preceded by silence, whichever way the server's clock stood.
#include "listen/Audition.h"

#include "../patch/PatchRig.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// An input whose first block starts lead frames before the Note On (a negative lead: after
// it): the frames before the note are full-scale noise, those from the note on a quiet tone.
class OffsetInput final : public IAudioInput
{
public:
    static constexpr unsigned kRate = 48000;
    explicit OffsetInput(std::int64_t lead) : lead_(lead) {}

    std::vector<std::string> AudioSources() override { return {"synth:out"}; }
    void ConnectAudio(const std::string &, const std::string &) override {}
    void DisconnectAudio() override {}
    void StartRecording() override {}
    void StopRecording() override {}
    Sources AudioConnected() override { return {"synth:out", ""}; }
    unsigned AudioSampleRate() override { return kRate; }
    std::uint64_t AudioFrameNow() override { return kNote; }
    void TakeAudio(std::vector<float> &left, std::vector<float> &,
                   std::uint64_t &firstFrame) override
    {
        if (taken_++ != 1) // the first call only drops what came before
            return;
        firstFrame = std::uint64_t(std::int64_t(kNote) - lead_);
        for (std::int64_t i = 0; i < 2 * kRate; ++i) {
            const std::int64_t fromNote = i - lead_;
            left.push_back(fromNote < 0 ? (i % 2 ? 1.f : -1.f) : 0.01f * float(fromNote % 2));
        }
    }

private:
    static constexpr std::uint64_t kNote = 4'000'000'000u; // near the 32-bit clock's wrap
    std::int64_t lead_;
    int taken_ = 0;
};

SoundFigures audition(OffsetInput &input)
{
    Rig rig;
    AuditionSettings settings;
    settings.listenSeconds = 0.5;
    const auto start = Audition::Clock::now();
    Audition heard(input, rig.port, 0, settings, start);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto figures = heard.Poll(start + std::chrono::seconds(1)))
            return *figures;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the audition never ended";
    return {};
}

} // namespace

TEST(Audition, TheRecordingStartsAtTheNoteOn)
{
    OffsetInput early(12000), onTime(0), late(-12000);
    const SoundFigures before = audition(early), at = audition(onTime), after = audition(late);
    EXPECT_LT(before.peakDbfs, -30) << "the noise before the Note On was heard";
    EXPECT_NEAR(before.integratedLufs, at.integratedLufs, 0.5);
    EXPECT_LT(after.peakDbfs, -30);
    EXPECT_GT(after.secondsToPeak, 0.2)
        << "the quarter second missing after the note was not silence";
}
