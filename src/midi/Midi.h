#pragma once

#include "ControllerMessages.h"
#include "MidiService.h"
#include "Pacer.h"
#include "SerializedMidiService.h"
#include "core/ValueSet.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessivar {

// Raises EMIDIError "(MIDI Output:) <text>" for a non-zero code the service can describe
// ("(MIDI Input:) <text>" for a source's), otherwise the error CreateMMSysError builds for
// it. Does nothing for 0.
void CheckMIDIResult(IMidiService &service, MMResult code, bool input = false);

// One open MIDI output device. Every sending call raises the service's failure as an
// error; the note state changes only after a message was sent.
class IMIDIOut
{
public:
    virtual ~IMIDIOut() = default;

    virtual std::string GetProductName() const = 0;
    // False for a note above 127 or a channel above 15.
    virtual bool GetNoteState(std::uint8_t channel, std::uint8_t note) const = 0;
    virtual bool GetRunningStatus() const = 0;
    // side 0 is left, 1 is right.
    virtual std::uint16_t GetChannelVolume(int side) = 0;
    virtual std::uint16_t GetVolume() = 0;
    virtual void SetRunningStatus(bool on) = 0;
    virtual void SetChannelVolume(int side, std::uint16_t level) = 0;
    virtual void SetVolume(std::uint16_t level) = 0;
    virtual void NoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) = 0;
    virtual void NoteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) = 0;
    // value -8192..8191, 0 is the centre.
    virtual void PitchWheelChange(std::uint8_t channel, std::int16_t value) = 0;
    virtual void ControlChange(std::uint8_t channel, std::uint8_t controller,
                               std::uint8_t value) = 0;
    // The Control Changes of one value beyond a single 7-bit controller (a 14-bit pair, an
    // NRPN; see ControllerMessages.h), one after the other.
    void ControlChanges(std::uint8_t channel, const ControlSequence &messages);
    // All Notes Off (controller 123) on one channel; forgets its sounding notes.
    virtual void AllNotesOff(std::uint8_t channel) = 0;
    // On every channel that has sounding notes, lowest channel first: a Note Off for each of
    // them (velocity 64), then AllNotesOff.
    virtual void SwitchAllNotesOff() = 0;
    virtual void ProgramChange(std::uint8_t channel, std::uint8_t program) = 0;
    // A single-note tuning change (MIDI Tuning Standard) of at most 127 four-byte entries.
    virtual void SendNoteTuning(std::span<const std::uint32_t> entries) = 0;
    // A System Exclusive message, F0 to F7.
    virtual void SystemExclusive(std::span<const std::uint8_t> bytes) = 0;

    // Pacing, for hardware that drops messages sent too close together. A port with a
    // spacing sends on a thread of its own (see Pacer): single messages go at once, ahead of
    // a patch still going out, and what fails is told by TakePacedEvents instead of raised.
    // Without a spacing (0, as at first) everything is sent before the call returns.
    virtual void SetSpacing(std::chrono::microseconds spacing) = 0;
    virtual bool IsPaced() const = 0;
    // Hands over a patch as groups of complete messages, each group to go out whole: it
    // replaces what still waits of the one before. Returns its burst id.
    virtual std::uint64_t QueueBurst(std::vector<WireGroup> groups) = 0;
    // Drops what waits to go out, so what comes next goes at once.
    virtual void DropWaiting() = 0;
    // What the pacer did since the last call; failures carry the service's text.
    virtual std::vector<PacedEvent> TakePacedEvents() = 0;
};

// The port for one device. Destroying it silences its sounding notes, then closes the
// device. It calls the service from the caller's thread and, once paced, from its pacer's:
// hence a service that takes calls one at a time.
class TMIDIOut final : public IMIDIOut
{
public:
    // Opens the device; raises when its capabilities cannot be read or it cannot be opened.
    TMIDIOut(SerializedMidiService &service, unsigned device);
    ~TMIDIOut() override;
    TMIDIOut(const TMIDIOut &) = delete;
    TMIDIOut &operator=(const TMIDIOut &) = delete;

    std::string GetProductName() const override { return caps_.productName; }
    // False once the device cannot be reached through this port any more (see
    // IMidiService::IsOpen); opening the device again gives a port that can.
    bool IsOpen() const { return service_.IsOpen(handle_); }
    bool GetNoteState(std::uint8_t channel, std::uint8_t note) const override;
    bool GetRunningStatus() const override { return runningStatus_; }
    std::uint16_t GetChannelVolume(int side) override;
    std::uint16_t GetVolume() override { return GetChannelVolume(0); }
    void SetRunningStatus(bool on) override;
    void SetChannelVolume(int side, std::uint16_t level) override;
    void SetVolume(std::uint16_t level) override { setStereoVolume(level, level); }
    void NoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) override;
    void NoteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) override;
    void PitchWheelChange(std::uint8_t channel, std::int16_t value) override;
    void ControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) override;
    void AllNotesOff(std::uint8_t channel) override;
    void SwitchAllNotesOff() override;
    void ProgramChange(std::uint8_t channel, std::uint8_t program) override;
    void SendNoteTuning(std::span<const std::uint32_t> entries) override;
    void SystemExclusive(std::span<const std::uint8_t> bytes) override;
    // Setting 0 while a patch still goes out keeps the pacer, sending at once, until it has
    // gone: the first TakePacedEvents after that goes back to sending directly.
    void SetSpacing(std::chrono::microseconds spacing) override;
    bool IsPaced() const override { return pacer_ != nullptr; }
    std::uint64_t QueueBurst(std::vector<WireGroup> groups) override;
    void DropWaiting() override;
    std::vector<PacedEvent> TakePacedEvents() override;

private:
    void sendShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void sendChannelMessage(std::uint8_t kind, std::uint8_t channel, std::uint8_t data1,
                            std::uint8_t data2);
    void sendLongMessage(std::span<const std::uint8_t> bytes);
    void setStereoVolume(std::uint16_t left, std::uint16_t right);

    SerializedMidiService &service_;
    MidiHandle handle_ = 0;
    MidiOutCaps caps_;
    std::uint32_t volume_ = 0xFFFFFFFFu;
    std::uint8_t lastStatus_ = 0;
    bool runningStatus_ = false;
    std::array<ValueSet, 16> notes_{};
    std::chrono::microseconds spacing_{0};
    std::unique_ptr<Pacer> pacer_;
};

// The output a command sends to; raises saying none is open when out is nullptr.
IMIDIOut &OpenOutput(IMIDIOut *out);

// The system's MIDI output devices, listed when this is created and on each Refresh. Each
// entry links to the port open for it, if any, without owning it. Every call to the system's
// service goes through this list's turn-taking, so its ports' pacers may call it too.
class MidiOutputDevices
{
public:
    explicit MidiOutputDevices(IMidiService &system);

    // Lists the devices again. An open port stays open, and stays linked to its entry when
    // a device of the same name is still listed and the port can still reach it.
    void Refresh();

    // Product names in device order; devices whose capabilities cannot be read are left out.
    const std::vector<std::string> &MIDIOutputDeviceNames() const { return names_; }

    // The port of the device at position, opened when no one holds one that still reaches
    // it, or nullptr for a position outside the list. Raises when the device cannot be opened; the
    // links then stay as they were.
    std::shared_ptr<IMIDIOut> OpenMIDIOutput(int position);

    // The service the devices are listed from, one call at a time; its sources are read
    // through it too.
    SerializedMidiService &service() { return service_; }

private:
    void list();

    SerializedMidiService service_;
    std::vector<std::string> names_;
    std::vector<unsigned> devices_;
    std::vector<std::weak_ptr<TMIDIOut>> ports_;
};

} // namespace tessivar
