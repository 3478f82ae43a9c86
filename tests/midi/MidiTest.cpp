/*
 * Checks the MIDI layer from error codes up to threads, mostly by comparing exact bytes. For
 * output, TMIDIOut packs channel messages into words and sends them through a
 * SerializedMidiService to a FakeMidiService, which records the calls and can be told to fail.
 * MidiOutputDevices shares such ports, and CompositeMidiService joins several services into one
 * numbering. ShortMessageDecoder turns words back into complete messages, and RecentMessages picks
 * which of them to send again after a gap. InputRing carries incoming messages from one thread to
 * another and reports when it had to drop some.
 */
#include "midi/Midi.h"
#include "midi/CompositeMidiService.h"
#include "midi/InputRing.h"
#include "midi/MMSysError.h"
#include "midi/RecentMessages.h"
#include "midi/WireFormat.h"
#include "support/FakeMidiService.h"
#include "support/Raises.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <typeinfo>

using namespace tessivar;
using tessivar::testing::FakeMidiService;
using tessivar::testing::MessageOf;

namespace {

// Bytes of a short-message word, lowest first, as many as the status calls for.
std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2 = 0)
{
    // The first byte sits lowest: word(0xB0, 0x4A, 0x40) is 0x00404AB0. A message of two bytes
    // leaves the third at zero.
    return b0 | std::uint32_t(b1) << 8 | std::uint32_t(b2) << 16;
}

class Port : public ::testing::Test
{
protected:
    Port()
    {
        // Device 0 has no volume control and device 1 has one. 0x1001 is a code the service has
        // its own text for, so tests use it as the failure that must come out as EMIDIError.
        service.devices = {{"Synth A"}, {"Synth B", kSupportsVolume}};
        service.texts[0x1001] = "the cable is out";
    }
    // The service must stay declared before the wrapper, which is built on a reference to it and
    // has to be destroyed first.
    FakeMidiService service;
    SerializedMidiService serialized{service};
};

TEST(MMSysError, EachCodeRangeHasItsTypeAndText)
{
    // The codes sit at the edges of each range: 20 still has a text and 21 has just its number, 32
    // to 35 are wave errors, 64 to 69 MIDI errors and 1024 to 1026 mixer errors. A code in the
    // gaps falls back to the general type with "#" and the number, up to the largest 32-bit value.
    const struct
    {
        std::uint32_t code;
        const std::type_info &type;
        const char *message;
    } cases[] = {
        {1, typeid(EMMSysError), "Multimedia System Error:\rUnspecified error"},
        {4, typeid(EMMSysError), "Multimedia System Error:\rDevice already allocated"},
        {12, typeid(EMMSysError),
         "Multimedia System Error:\rHandle being used simultaneously on another thread (eg "
         "callback)"},
        {20, typeid(EMMSysError), "Multimedia System Error:\rDriver does not call DriverCallback"},
        {21, typeid(EMMSysError), "Multimedia System Error #21"},
        {31, typeid(EMMSysError), "Multimedia System Error #31"},
        {32, typeid(EWaveError), "Wave I/O Error:\runsupported wave format"},
        {35, typeid(EWaveError), "Wave I/O Error:\rdevice is synchronous"},
        {36, typeid(EMMSysError), "Multimedia System Error #36"},
        {64, typeid(EMIDIError), "MIDI Error:\rMIDI buffer not prepared"},
        {65, typeid(EMIDIError), "MIDI Error:\rThere are still buffers in the queue"},
        {69, typeid(EMIDIError), "MIDI Error:\rInvalid setup"},
        {70, typeid(EMMSysError), "Multimedia System Error #70"},
        {1023, typeid(EMMSysError), "Multimedia System Error #1023"},
        {1024, typeid(EMixerError), "Mixer Error:\rInvalid mixer line"},
        {1026, typeid(EMixerError), "Mixer Error:\rInvalid value"},
        {1027, typeid(EMMSysError), "Multimedia System Error #1027"},
        {4294967295u, typeid(EMMSysError), "Multimedia System Error #4294967295"},
    };
    for (const auto &c : cases) {
        try {
            // The error arrives as an exception pointer, so it is thrown to be looked at. Catching
            // by reference keeps the real type, which typeid then reads.
            std::rethrow_exception(CreateMMSysError(c.code));
        } catch (const EMMSysError &e) {
            EXPECT_EQ(typeid(e), c.type) << c.code;
            EXPECT_EQ(e.message(), c.message) << c.code;
            // Code that knows just the base Error must get the same text from what().
            const Error &general = e;
            EXPECT_STREQ(general.what(), c.message);
        }
    }
}

TEST_F(Port, CheckMIDIResultUsesTheServiceTextFirst)
{
    // Zero is success and must not throw.
    EXPECT_NO_THROW(CheckMIDIResult(service, 0));
    EXPECT_EQ(MessageOf<EMIDIError>([&] { CheckMIDIResult(service, 0x1001); }),
              "(MIDI Output:) the cable is out");
    // The service's text is cut at 255 characters; the prefix in front of it does not count
    // towards that.
    service.texts[0x1002] = std::string(300, 'x');
    EXPECT_EQ(MessageOf<EMIDIError>([&] { CheckMIDIResult(service, 0x1002); }),
              "(MIDI Output:) " + std::string(255, 'x'));
    // The service has no text for 68, so the built-in table answers, without the "(MIDI Output:)"
    // prefix.
    EXPECT_EQ(MessageOf<EMIDIError>([&] { CheckMIDIResult(service, 68); }),
              "MIDI Error:\rNo device found");
}

TEST_F(Port, ChannelMessagesAreExactBytes)
{
    TMIDIOut out(serialized, 0);
    out.ControlChange(0, 74, 64);
    // 200 & 0x7F is 72, or 0x48, and 130 & 0x7F is 2. Channels count from zero, so 9 gives status
    // 0xB9.
    out.ControlChange(9, 200, 130); // only the low seven bits of data reach the wire
    out.NoteOn(15, 60, 127);
    out.NoteOff(1, 60, 0);
    out.ProgramChange(3, 5);
    // The wheel is signed around its centre and goes out as value + 8192 in two seven-bit halves,
    // low half first: 0 becomes 8192 (00 40), -8192 becomes 0 (00 00) and 8191 becomes 16383 (7F
    // 7F).
    out.PitchWheelChange(0, 0);
    out.PitchWheelChange(0, -8192);
    out.PitchWheelChange(0, 8191);
    EXPECT_EQ(service.words(), (std::vector<std::uint32_t>{
                                   word(0xB0, 0x4A, 0x40),
                                   word(0xB9, 0x48, 0x02),
                                   word(0x9F, 0x3C, 0x7F),
                                   word(0x81, 0x3C, 0x00),
                                   word(0xC3, 0x05, 0x00),
                                   word(0xE0, 0x00, 0x40),
                                   word(0xE0, 0x00, 0x00),
                                   word(0xE0, 0x7F, 0x7F),
                               }));
}

// One call per kind of wide value, each sent whole; extreme numbers and values.
TEST_F(Port, WideValuesAreExactBytes)
{
    TMIDIOut out(serialized, 0);
    // A pair splits the value into value / 128 on the first controller and value % 128 on the
    // second: 16383 gives 127 and 127, and 128 on the next line gives 1 and 0.
    out.ControlChanges(2, ControllerPairMessages(16, 48, 16383));
    out.ControlChanges(2, ControllerPairMessages(1, 33, 128));
    out.ControlChanges(15, NRPNMessages(16383, 0));
    // Controllers 99 and 98 choose the parameter before 6 and 38 carry the value, since a receiver
    // applies data to the parameter chosen last. 1234 is 9 * 128 + 82, and 8193 is 64 * 128 + 1.
    out.ControlChanges(0, NRPNMessages(1234, 8193));
    // The coarse form sends the value on controller 6 alone and no controller 38, so 127 goes out
    // as it is.
    out.ControlChanges(1, NRPNMSBMessages(128, 127));
    // Setting 101 and 100 to 127 deselects the parameter, so stray data entry changes nothing.
    out.ControlChanges(3, RPNNullMessages());
    EXPECT_EQ(service.words(), (std::vector<std::uint32_t>{
                                   word(0xB2, 16, 127),
                                   word(0xB2, 48, 127), //
                                   word(0xB2, 1, 1),
                                   word(0xB2, 33, 0), //
                                   word(0xBF, 99, 127),
                                   word(0xBF, 98, 127), //
                                   word(0xBF, 6, 0),
                                   word(0xBF, 38, 0), //
                                   word(0xB0, 99, 9),
                                   word(0xB0, 98, 82), //
                                   word(0xB0, 6, 64),
                                   word(0xB0, 38, 1), //
                                   word(0xB1, 99, 1),
                                   word(0xB1, 98, 0),  //
                                   word(0xB1, 6, 127), //
                                   word(0xB3, 101, 127),
                                   word(0xB3, 100, 127),
                               }));
}

TEST_F(Port, RunningStatusLeavesOutARepeatedStatus)
{
    TMIDIOut out(serialized, 0);
    EXPECT_FALSE(out.GetRunningStatus());
    out.ControlChange(0, 74, 64);
    out.SetRunningStatus(true);
    EXPECT_TRUE(out.GetRunningStatus());
    out.ControlChange(0, 74, 64); // the status was forgotten when the switch was set
    out.ControlChange(0, 74, 65);
    // A new status has to be sent and replaces the remembered one, so the next note goes out as
    // two data bytes and the Control Change after it needs its status again.
    out.NoteOn(0, 60, 1);
    out.NoteOn(0, 61, 1);
    out.ControlChange(0, 74, 66);

    service.failSend = [](const auto &) { return MMResult(0x1001); };
    EXPECT_THROW(out.ControlChange(1, 1, 1), EMIDIError);
    service.failSend = nullptr;
    out.ControlChange(1, 1, 2); // B1 never reached the device, so it is sent again

    // The failed send is not among the recorded words. Where the status is left out, the first
    // data byte moves to the lowest place, as in word(0x4A, 0x41).
    EXPECT_EQ(service.words(), (std::vector<std::uint32_t>{
                                   word(0xB0, 0x4A, 0x40),
                                   word(0xB0, 0x4A, 0x40),
                                   word(0x4A, 0x41),
                                   word(0x90, 0x3C, 0x01),
                                   word(0x3D, 0x01),
                                   word(0xB0, 0x4A, 0x42),
                                   word(0xB1, 0x01, 0x02),
                               }));
}

TEST_F(Port, NotesAreTrackedAndSilenced)
{
    TMIDIOut out(serialized, 0);
    out.NoteOn(2, 60, 100);
    out.NoteOn(0, 200, 1); // beyond 127: sent with the low seven bits, never tracked
    EXPECT_TRUE(out.GetNoteState(2, 60));
    EXPECT_FALSE(out.GetNoteState(0, 200));
    // A channel past 15 simply answers false.
    EXPECT_FALSE(out.GetNoteState(16, 60));

    service.failSend = [](const auto &) { return MMResult(0x1001); };
    // The sends fail from here on while note 60 on channel 2 is still sounding, so both starting a
    // note and silencing everything are tried against a dead device.
    EXPECT_THROW(out.NoteOn(5, 61, 1), EMIDIError);
    EXPECT_FALSE(out.GetNoteState(5, 61)) << "a failed Note On is not sounding";
    EXPECT_THROW(out.SwitchAllNotesOff(), EMIDIError);
    EXPECT_TRUE(out.GetNoteState(2, 60)) << "a failed All Notes Off forgets nothing";
    service.failSend = nullptr;

    service.calls.clear();
    out.NoteOn(0, 10, 0);
    out.NoteOff(0, 10, 0);
    // The held note gets its own Note Off with velocity 64, then channel 2 gets controller 123
    // (0x7B). The second call finds nothing tracked and sends nothing. Channel 0 gets no All Notes
    // Off either, as its note 200 was not tracked.
    out.SwitchAllNotesOff();
    out.SwitchAllNotesOff();
    EXPECT_EQ(service.words(), (std::vector<std::uint32_t>{
                                   word(0x90, 10, 0),
                                   word(0x80, 10, 0),
                                   word(0x80 | 2, 60, 64),
                                   word(0xB2, 0x7B, 0x00),
                               }));
    for (std::uint8_t ch = 0; ch < 16; ++ch)
        EXPECT_FALSE(out.GetNoteState(ch, 60));
}

TEST_F(Port, DestroyingSilencesThenCloses)
{
    {
        // The inner scope ends the port's life, so the calls recorded after the clear are the
        // destructor's own.
        TMIDIOut out(serialized, 0);
        out.NoteOn(3, 64, 90);
        out.NoteOn(1, 64, 90);
        service.calls.clear();
    }
    // Two messages for each of the two channels and one close. Channels are silenced in ascending
    // order, although channel 3 was played first.
    ASSERT_EQ(service.calls.size(), 5u);
    EXPECT_EQ(service.calls[0].value, word(0x81, 64, 64)) << "each note's own Note Off first";
    EXPECT_EQ(service.calls[1].value, word(0xB1, 0x7B, 0x00));
    EXPECT_EQ(service.calls[2].value, word(0x83, 64, 64));
    EXPECT_EQ(service.calls[3].value, word(0xB3, 0x7B, 0x00));
    EXPECT_EQ(service.calls[4].what, "close");

    service.calls.clear();
    {
        TMIDIOut out(serialized, 0);
        out.NoteOn(0, 64, 90);
        // Set while the port is alive, so the sends in its destructor are the ones that fail. An
        // exception leaving the destructor would end the program, and skipping the close would
        // leave the device open.
        service.failSend = [](const auto &) { return MMResult(0x1001); };
    }
    EXPECT_EQ(service.calls.back().what, "close") << "a failing silence still closes";
}

TEST_F(Port, VolumeGoesThroughTheCache)
{
    TMIDIOut quiet(serialized, 0); // no volume control
    // Channel 0 is the low half of the volume word and channel 1 the high half.
    EXPECT_EQ(quiet.GetChannelVolume(0), 0x5678);
    EXPECT_EQ(quiet.GetChannelVolume(1), 0x1234);
    // Without volume support the level is not passed to the device at all.
    quiet.SetVolume(7);
    EXPECT_EQ(service.count("setvolume"), 0);

    TMIDIOut out(serialized, 1);
    service.deviceVolume = 0xFFFFFFFF;
    out.SetVolume(0xFFFF); // equal to the cache: nothing happens
    EXPECT_EQ(service.count("setvolume"), 0);
    // The first call reaches the device and the second, equal to the cache now, does not. One
    // level fills both halves: 0x1000 becomes 0x10001000.
    out.SetVolume(0x1000);
    out.SetVolume(0x1000);
    EXPECT_EQ(service.count("setvolume"), 1);
    EXPECT_EQ(service.calls.back().value, 0x10001000u);
    // 0x2222 replaces the high half and 0x1000 stays in the low one, giving 0x22221000.
    out.SetChannelVolume(1, 0x2222); // keeps the left side as the device has it
    EXPECT_EQ(service.calls.back().value, 0x22221000u);
    EXPECT_EQ(out.GetVolume(), 0x1000);

    service.setVolumeResult = 0x1001;
    EXPECT_THROW(out.SetVolume(3), EMIDIError);
    // The failed level never reached the device, so asking for it again must try again.
    service.setVolumeResult = kMidiOk;
    // Counted afresh here, so the check does not depend on whether the fake recorded the failed
    // attempt.
    const int before = service.count("setvolume");
    out.SetVolume(3);
    EXPECT_EQ(service.count("setvolume"), before + 1);
    EXPECT_EQ(service.calls.back().value, 0x00030003u);
}

TEST_F(Port, NoteTuningIsOneSystemExclusiveMessage)
{
    TMIDIOut out(serialized, 0);
    // Each entry is one note, its lowest byte sent first: 0x7F40013C becomes 3C 01 40 7F, that is
    // key 60 and then its new pitch. The seventh byte of the message is the number of entries,
    // here 2, so the whole is 7 + 2 * 4 + 1 = 16 bytes.
    const std::uint32_t entries[] = {0x7F40013C, 0x00000045};
    out.SendNoteTuning(entries);
    ASSERT_EQ(service.calls.back().what, "long");
    EXPECT_EQ(service.calls.back().bytes,
              (std::vector<std::uint8_t>{0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x02, 0x3C, 0x01, 0x40,
                                         0x7F, 0x45, 0x00, 0x00, 0x00, 0xF7}));
    // The count is a single seven-bit data byte, so 127 entries is the most one message can
    // announce.
    EXPECT_THROW(out.SendNoteTuning(std::vector<std::uint32_t>(128)), EMIDIError);
}

TEST_F(Port, DeviceListSharesOnePortPerDevice)
{
    // Broken cannot be listed and Busy can be listed but not opened. The list therefore has three
    // positions for devices 0, 2 and 3.
    service.devices = {{"A"}, {"Broken", 0, 5}, {"C"}, {"Busy", 0, 0, 0x1001}};
    MidiOutputDevices list(service);
    EXPECT_EQ(list.MIDIOutputDeviceNames(), (std::vector<std::string>{"A", "C", "Busy"}));
    // A position outside the list, on either side, gives no port and no error; 3 is one past the
    // end.
    EXPECT_EQ(list.OpenMIDIOutput(-1), nullptr);
    EXPECT_EQ(list.OpenMIDIOutput(3), nullptr);

    auto a = list.OpenMIDIOutput(0);
    auto again = list.OpenMIDIOutput(0);
    EXPECT_EQ(a, again);
    EXPECT_EQ(service.count("open"), 1);
    auto c = list.OpenMIDIOutput(1);
    EXPECT_EQ(service.calls.back().value, 2u) << "position 1 is device 2";
    EXPECT_EQ(c->GetProductName(), "C");

    EXPECT_THROW(list.OpenMIDIOutput(2), EMIDIError);
    EXPECT_EQ(list.OpenMIDIOutput(0), a) << "a failed open leaves the other links";

    // The list does not keep a port alive by itself: the device closes when the last holder lets
    // go, and the next request opens it again.
    a.reset();
    EXPECT_EQ(service.count("close"), 0) << "still held";
    again.reset();
    EXPECT_EQ(service.count("close"), 1);
    auto reopened = list.OpenMIDIOutput(0);
    // A, C and A once more; the failed attempt on Busy is not counted.
    EXPECT_EQ(service.count("open"), 3);
}

// After a server restart the port held for a device reaches nothing: choosing the device
// again, with or without the list read again first, must give a port that works.
TEST_F(Port, APortThatCanNoLongerSendIsOpenedAfresh)
{
    service.devices = {{"A"}, {"C"}};
    for (const bool refreshFirst : {false, true}) {
        MidiOutputDevices list(service);
        // The port stays held through the whole pass. If it were let go, the list would have
        // nothing to share and would open a new one anyway, proving nothing.
        auto held = list.OpenMIDIOutput(0);
        // The service is shared by both passes, so opens are counted relative to the start of
        // each.
        const int opens = service.count("open");
        service.gone.insert(100);
        if (refreshFirst)
            list.Refresh();
        auto chosen = list.OpenMIDIOutput(0);
        EXPECT_NE(chosen, held) << refreshFirst;
        EXPECT_EQ(service.count("open"), opens + 1) << refreshFirst;
        EXPECT_TRUE(service.IsOpen(100)) << refreshFirst;
        EXPECT_EQ(list.OpenMIDIOutput(0), chosen) << "the live port is shared again";
    }
}

TEST(ShortMessageDecoder, MakesCompleteMessages)
{
    // One decoder runs through all the cases, so their order matters: each word is read with the
    // running status left by those before it. A word whose first byte is below 0x80 has no status
    // of its own, so after C3 05 the word 06 00 becomes C3 06, with the unused third byte dropped.
    ShortMessageDecoder d;
    const struct
    {
        std::uint32_t word;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {word(0x4A, 0x40), {}}, // running status with nothing before it
        {word(0xB0, 0x4A, 0x40), {0xB0, 0x4A, 0x40}},
        {word(0x4A, 0x41), {0xB0, 0x4A, 0x41}},
        {word(0xC3, 0x05), {0xC3, 0x05}},
        {word(0x06, 0x00), {0xC3, 0x06}},
        {word(0xD0, 0x10), {0xD0, 0x10}},
        {word(0xE0, 0x7F, 0x7F), {0xE0, 0x7F, 0x7F}},
        {word(0xF8, 0x00), {0xF8}}, // real time keeps the running status
        {word(0x01, 0x02), {0xE0, 0x01, 0x02}},
        {word(0xF3, 0x05), {0xF3, 0x05}}, // system common ends it
        {word(0x01, 0x02), {}},
        {word(0xF0, 0x01), {}},
        {word(0xF4, 0x01), {}},
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, 3> out{};
        const std::size_t n = d.decode(c.word, out);
        // Just the first n bytes count; n is zero for a word that makes no message.
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + long(n)), c.bytes)
            << std::hex << c.word;
    }
}

TEST(ShortMessageDecoder, AFailedSendKeepsTheRunningStatus)
{
    ShortMessageDecoder decoder;
    ResultTexts texts;
    std::vector<std::vector<std::uint8_t>> wire;
    bool fail = false;
    const auto send = [&](std::span<const std::uint8_t> bytes) -> MMResult {
        // The refusal is turned into a result code through the ResultTexts, the same object that
        // SendShortMessage is given.
        if (fail)
            return texts.code("the device refused");
        wire.emplace_back(bytes.begin(), bytes.end());
        return kMidiOk;
    };
    EXPECT_EQ(SendShortMessage(decoder, texts, word(0xB0, 0x4A, 0x40), send), kMidiOk);
    fail = true;
    // If this Note On were remembered although it failed, the next two data bytes would go out as
    // 90 4A 41 and start a note instead of moving a controller.
    EXPECT_NE(SendShortMessage(decoder, texts, word(0x90, 0x3C, 0x7F), send), kMidiOk);
    fail = false;
    EXPECT_EQ(SendShortMessage(decoder, texts, word(0x4A, 0x41), send), kMidiOk);
    EXPECT_EQ(wire,
              (std::vector<std::vector<std::uint8_t>>{{0xB0, 0x4A, 0x40}, {0xB0, 0x4A, 0x41}}));
}

TEST(RecentMessages, SendsAgainWhatALaterMessageDidNotReplace)
{
    using Messages = std::vector<std::vector<std::uint8_t>>;
    // Copies come back in the order of their last sending. In the first case controller 1 is sent
    // in cycles 0 and 2, so the copy from cycle 0 is dropped and controller 2 comes first. In the
    // Program Change case B0 1 1 is replaced by B0 1 4, which keeps its later place. The long
    // System Exclusive message has 33 bytes, which is too long to be kept.
    const struct
    {
        const char *what;
        Messages sent; // one a cycle, from cycle 0
        // The first cycle of the window: with 1, the message from cycle 0 is not sent again.
        std::uint64_t from;
        Messages again;
    } cases[] = {
        {"a newer value for the same controller wins",
         {{0xB0, 1, 1}, {0xB0, 2, 2}, {0xB0, 1, 3}},
         0,
         {{0xB0, 2, 2}, {0xB0, 1, 3}}},
        {"another channel is another controller",
         {{0xB0, 1, 1}, {0xB1, 1, 2}},
         0,
         {{0xB0, 1, 1}, {0xB1, 1, 2}}},
        {"a Note On never", {{0x90, 60, 100}, {0x90, 61, 0}}, 0, {}},
        {"a Note Off, unless the note was played again",
         {{0x80, 60, 0}, {0x80, 61, 0}, {0x90, 60, 90}},
         0,
         {{0x80, 61, 0}}},
        {"All Notes Off, unless a note followed on its channel",
         {{0xB0, 123, 0}, {0xB1, 123, 0}, {0xB2, 120, 0}, {0x90, 60, 90}},
         0,
         {{0xB1, 123, 0}, {0xB2, 120, 0}}},
        {"program and pitch wheel: the last per channel",
         {{0xC0, 5}, {0xE0, 0, 64}, {0xC0, 6}, {0xE1, 1, 1}},
         0,
         {{0xE0, 0, 64}, {0xC0, 6}, {0xE1, 1, 1}}},
        {"only the window",
         {{0xB0, 1, 1}, {0xB0, 2, 2}, {0xB0, 3, 3}},
         1,
         {{0xB0, 2, 2}, {0xB0, 3, 3}}},
        {"an old message replaced from outside the window stays replaced",
         {{0xB0, 1, 1}, {0xB0, 1, 2}},
         0,
         {{0xB0, 1, 2}}},
        {"system messages are not kept, nor a long System Exclusive one",
         {{0xF8}, {0xF0, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}},
         0,
         {}},
        {"a parameter's System Exclusive message, unless the same went out again",
         {{0xF0, 0x7D, 0x01, 0xF7},
          {0xF0, 0x7D, 0x02, 0xF7},
          {0xB0, 1, 1},
          {0xF0, 0x7D, 0x01, 0xF7}},
         0,
         {{0xF0, 0x7D, 0x02, 0xF7}, {0xB0, 1, 1}, {0xF0, 0x7D, 0x01, 0xF7}}},
        {"a Program Change brings what followed it on its channel",
         {{0xC0, 5}, {0xB0, 1, 1}, {0xB1, 2, 2}, {0xB0, 3, 3}, {0xB0, 1, 4}},
         0,
         {{0xC0, 5}, {0xB1, 2, 2}, {0xB0, 3, 3}, {0xB0, 1, 4}}},
    };
    for (const auto &c : cases) {
        RecentMessages recent;
        // The index doubles as the cycle number, so every message gets a cycle to itself.
        for (std::size_t i = 0; i < c.sent.size(); ++i)
            recent.sent(c.sent[i], i);
        Messages again;
        const std::size_t count = recent.resendSince(c.from, [&](std::span<const std::uint8_t> b) {
            again.emplace_back(b.begin(), b.end());
        });
        EXPECT_EQ(again, c.again) << c.what;
        EXPECT_EQ(count, c.again.size()) << c.what;
    }
}

// On a loaded machine xruns come one after another: each message goes out twice at most, and
// a Program Change sent again is followed by the controllers that followed it the first time.
TEST(RecentMessages, SendsEachMessageAgainOnceAndAProgramChangeNeverAlone)
{
    using Messages = std::vector<std::vector<std::uint8_t>>;
    RecentMessages recent;
    Messages again;
    // Clearing first means each call returns just what that one resend gave.
    const auto resend = [&](std::uint64_t from) {
        again.clear();
        recent.resendSince(
            from, [&](std::span<const std::uint8_t> b) { again.emplace_back(b.begin(), b.end()); });
        return again;
    };
    recent.sent(std::vector<std::uint8_t>{0xB0, 1, 1}, 0);
    recent.sent(std::vector<std::uint8_t>{0xB0, 2, 2}, 1);
    EXPECT_EQ(resend(0), (Messages{{0xB0, 1, 1}, {0xB0, 2, 2}}));
    EXPECT_EQ(resend(0), Messages{}) << "a second xrun right after";
    recent.sent(std::vector<std::uint8_t>{0xC0, 9}, 2);
    recent.sent(std::vector<std::uint8_t>{0xB0, 3, 3}, 3);
    // The window starts at the Program Change, and controller 3, sent after it on the same
    // channel, comes along in the same order.
    EXPECT_EQ(resend(2), (Messages{{0xC0, 9}, {0xB0, 3, 3}}));
    recent.sent(std::vector<std::uint8_t>{0xB0, 4, 4}, 4);
    // The window covers everything from the start, yet the four older messages have had their
    // second sending, so just the new one goes out.
    EXPECT_EQ(resend(0), (Messages{{0xB0, 4, 4}}));
}

// For an output that keeps a spacing, copies are marked and taken a few at a time, as the
// spacing lets them go; one that a newer message replaced meanwhile is never sent.
TEST(RecentMessages, MarkedCopiesGoAsTheyAreTakenAndNeverAfterANewerValue)
{
    using Messages = std::vector<std::vector<std::uint8_t>>;
    RecentMessages recent;
    for (std::uint8_t c = 1; c <= 4; ++c)
        recent.sent(std::vector<std::uint8_t>{0xB0, c, 10}, 0);
    // Marking sends nothing by itself; it returns how many copies are now waiting.
    EXPECT_EQ(recent.markSince(0), 4u);
    Messages taken;
    const auto take = [&](std::size_t room) {
        taken.clear();
        recent.sendMarked([&](std::span<const std::uint8_t> b) {
            // Returning false stops the round and leaves this copy marked for the next one. With
            // room for one, the first call takes controller 1 and the second refuses controller 2.
            if (taken.size() == room)
                return false;
            taken.emplace_back(b.begin(), b.end());
            return true;
        });
        return taken;
    };
    EXPECT_EQ(take(1), (Messages{{0xB0, 1, 10}})) << "one fits this cycle";
    EXPECT_TRUE(recent.anyMarked());
    // Controller 2 is still marked with the value 10. The new value removes that copy, which
    // leaves 3 and 4 for the next round.
    recent.sent(std::vector<std::uint8_t>{0xB0, 2, 99}, 1); // a newer value went out
    EXPECT_EQ(take(5), (Messages{{0xB0, 3, 10}, {0xB0, 4, 10}}));
    EXPECT_FALSE(recent.anyMarked());
    // Controllers 1, 3 and 4 have gone out twice by now, while the value 99 has gone out once.
    EXPECT_EQ(recent.markSince(0), 1u) << "only the newest value is still due once";
}

TEST(RecentMessages, KeepsTheNewestWhenFull)
{
    RecentMessages recent;
    // The surplus of 44 is what the store must give up.
    const std::size_t total = RecentMessages::kCapacity + 44;
    // Each i gets a channel and controller of its own, i / 128 and i % 128, so no message replaces
    // another and a loss can come from the limit alone. This works as long as total is at most 16
    // * 128 = 2048.
    for (std::size_t i = 0; i < total; ++i)
        recent.sent(
            std::vector<std::uint8_t>{std::uint8_t(0xB0 | (i / 128)), std::uint8_t(i % 128), 1}, i);
    std::size_t first = total;
    const std::size_t count = recent.resendSince(0, [&](std::span<const std::uint8_t> b) {
        // Turns channel and controller back into i. The lowest one left is 44, so messages 0 to
        // 43, the oldest, were dropped.
        first = std::min(first, std::size_t((b[0] & 0x0F) * 128 + b[1]));
    });
    EXPECT_EQ(count, RecentMessages::kCapacity);
    EXPECT_EQ(first, 44u);
}

TEST(CompositeMidiService, ListsBackendsInOrderAndKeepsTheirTexts)
{
    auto first = std::make_unique<FakeMidiService>();
    auto second = std::make_unique<FakeMidiService>();
    first->devices = {{"alsa 1"}};
    second->devices = {{"jack 1"}, {"jack 2"}};
    second->texts[0x1000] = "The JACK server has stopped";
    // The composite takes ownership below; this pointer stays usable for as long as the composite
    // lives.
    FakeMidiService *jack = second.get();
    std::vector<std::unique_ptr<IMidiService>> backends;
    backends.push_back(std::move(first));
    backends.push_back(std::move(second));
    CompositeMidiService composite(std::move(backends));

    MidiOutputDevices list(composite);
    EXPECT_EQ(list.MIDIOutputDeviceNames(),
              (std::vector<std::string>{"alsa 1", "jack 1", "jack 2"}));
    auto port = list.OpenMIDIOutput(2);
    port->ControlChange(0, 1, 2);
    EXPECT_EQ(jack->words(), (std::vector<std::uint32_t>{word(0xB0, 1, 2)}));
    // Position 2 in the joined list is device 1 of the second service, after the one device of the
    // first.
    EXPECT_EQ(jack->calls.front().value, 1u);

    // The text for 0x1000 is known to the second service alone, so the composite has to find it
    // there.
    jack->failSend = [](const auto &) { return MMResult(0x1000); };
    EXPECT_EQ(MessageOf<EMIDIError>([&] { port->ControlChange(0, 1, 2); }),
              "(MIDI Output:) The JACK server has stopped");
    // For this code no service text is set, so the general table and the general error type take
    // over.
    jack->failSend = [](const auto &) { return MMResult(kInvalidHandle); };
    EXPECT_EQ(MessageOf<EMMSysError>([&] { port->ControlChange(0, 1, 2); }),
              "Multimedia System Error:\rDevice handle is invalid");
    jack->failSend = nullptr;

    // Sources are numbered the same way, in a list of their own.
    jack->sources = {{"jack synth"}};
    // The sources were added after the composite was built, so they have to be read again before
    // they can be counted.
    composite.RefreshSources();
    ASSERT_EQ(composite.GetNumSources(), 1u);
    MidiHandle source = 0;
    ASSERT_EQ(composite.OpenSource(0, source), kMidiOk);
    jack->arriving = {{{0xB0, 74, 1}, 3, {}}};
    // The read reports an error and still delivers the message that had arrived, so a stopped
    // server does not swallow the last input.
    jack->readResult = 0x1000;
    std::vector<MidiInMessage> read;
    EXPECT_THROW(CheckMIDIResult(composite, composite.ReadSource(source, read), true), EMIDIError);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(composite.CloseSource(source), kMidiOk);
    EXPECT_TRUE(jack->openSources.empty());
}

TEST(InputRing, AFullRingDropsTheNewestAndSaysSoOnce)
{
    InputRing ring(4);
    // Messages 0 to 3 fill the four places, and 4 and 5 are dropped. The ring does not overwrite
    // what is waiting, so the last one taken is 3.
    for (std::uint8_t i = 0; i < 6; ++i)
        ring.push({{0xB0, 1, i}, 3, {}});
    std::vector<MidiInMessage> taken;
    EXPECT_FALSE(ring.take(taken));
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken.back().bytes[2], 3);
    ring.push({{0xB0, 1, 9}, 3, {}});
    // The loss was reported by the take before, so this one is good again.
    EXPECT_TRUE(ring.take(taken));
    EXPECT_EQ(taken.back().bytes[2], 9);
}

// A System Exclusive message takes its place among the others; one that finds no room for
// its bytes is dropped and told, and the next one that fits still comes.
TEST(InputRing, ASysExMessageComesInItsPlaceOrIsToldLost)
{
    // Room for 8 messages and, separately, 64 bytes of System Exclusive data; the message of 80
    // bytes cannot fit even when the ring is empty.
    InputRing ring(8, 64);
    const std::vector<std::uint8_t> small{0xF0, 0x7D, 0x01, 0xF7}, large(80, 0x01);
    ring.push({{0xB0, 1, 1}, 3, {}});
    ring.pushSysEx(small, {});
    ring.push({{0xB0, 1, 2}, 3, {}});
    std::vector<MidiInMessage> taken;
    EXPECT_TRUE(ring.take(taken));
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(taken[1].message().begin(), taken[1].message().end()),
              small);
    EXPECT_EQ(taken[2].bytes[2], 2);
    ring.pushSysEx(large, {});
    ring.pushSysEx(small, {});
    taken.clear();
    EXPECT_FALSE(ring.take(taken)) << "the large one did not fit and was not told";
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].sysex, small);
}

// One thread pushes while another takes, as a JACK cycle and the window do: what is taken
// comes whole and in order, System Exclusive messages among the others, and a gap is always
// told.
TEST(InputRing, OnePusherAndOneTakerNeverSeeAHalfWrittenMessage)
{
    // Small against 100000 messages and a pusher that does not wait, so the ring can fill up and
    // wrap many times.
    InputRing ring(64, 1024);
    constexpr int kCount = 100000;
    std::atomic<bool> done{false};
    std::thread pusher([&] {
        for (int i = 0; i < kCount; ++i) {
            // The message number travels as its time stamp, so the taker can work out what each
            // message must contain, even after gaps.
            const auto at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(i));
            if (i % 5 == 0) {
                // Length and filler both follow from i: 205 gives 3 + 5 = 8 bytes, F0, six times
                // 77 (205 & 0x7F) and F7. Changing lengths make messages start at different places
                // in the byte store.
                std::vector<std::uint8_t> sysex(std::size_t(3 + i % 200), std::uint8_t(i & 0x7F));
                sysex.front() = 0xF0;
                sysex.back() = 0xF7;
                ring.pushSysEx(sysex, at);
            } else {
                ring.push({{0xB0, 74, std::uint8_t(i & 0x7F)}, 3, at});
            }
        }
        done = true;
    });
    std::vector<MidiInMessage> taken;
    int lost = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool last = false; !last && std::chrono::steady_clock::now() < end;) {
        // The flag is read before taking, so one more take follows once the pusher is known to be
        // done. Reading it afterwards could leave the last messages in the ring.
        last = done;
        if (!ring.take(taken))
            ++lost;
    }
    // Joined before the first ASSERT, since a failed ASSERT returns from the test and destroying a
    // running thread object would end the program.
    pusher.join();
    ASSERT_TRUE(done) << "the pusher did not finish in 30 s";
    int previous = -1;
    for (const MidiInMessage &m : taken) {
        const int i = int(m.at.time_since_epoch().count());
        if (i % 5 == 0) {
            ASSERT_EQ(m.sysex.size(), std::size_t(3 + i % 200)) << "a System Exclusive cut";
            // The first and last bytes are the F0 and F7 frame, so the filler is checked between
            // them.
            for (std::size_t k = 1; k + 1 < m.sysex.size(); ++k)
                ASSERT_EQ(m.sysex[k], i & 0x7F) << "a System Exclusive half written";
        } else {
            ASSERT_EQ(m.bytes[2], i & 0x7F) << "a message half written";
        }
        // Strictly rising numbers allow gaps but no repeats.
        ASSERT_GT(i, previous) << "out of order";
        previous = i;
    }
    EXPECT_FALSE(taken.empty());
    // Dropping is allowed, and a run without drops is fine too; what must not happen is a gap with
    // no take having returned false.
    if (taken.size() < std::size_t(kCount)) {
        EXPECT_GT(lost, 0) << "messages went missing and nothing said so";
    }
}

} // namespace
