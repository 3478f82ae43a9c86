/*
 * Runs audio recording on the MIDI service's JACK client. ConnectAudio prepares the ring and ports
 * and lets the process thread capture, StartRecording gives the blocks a new number, and TakeAudio
 * moves matching blocks from the ring to the caller. The two threads share the client's
 * JackAudioInput: atomics switch capturing on and off, and the ring carries the samples. What is
 * still wanted must be taken before StopRecording or DisconnectAudio, as both empty the ring.
 */
#include "JackAudioService.h"
#include "JackClient.h"
#include "JackMidiService.h"
#include "Messages.h"
#include "Ring.h"

#include <cerrno>
#include <cstring>

namespace tessivar {

using namespace jack;

namespace {

const char *const kNoAudioPort = "Cannot create the JACK audio inputs";
const char *const kNoConnectAudio = "Cannot connect to the JACK audio output ";
const char *const kAudioStalled = "The JACK server has stopped running the audio input";
const char *const kAudioLost = "Audio came in faster than it was taken; some of it was lost";

} // namespace

std::vector<std::string> JackAudioService::AudioSources()
{
    JackClient *c = midi_.liveClient();
    return c == nullptr ? std::vector<std::string>{} : OthersOutputs(*c, JACK_DEFAULT_AUDIO_TYPE);
}

namespace {

// Drops what the ring holds, from the reading side.
void discardAudio(JackAudioInput &audio)
{
    // Moves the read end only, rather than resetting the ring, because the process thread may be
    // writing to it meanwhile.
    if (audio.ring != nullptr)
        RingReadAdvance(audio.ring, RingReadSpace(audio.ring));
}

} // namespace

void JackAudioService::ConnectAudio(const std::string &left, const std::string &right)
{
    DisconnectAudio();
    JackClient *c = midi_.liveClient();
    if (c == nullptr)
        throw Error(kNoServer);
    JackAudioInput &audio = c->audio;
    if (audio.ring == nullptr) {
        audio.ring = jack_ringbuffer_create(kAudioRingBytes);
        // Its pages are touched here, so the process thread never waits for the first use
        // of one; locked in memory where the system allows.
        if (audio.ring != nullptr) {
            jack_ringbuffer_mlock(audio.ring);
            std::memset(audio.ring->buf, 0, audio.ring->size);
        }
    }
    // Ports made by an earlier call are kept and reused; one that could not be registered is still
    // null and is tried again.
    for (auto [port, name] :
         {std::pair{&audio.left, "in_left"}, std::pair{&audio.right, "in_right"}})
        if (port->load() == nullptr)
            port->store(
                jack_port_register(c->client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    if (audio.ring == nullptr || audio.left.load() == nullptr || audio.right.load() == nullptr)
        throw Error(kNoAudioPort);
    for (auto [port, source] :
         {std::pair{audio.left.load(), &left}, std::pair{audio.right.load(), &right}}) {
        // An empty name leaves that input unconnected.
        if (source->empty())
            continue;
        const int made = jack_connect(c->client, source->c_str(), jack_port_name(port));
        // EEXIST means the connection was already there, which is as good as a new one.
        if (made != 0 && made != EEXIST) {
            // Undoes a left connection already made when the right one fails.
            DisconnectAudio();
            throw Error(kNoConnectAudio + *source);
        }
    }
    audio.leftSource = left;
    audio.rightSource = right;
    audio.connectedAt = nowNs();
    audio.stereo.store(!right.empty());
    // Stored last with release: once capture() sees it with acquire, it also sees the ring, the
    // ports and the stereo flag.
    audio.capturing.store(true, std::memory_order_release);
}

void JackAudioService::DisconnectAudio()
{
    if (!midi_.client_)
        return;
    JackAudioInput &audio = midi_.client_->audio;
    audio.capturing.store(false);
    for (jack_port_t *port : {audio.left.load(), audio.right.load()})
        if (port != nullptr && !midi_.client_->serverGone.load() && midi_.client_->running())
            jack_port_disconnect(midi_.client_->client, port);
    audio.leftSource.clear();
    audio.rightSource.clear();
    discardAudio(audio);
}

void JackAudioService::StartRecording()
{
    if (!midi_.client_)
        return;
    JackAudioInput &audio = midi_.client_->audio;
    // Recording goes to 0 before the ring is emptied. A cycle already under way may still write a
    // block after that, but under the old number, which TakeAudio drops.
    audio.recording.store(0, std::memory_order_release);
    discardAudio(audio);
    // 0 stands for no recording, so when the count wraps from 4294967295 it moves on to 1.
    if (++audio.lastRecording == 0)
        ++audio.lastRecording;
    audio.recording.store(audio.lastRecording, std::memory_order_release);
}

void JackAudioService::StopRecording()
{
    if (!midi_.client_)
        return;
    midi_.client_->audio.recording.store(0, std::memory_order_release);
    discardAudio(midi_.client_->audio);
}

IAudioInput::Sources JackAudioService::AudioConnected()
{
    if (!midi_.client_ || midi_.client_->serverGone.load())
        return {};
    const JackAudioInput &audio = midi_.client_->audio;
    // The server reports a new connection a moment after making it (PipeWire more than a
    // cycle later): until then it counts as made.
    const bool settled = nowNs() - audio.connectedAt > ns(kConnectionReported);
    // Gives the source's name back while it counts as connected, otherwise an empty string. A port
    // that no longer exists fails at once, even within the settling time.
    const auto still = [&](jack_port_t *port, const std::string &source) {
        return !source.empty() && port != nullptr &&
                       jack_port_by_name(midi_.client_->client, source.c_str()) != nullptr &&
                       (!settled || jack_port_connected_to(port, source.c_str()))
                   ? source
                   : std::string();
    };
    return {still(audio.left.load(), audio.leftSource),
            still(audio.right.load(), audio.rightSource)};
}

unsigned JackAudioService::AudioSampleRate()
{
    JackClient *c = midi_.liveClient();
    return c == nullptr ? 0 : static_cast<unsigned>(c->sampleRate);
}

std::uint64_t JackAudioService::AudioFrameNow()
{
    return midi_.client_ && !midi_.client_->serverGone.load()
               ? jack_frame_time(midi_.client_->client)
               : 0;
}

// Appends to both vectors without clearing them, and sets firstFrame only when a block was taken.
void JackAudioService::TakeAudio(std::vector<float> &left, std::vector<float> &right,
                                 std::uint64_t &firstFrame)
{
    if (!midi_.client_ || midi_.client_->serverGone.load())
        throw Error(kServerStopped);
    JackAudioInput &audio = midi_.client_->audio;
    if (audio.ring == nullptr)
        return;
    const std::uint32_t recording = audio.recording.load(std::memory_order_acquire);
    bool gap = false;
    bool first = true;
    std::uint32_t next = 0; // wraps with the server's frame count
    using Block = JackAudioInput::Block;
    while (RingReadSpace(audio.ring) >= sizeof(Block)) {
        Block block;
        // Peeks at the header so that a block not yet complete stays in the ring for the next
        // call. A mono block of 512 frames is whole at 16 + 2048 bytes.
        RingPeek(audio.ring, &block, sizeof block);
        const std::size_t bytes = block.frames * sizeof(float);
        const std::size_t whole = sizeof block + bytes * (block.stereo != 0 ? 2 : 1);
        if (RingReadSpace(audio.ring) < whole)
            break; // the rest of it is being written
        if (block.recording != recording || recording == 0) {
            RingReadAdvance(audio.ring, whole); // written for a recording before
            continue;
        }
        RingReadAdvance(audio.ring, sizeof block);
        if (first)
            firstFrame = block.frameTime;
        else
            gap = gap || block.frameTime != next;
        first = false;
        next = block.frameTime + block.frames;
        for (std::vector<float> *channel : {&left, &right}) {
            if (channel == &right && block.stereo == 0)
                break;
            const std::size_t at = channel->size();
            channel->resize(at + block.frames);
            RingRead(audio.ring, channel->data() + at, bytes);
        }
    }
    std::uint32_t lostIn = recording;
    // The exchange clears lostIn only if it names this recording, so a loss is told once and one
    // from an earlier recording is ignored. The samples read above are already in the vectors when
    // this throws.
    if ((recording != 0 && audio.lostIn.compare_exchange_strong(lostIn, 0)) || gap)
        throw AudioLost(kAudioLost);
    if (!audio.capturing.load())
        return;
    if (!midi_.client_->running())
        throw Error(kAudioStalled);
    // Checked after the ring is read, so audio that arrived before the source vanished has already
    // been handed over.
    for (const std::string *source : {&audio.leftSource, &audio.rightSource})
        if (!source->empty() &&
            jack_port_by_name(midi_.client_->client, source->c_str()) == nullptr)
            throw Error(Gone("The audio output ", *source));
}

} // namespace tessivar
