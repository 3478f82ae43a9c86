/*
 * Plays a take of MIDI messages to a JACK instrument and records both audio channels, placing
 * everything by frame number. Play() fills the events and the sample buffers, then starts the
 * process callback by setting phase_ to 1. The callback sends the events due in each cycle, copies
 * the audio and sets phase_ to 2 at the end, after which Play() moves the samples out.
 */
#include "FrameAuditioner.h"

#include <algorithm>
#include <chrono>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <thread>

namespace tessivar::testing {

namespace {
constexpr std::uint8_t kAllSoundOff[] = {0xB0, 120, 0};
} // namespace

FrameAuditioner::FrameAuditioner(const std::string &input, const std::vector<std::string> &outputs)
{
    jack_status_t status{};
    client_ = jack_client_open("auditioner", JackNoStartServer, &status);
    if (client_ == nullptr)
        return;
    midi_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    left_ = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    right_ = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, process, this);
    // The order matters: JACK connects ports only for an active client, and the size is checked
    // before outputs is indexed. Any failed step closes the client, which makes ok() false.
    const bool connected = midi_ && left_ && right_ && outputs.size() == 2 &&
                           jack_activate(client_) == 0 &&
                           jack_connect(client_, jack_port_name(midi_), input.c_str()) == 0 &&
                           jack_connect(client_, outputs[0].c_str(), jack_port_name(left_)) == 0 &&
                           jack_connect(client_, outputs[1].c_str(), jack_port_name(right_)) == 0;
    if (!connected) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

FrameAuditioner::~FrameAuditioner()
{
    if (client_ != nullptr) {
        // Freewheeling is a state of the whole server and would go on for the other clients after
        // this one closed.
        jack_set_freewheel(client_, 0);
        jack_client_close(client_);
    }
}

void FrameAuditioner::Freewheel(bool on)
{
    if (client_ != nullptr)
        jack_set_freewheel(client_, on ? 1 : 0);
}

Recording FrameAuditioner::Play(const std::vector<std::vector<std::uint8_t>> &messages,
                                const AuditionSettings &settings, double settleSeconds)
{
    Recording recording;
    if (client_ == nullptr)
        return recording;
    const unsigned rate = jack_get_sample_rate(client_);
    // Rounds to the nearest frame: 0.2 s at 48000 gives 9600.
    const auto frames = [rate](double seconds) { return std::uint64_t(seconds * rate + 0.5); };
    const std::uint8_t note = settings.note, velocity = settings.velocity;
    events_.clear();
    // Events are added in rising frame order because process() writes them in list order, and JACK
    // refuses an event earlier than the one before it.
    events_.push_back({0, {std::begin(kAllSoundOff), std::end(kAllSoundOff)}});
    for (const auto &message : messages)
        events_.push_back({0, message});
    recordFrom_ = frames(settleSeconds);
    events_.push_back({recordFrom_, {0x90, note, velocity}});
    events_.push_back({recordFrom_ + frames(settings.noteSeconds), {0x80, note, 64}});
    recordTo_ = recordFrom_ + frames(settings.listenSeconds);
    leftTaken_.assign(std::size_t(recordTo_ - recordFrom_), 0.0f);
    rightTaken_.assign(leftTaken_.size(), 0.0f);
    frame_ = 0;
    // The release store publishes the fields filled above to the process thread, so it has to come
    // last.
    phase_.store(1, std::memory_order_release);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (phase_.load(std::memory_order_acquire) != 2) {
        if (std::chrono::steady_clock::now() > deadline) {
            phase_.store(0);
            return recording;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    phase_.store(0);
    recording.left = std::move(leftTaken_);
    recording.right = std::move(rightTaken_);
    recording.sampleRate = rate;
    return recording;
}

int FrameAuditioner::process(std::uint32_t frames, void *arg)
{
    auto &self = *static_cast<FrameAuditioner *>(arg);
    void *midi = jack_port_get_buffer(self.midi_, frames);
    // Cleared in idle cycles too, since JACK does not empty an output buffer by itself.
    jack_midi_clear_buffer(midi);
    if (self.phase_.load(std::memory_order_acquire) != 1)
        return 0;
    const std::uint64_t from = self.frame_, to = from + frames;
    // With cycles of 256 frames, an event at frame 9600 falls in the cycle from 9472 to 9728 and
    // is written at offset 128.
    for (const Event &event : self.events_)
        if (event.frame >= from && event.frame < to)
            jack_midi_event_write(midi, jack_nframes_t(event.frame - from), event.bytes.data(),
                                  event.bytes.size());
    const auto *left = static_cast<const float *>(jack_port_get_buffer(self.left_, frames));
    const auto *right = static_cast<const float *>(jack_port_get_buffer(self.right_, frames));
    // Clips the cycle to the recorded range. If recordFrom_ is 9600 in that same cycle, left[128]
    // becomes the first sample taken.
    for (std::uint64_t f = std::max(from, self.recordFrom_); f < std::min(to, self.recordTo_);
         ++f) {
        self.leftTaken_[f - self.recordFrom_] = left[f - from];
        self.rightTaken_[f - self.recordFrom_] = right[f - from];
    }
    self.frame_ = to;
    if (to >= self.recordTo_)
        self.phase_.store(2, std::memory_order_release);
    return 0;
}

} // namespace tessivar::testing
