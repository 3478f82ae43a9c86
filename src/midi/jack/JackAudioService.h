#pragma once

#include "audio/AudioInput.h"

namespace tessivar {

class JackMidiService;

// The program's audio input under JACK: the two audio input ports, "in_left" and
// "in_right", of the MIDI service's one client, made the first time they are connected;
// each process cycle copies what they hold into a ring while one is connected and a
// recording is under way. Its calls reach the client through the MIDI service, which opens
// it, replaces it when its server went away, and closes it.
class JackAudioService final : public IAudioInput
{
public:
    explicit JackAudioService(JackMidiService &midi) : midi_(midi) {}

    std::vector<std::string> AudioSources() override;
    void ConnectAudio(const std::string &left, const std::string &right) override;
    void DisconnectAudio() override;
    void StartRecording() override;
    void StopRecording() override;
    Sources AudioConnected() override;
    unsigned AudioSampleRate() override;
    std::uint64_t AudioFrameNow() override;
    void TakeAudio(std::vector<float> &left, std::vector<float> &right,
                   std::uint64_t &firstFrame) override;

private:
    JackMidiService &midi_;
};

} // namespace tessivar
