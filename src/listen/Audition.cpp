#include "Audition.h"

#include "core/Error.h"

#include <algorithm>
#include <utility>

namespace tessivar {

namespace {

// Past the listening time, how long a recording may still be coming in (a server's period
// and what the window's timer adds).
constexpr auto kLateAudio = std::chrono::seconds(1);

} // namespace

Audition::Audition(IAudioInput &input, IMIDIOut &out, std::uint8_t channel,
                   AuditionSettings settings, Clock::time_point now, bool printing)
    : input_(input), out_(out), channel_(channel), settings_(settings), started_(now),
      printing_(printing)
{
    if (input_.AudioConnected().left.empty())
        throw Error("No audio comes in: connect the instrument's audio in the Listen window");
    sound_.sampleRate = input_.AudioSampleRate();
    wanted_ = static_cast<std::size_t>(settings_.listenSeconds * sound_.sampleRate);
    input_.StartRecording();
    std::uint64_t ignored = 0;
    try {
        input_.TakeAudio(sound_.left, sound_.right, ignored);
    } catch (...) {
        input_.StopRecording();
        throw;
    }
    sound_.left.clear();
    sound_.right.clear();
    noteFrame_ = static_cast<std::uint32_t>(input_.AudioFrameNow());
    try {
        out_.NoteOn(channel_, settings_.note, settings_.velocity);
    } catch (...) {
        input_.StopRecording();
        throw;
    }
}

Audition::~Audition()
{
    try {
        releaseNote();
    } catch (const std::exception &) {
        // the port reports its own failures; a note left sounding ends with the next panic
    }
    stopRecording();
    if (measuring_.valid())
        measuring_.wait();
}

void Audition::stopRecording()
{
    if (std::exchange(recording_, false))
        input_.StopRecording();
}

void Audition::releaseNote()
{
    if (std::exchange(sounding_, false))
        out_.NoteOff(channel_, settings_.note, 0);
}

std::optional<SoundFigures> Audition::Poll(Clock::time_point now)
{
    if (measuring_.valid()) {
        if (measuring_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return std::nullopt;
        return measuring_.get(); // raises what the measurement raised
    }
    std::uint64_t first = 0;
    const std::size_t before = sound_.left.size();
    // A failing input is told before what the port says of the same cause (an instrument
    // that left, a server that stopped).
    try {
        input_.TakeAudio(sound_.left, sound_.right, first);
    } catch (...) {
        stopRecording();
        try {
            releaseNote();
        } catch (const std::exception &) {
        }
        throw;
    }
    if (std::chrono::duration<double>(now - started_).count() >= settings_.noteSeconds)
        releaseNote();
    if (sound_.left.size() > before && !haveStart_) {
        haveStart_ = true;
        firstFrame_ = static_cast<std::uint32_t>(first);
    }
    // Where the Note On falls in what came in: frames before it are cut, frames missing
    // before the first that came are silence.
    const auto offset = static_cast<std::int32_t>(noteFrame_ - firstFrame_);
    if (haveStart_ && std::int64_t(sound_.left.size()) - offset >= std::int64_t(wanted_)) {
        stopRecording();
        releaseNote();
        const auto cut = [&](std::vector<float> &channel) {
            if (channel.empty())
                return;
            if (offset >= 0)
                channel.erase(channel.begin(), channel.begin() + offset);
            else
                channel.insert(channel.begin(), std::size_t(-offset), 0.f);
            channel.resize(wanted_);
        };
        cut(sound_.left);
        cut(sound_.right);
        measuring_ = std::async(std::launch::async, [this] {
            const Analysis analysis =
                Analyse(sound_.left, sound_.right, sound_.sampleRate); // one pass for both
            if (printing_)
                print_ = PrintOf(analysis);
            return FiguresOf(analysis);
        });
        return std::nullopt;
    }
    if (now - started_ > std::chrono::duration<double>(settings_.listenSeconds) + kLateAudio) {
        stopRecording();
        releaseNote();
        throw Error("No audio came in for the audition: is the instrument's audio connected?");
    }
    return std::nullopt;
}

} // namespace tessivar
