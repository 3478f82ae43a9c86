/*
 * Wraps another MIDI service so that one mutex admits a single call into it at a time, whichever
 * thread makes it. Each override hands a lambda to call(), which takes the lock, runs the
 * forwarded call and passes its result back. The audio input it gives out is a wrapper too and
 * uses the same mutex, so audio and MIDI calls exclude each other. The lock covers single calls:
 * what one call answered may have changed before the next.
 */
#pragma once

#include "MidiService.h"
#include "audio/AudioInput.h"

#include <mutex>

namespace tessivar {

// Another service used from several threads, one call at a time: the window's thread and
// the pacers of paced ports.
class SerializedMidiService final : public IMidiService
{
public:
    // Runs f as one more call: no other call runs meanwhile.
    template <class F> auto call(F &&f)
    {
        // Held until f has returned or thrown. The mutex is not recursive, so f must work on the
        // wrapped service directly: calling a method of this object from it would lock the mutex
        // twice on one thread.
        const std::lock_guard lock(mutex_);
        return f();
    }

    explicit SerializedMidiService(IMidiService &service) : service_(service) {}

    void Refresh() override
    {
        return call([&] { service_.Refresh(); });
    }
    unsigned GetNumDevs() override
    {
        // A Refresh on another thread may come between this and GetDevCaps, so a number below this
        // count can be out of range by then.
        return call([&] { return service_.GetNumDevs(); });
    }
    MMResult GetDevCaps(unsigned device, MidiOutCaps &caps) override
    {
        return call([&] { return service_.GetDevCaps(device, caps); });
    }
    MMResult Open(unsigned device, MidiHandle &handle) override
    {
        return call([&] { return service_.Open(device, handle); });
    }
    MMResult Close(MidiHandle handle) override
    {
        return call([&] { return service_.Close(handle); });
    }
    bool IsOpen(MidiHandle handle) override
    {
        return call([&] { return service_.IsOpen(handle); });
    }
    MMResult ShortMsg(MidiHandle handle, std::uint32_t word) override
    {
        return call([&] { return service_.ShortMsg(handle, word); });
    }
    MMResult PacedShortMsg(MidiHandle handle, std::uint32_t word, const PacedTime &time) override
    {
        // Forwarded by name because the inherited default would fall back to ShortMsg and lose the
        // due time and least gap.
        return call([&] { return service_.PacedShortMsg(handle, word, time); });
    }
    MMResult LongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes) override
    {
        return call([&] { return service_.LongMsg(handle, bytes); });
    }
    MMResult PacedLongMsg(MidiHandle handle, std::span<const std::uint8_t> bytes,
                          const PacedTime &time) override
    {
        return call([&] { return service_.PacedLongMsg(handle, bytes, time); });
    }
    bool GetErrorText(MMResult code, std::string &text) override
    {
        return call([&] { return service_.GetErrorText(code, text); });
    }
    MMResult GetVolume(MidiHandle handle, std::uint32_t &volume) override
    {
        return call([&] { return service_.GetVolume(handle, volume); });
    }
    MMResult SetVolume(MidiHandle handle, std::uint32_t volume) override
    {
        return call([&] { return service_.SetVolume(handle, volume); });
    }
    void RefreshSources() override
    {
        // The source calls have defaults in the interface that report no input; without these
        // overrides the wrapped service's sources would stay hidden.
        call([&] { service_.RefreshSources(); });
    }
    unsigned GetNumSources() override
    {
        return call([&] { return service_.GetNumSources(); });
    }
    MMResult GetSourceName(unsigned source, std::string &name) override
    {
        return call([&] { return service_.GetSourceName(source, name); });
    }
    MMResult OpenSource(unsigned source, MidiHandle &handle) override
    {
        return call([&] { return service_.OpenSource(source, handle); });
    }
    MMResult CloseSource(MidiHandle handle) override
    {
        return call([&] { return service_.CloseSource(handle); });
    }
    MMResult ReadSource(MidiHandle handle, std::vector<MidiInMessage> &messages) override
    {
        return call([&] { return service_.ReadSource(handle, messages); });
    }

    // The service's audio input, its calls taking their turns with the others.
    IAudioInput *AudioInput() override
    {
        // The wrapped pointer serves only as a yes or no: given out itself, it would let callers
        // past the mutex.
        return call([&] { return service_.AudioInput(); }) != nullptr ? &audio_ : nullptr;
    }

private:
    class SerializedAudioInput final : public IAudioInput
    {
    public:
        explicit SerializedAudioInput(SerializedMidiService &outer) : outer_(outer) {}
        std::vector<std::string> AudioSources() override
        {
            // input() is evaluated inside the lambda because it calls the wrapped service as well.
            // Its result is dereferenced, so that service must have an audio input at that moment.
            return outer_.call([&] { return input().AudioSources(); });
        }
        void ConnectAudio(const std::string &left, const std::string &right) override
        {
            outer_.call([&] { input().ConnectAudio(left, right); });
        }
        void DisconnectAudio() override
        {
            outer_.call([&] { input().DisconnectAudio(); });
        }
        void StartRecording() override
        {
            outer_.call([&] { input().StartRecording(); });
        }
        void StopRecording() override
        {
            outer_.call([&] { input().StopRecording(); });
        }
        Sources AudioConnected() override
        {
            return outer_.call([&] { return input().AudioConnected(); });
        }
        unsigned AudioSampleRate() override
        {
            return outer_.call([&] { return input().AudioSampleRate(); });
        }
        std::uint64_t AudioFrameNow() override
        {
            return outer_.call([&] { return input().AudioFrameNow(); });
        }
        void TakeAudio(std::vector<float> &left, std::vector<float> &right,
                       std::uint64_t &firstFrame) override
        {
            // One turn fills both channels and the first frame, so no other call comes between
            // them.
            outer_.call([&] { input().TakeAudio(left, right, firstFrame); });
        }

    private:
        // Asked under the turn: a service may bring audio in only once it is loaded.
        IAudioInput &input() { return *outer_.service_.AudioInput(); }
        SerializedMidiService &outer_;
    };

    // Not owned: it must outlive this object.
    IMidiService &service_;
    std::mutex mutex_;
    // Its constructor only binds the reference, so *this can be passed while this object is still
    // being constructed.
    SerializedAudioInput audio_{*this};
};

} // namespace tessivar
