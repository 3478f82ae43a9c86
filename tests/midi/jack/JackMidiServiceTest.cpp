// End to end against a private server: jackd2, or PipeWire's JACK when registered with
// LD_LIBRARY_PATH leading to PipeWire's libjack. The same cases run against both.
#include "midi/jack/JackMidiService.h"
#include "midi/MMSysError.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "params/DefaultIni.h"
#include "patch/PatchSession.h"
#include "support/JackHarness.h"
#include "support/NoLocks.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <map>
#include <thread>

using namespace tessivar;
using namespace std::chrono_literals;
using tessivar::testing::BusyCores;
using tessivar::testing::hex;
using tessivar::testing::JackReceiver;
using tessivar::testing::JackServer;
using tessivar::testing::NoLocks;
using tessivar::testing::SlowInstrument;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The cases count every message exactly once, so they leave out sending again after an
// xrun, which a loaded machine can cause; the xrun case has it on.
const std::string kClient = "Tessivar";
constexpr bool kExactlyOnce = false;

const std::string kStoppedText = "(MIDI Output:) The JACK server has stopped";
const std::string kStalledText =
    "(MIDI Output:) The JACK server has stopped running the MIDI output; the message was not sent";

std::vector<std::string> hexAll(const std::vector<Bytes> &messages)
{
    std::vector<std::string> out;
    for (const Bytes &m : messages)
        out.push_back(hex(m));
    return out;
}

// The port on the device named name, through the device list as the program uses it.
std::shared_ptr<IMIDIOut> openNamed(MidiOutputDevices &list, const std::string &name)
{
    const auto &names = list.MIDIOutputDeviceNames();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return nullptr;
    return list.OpenMIDIOutput(static_cast<int>(it - names.begin()));
}

// count Control Changes on controller 20, values first, first + 1, ... (mod 128), and the
// same as the receiver should see them.
std::vector<std::string> burst(IMIDIOut &port, int count, int first = 0)
{
    std::vector<std::string> sent;
    for (int i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint8_t>((first + i) % 128);
        port.ControlChange(0, 20, value);
        sent.push_back(hex({0xB0, 20, value}));
    }
    return sent;
}

// The error text of the first send that fails within the deadline, trying once a
// millisecond, and how long that took.
std::pair<std::string, Clock::duration> firstFailure(IMIDIOut &port, Clock::duration deadline = 5s)
{
    const auto start = Clock::now();
    while (Clock::now() - start < deadline) {
        try {
            port.ControlChange(0, 1, 1);
        } catch (const EMIDIError &e) {
            return {e.message(), Clock::now() - start};
        }
        std::this_thread::sleep_for(1ms);
    }
    return {"", deadline};
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class JackEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.available()) << "the JACK server could not be started";
        if (JackServer::pipeWire()) {
            Dl_info info{};
            ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&jack_client_open), &info));
            ASSERT_NE(std::string(info.dli_fname).find("pipewire"), std::string::npos)
                << "not PipeWire's libjack: " << info.dli_fname;
        }
        ASSERT_TRUE(receiver.ok());
    }

    std::shared_ptr<IMIDIOut> openReceiver(MidiOutputDevices &list)
    {
        return openNamed(list, receiver.portName());
    }

    JackServer server;
    JackReceiver receiver;
};

TEST(NoMidiSystem, ListsNothingAndPrintsNothing)
{
    ::setenv("JACK_DEFAULT_SERVER", "tessivar-test-no-such-server", 1);
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    JackMidiService jack;
    RtMidiService rtmidi;
    jack.Refresh();
    EXPECT_EQ(jack.GetNumDevs(), 0u);
    EXPECT_EQ(rtmidi.GetNumDevs(), 0u);
    MidiHandle handle = 0;
    EXPECT_EQ(jack.Open(0, handle), kBadDeviceId);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(JackEndToEnd, MessagesArriveComplete)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr) << "the receiver is not in the device list";
    EXPECT_EQ(port->GetProductName(), receiver.portName());

    port->ControlChange(0, 74, 64);
    port->ProgramChange(2, 5);
    port->SetRunningStatus(true);
    port->ControlChange(0, 74, 64);
    port->ControlChange(0, 74, 65); // sent without status, arrives complete
    const std::uint32_t tuning[] = {0x7F40013C};
    port->SendNoteTuning(tuning);
    EXPECT_EQ(hexAll(receiver.waitFor(5)),
              (std::vector<std::string>{"B0 4A 40", "C2 05", "B0 4A 40", "B0 4A 41",
                                        "F0 7F 00 08 02 00 01 3C 01 40 7F F7"}));
}

TEST_F(JackEndToEnd, LongTrafficOnOneConnectionArrivesInOrder)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    std::vector<std::string> sent;
    for (int click = 0; click < 10; ++click) { // ten Randomize passes of 34
        const auto more = burst(*port, 34, click * 34);
        sent.insert(sent.end(), more.begin(), more.end());
    }
    EXPECT_EQ(hexAll(receiver.waitFor(sent.size())), sent);
}

TEST_F(JackEndToEnd, ClosingAlwaysDeliversTheAllNotesOff)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    // TESSIVAR_CONNECTIONS measures over more new connections (bench/README.md).
    const char *asked = std::getenv("TESSIVAR_CONNECTIONS");
    const int kRuns = asked != nullptr ? std::max(1, std::atoi(asked)) : 100;
    for (int run = 0; run < kRuns; ++run) {
        auto port = openReceiver(list);
        ASSERT_NE(port, nullptr);
        port->NoteOn(static_cast<std::uint8_t>(run % 16), 60, 127);
    }
    // Each run: the Note On, then the note's own Note Off and All Notes Off as the port closes.
    const std::vector<Bytes> got = receiver.waitFor(3 * kRuns);
    if (got.size() != 3u * kRuns) {
        // Which runs lost what: each run's channel is run % 16, in order.
        std::string lost;
        std::size_t at = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto channel = static_cast<std::uint8_t>(run % 16);
            const Bytes on{std::uint8_t(0x90 | channel), 0x3C, 0x7F};
            const Bytes noteOff{std::uint8_t(0x80 | channel), 0x3C, 0x40};
            const Bytes off{std::uint8_t(0xB0 | channel), 0x7B, 0x00};
            for (const Bytes &want : {on, noteOff, off}) {
                if (at < got.size() && got[at] == want)
                    ++at;
                else
                    lost += " run " + std::to_string(run) + ": " + hex(want) + ";";
            }
        }
        FAIL() << got.size() << " of " << 3 * kRuns << " arrived; lost:" << lost;
    }
    for (int run = 0; run < kRuns; ++run) {
        const auto channel = static_cast<std::uint8_t>(run % 16);
        EXPECT_EQ(got[3 * run], (Bytes{std::uint8_t(0x90 | channel), 0x3C, 0x7F})) << run;
        EXPECT_EQ(got[3 * run + 1], (Bytes{std::uint8_t(0x80 | channel), 0x3C, 0x40})) << run;
        EXPECT_EQ(got[3 * run + 2], (Bytes{std::uint8_t(0xB0 | channel), 0x7B, 0x00})) << run;
    }
}

TEST_F(JackEndToEnd, SwitchingDevicesKeepsOneClientAndDeliversEverything)
{
    JackReceiver second("second");
    ASSERT_TRUE(second.ok());
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    const std::string client = service.clientName();
    EXPECT_EQ(client, "Tessivar");

    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    auto toFirst = burst(*port, 34);
    port->NoteOn(0, 60, 100);
    toFirst.push_back("90 3C 64");

    // The window's order: the new device opens before the old one is let go.
    auto next = openNamed(list, second.portName());
    ASSERT_NE(next, nullptr);
    port = std::move(next);
    toFirst.push_back("80 3C 40"); // the old port's closing Note Off
    toFirst.push_back("B0 7B 00"); // and All Notes Off
    const auto toSecond = burst(*port, 34, 50);
    EXPECT_EQ(service.clientName(), client) << "a switch never renames the client";

    next = openReceiver(list);
    ASSERT_NE(next, nullptr);
    port = std::move(next);
    const auto again = burst(*port, 34, 90);
    toFirst.insert(toFirst.end(), again.begin(), again.end());

    EXPECT_EQ(hexAll(receiver.waitFor(toFirst.size())), toFirst);
    EXPECT_EQ(hexAll(second.waitFor(toSecond.size())), toSecond);
    EXPECT_EQ(service.clientName(), client);
    // Nothing more arrives later.
    EXPECT_EQ(receiver.waitFor(toFirst.size() + 1, 100ms).size(), toFirst.size());
}

TEST_F(JackEndToEnd, ASecondInstanceDeliversToo)
{
    JackMidiService first(kClient, kExactlyOnce), second(kClient, kExactlyOnce);
    MidiOutputDevices firstList(first), secondList(second);
    EXPECT_NE(first.clientName(), "");
    auto a = openReceiver(firstList);
    auto b = openReceiver(secondList);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two clients' messages in one cycle have no order between them: one burst at a time.
    std::vector<std::string> sent;
    for (IMIDIOut *port : {a.get(), b.get(), a.get()}) {
        const auto more = burst(*port, 34, int(sent.size()));
        sent.insert(sent.end(), more.begin(), more.end());
        EXPECT_EQ(hexAll(receiver.waitFor(sent.size())), sent);
    }
}

TEST_F(JackEndToEnd, AReceiverStartedLaterIsListedOnRefresh)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    JackReceiver late("late");
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(openNamed(list, late.portName()), nullptr) << "listed before a refresh";
    auto first = openReceiver(list);
    ASSERT_NE(first, nullptr);
    list.Refresh();
    EXPECT_EQ(openReceiver(list), first) << "the port in use stays open and linked";
    auto port = openNamed(list, late.portName());
    ASSERT_NE(port, nullptr);
    const auto sent = burst(*port, 5);
    EXPECT_EQ(hexAll(late.waitFor(sent.size())), sent);
}

TEST_F(JackEndToEnd, AReceiverThatLeftIsReportedAndNothingArrivesLate)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    auto sent = burst(*port, 34);
    EXPECT_EQ(hexAll(receiver.waitFor(sent.size())), sent);

    const std::string name = receiver.portName();
    receiver.close();
    const auto [message, after] = firstFailure(*port);
    EXPECT_EQ(message, "(MIDI Output:) The MIDI output device " + name +
                           " is no longer there: its program ended, or the instrument was "
                           "unplugged; the message was not sent");

    JackReceiver back("receiver"); // restarted, and chosen again
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.portName(), name);
    list.Refresh();
    auto chosen = openNamed(list, name);
    ASSERT_NE(chosen, nullptr);
    port = chosen;
    sent = burst(*port, 34, 60);
    EXPECT_EQ(hexAll(back.waitFor(sent.size())), sent) << "every message once, none from before";
    EXPECT_EQ(back.waitFor(sent.size() + 1, 100ms).size(), sent.size());
}

TEST_F(JackEndToEnd, AReceiverAwayForLongIsChosenAgain)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    const std::string name = receiver.portName();
    receiver.close();
    std::this_thread::sleep_for(1s); // the user takes a while to start the synthesizer again
    list.Refresh();
    JackReceiver back("receiver");
    ASSERT_TRUE(back.ok());
    list.Refresh();
    auto chosen = openNamed(list, name);
    ASSERT_NE(chosen, nullptr);
    port = chosen;
    const auto sent = burst(*port, 34);
    EXPECT_EQ(hexAll(back.waitFor(sent.size())), sent);
}

TEST_F(JackEndToEnd, AStoppedServerIsReportedAndARestartedOneIsUsed)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    port->NoteOn(0, 60, 100);
    EXPECT_EQ(hexAll(receiver.waitFor(1)), std::vector<std::string>{"90 3C 64"});

    server.kill();
    const auto [message, after] = firstFailure(*port);
    if (JackServer::pipeWire()) {
        // PipeWire's libjack may not announce the shutdown; the stall watchdog tells then.
        EXPECT_TRUE(message == kStoppedText || message == kStalledText) << message;
        EXPECT_LT(after, 1s);
    } else {
        // jackd2 announces it at once: the cause is told, well before the watchdog's 400 ms.
        EXPECT_EQ(message, kStoppedText);
        EXPECT_LT(after, 200ms);
    }

    // While the server is away nothing is listed.
    receiver.close();
    MidiOutputDevices away(service);
    away.Refresh();
    EXPECT_TRUE(away.MIDIOutputDeviceNames().empty());

    // Once it is back, the user opens the list and chooses the device again while the
    // window still holds the port of the stopped server.
    ASSERT_TRUE(server.restart());
    JackReceiver back("receiver");
    ASSERT_TRUE(back.ok());
    list.Refresh();
    auto chosen = openNamed(list, back.portName());
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, port) << "the port of the stopped server was handed back";
    const auto closeStart = Clock::now();
    port = chosen; // the old port's closing All Notes Off fails quietly, and closing is quick
    const auto closing = Clock::now() - closeStart;
    EXPECT_LT(closing, 200ms);
    std::cout << "[ figures  ] " << (JackServer::pipeWire() ? "PipeWire" : "jackd2") << ": error "
              << ms(after) << " ms after the server stopped, close took " << ms(closing) << " ms\n";
    EXPECT_EQ(service.clientName(), "Tessivar");
    const auto sent = burst(*port, 34);
    EXPECT_EQ(hexAll(back.waitFor(sent.size())), sent);
}

TEST_F(JackEndToEnd, AStalledServerIsReportedAndNothingGoesOutLate)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    burst(*port, 3);
    ASSERT_EQ(receiver.waitFor(3).size(), 3u);

    server.pause();
    burst(*port, 3, 10); // taken, but no cycle runs to send them
    const auto [message, after] = firstFailure(*port);
    EXPECT_EQ(message, kStalledText);
    // A cycle that was under way when the server stopped may have sent what came first, in
    // time; it has long ended once the stall is told, and from here nothing may arrive.
    receiver.clear();
    std::this_thread::sleep_for(500ms); // a stall well past the age a queued message may reach
    server.resume();

    // The stale messages are dropped, and the first send once cycles run again says so;
    // then sending works again.
    std::string dropped = kStalledText;
    while (dropped == kStalledText)
        dropped = firstFailure(*port).first;
    EXPECT_EQ(dropped, "(MIDI Output:) MIDI messages were dropped because the JACK server did "
                       "not take them in time; the message was not sent");

    // A graph that resumes may need a few cycles before its links carry messages again.
    const auto until = Clock::now() + 3s;
    std::size_t seen = 0;
    while (seen == 0 && Clock::now() < until) {
        port->ControlChange(0, 2, 2);
        seen = receiver.waitFor(1, 50ms).size();
    }
    ASSERT_GT(seen, 0u) << "nothing arrives after the server resumed";
    for (const std::string &m : hexAll(receiver.waitFor(1000, 100ms)))
        EXPECT_EQ(m, "B0 02 02") << "only what was sent after the stall arrives";
    receiver.clear();
    const auto sent = burst(*port, 5, 40);
    EXPECT_EQ(hexAll(receiver.waitFor(sent.size())), sent);
}

// On an asynchronous jackd, where a late receiver misses cycles. PipeWire's libjack (0.3.65)
// reports no xruns to its clients, so this case is registered for jackd2 alone.
TEST(JackXruns, WhatAnXrunMaySwallowIsSentAgain)
{
    ASSERT_FALSE(JackServer::pipeWire()) << "a jackd2 case";
    JackServer server(false);
    ASSERT_TRUE(server.available());
    JackReceiver late("late", true);
    ASSERT_TRUE(late.ok());
    JackMidiService service;
    MidiOutputDevices list(service);
    auto port = openNamed(list, late.portName());
    ASSERT_NE(port, nullptr);

    // Clicks at a user's pace; each must arrive whole before the next: every Control Change
    // and the All Notes Off, and no Note On twice. A Note On lost in an xrun stays lost.
    constexpr int kClicks = 300;
    int incomplete = 0, lostNoteOns = 0, doubledNoteOns = 0;
    std::vector<std::vector<std::string>> bursts;
    std::vector<std::size_t> starts; // where each click begins in what arrived
    std::vector<std::string> got;
    for (int click = 0; click < kClicks; ++click) {
        std::vector<std::string> burst;
        for (int i = 0; i < 34; ++i) { // a Randomize pass, new values each time
            const auto controller = static_cast<std::uint8_t>(20 + i);
            const auto value = static_cast<std::uint8_t>((click * 7 + i) % 128);
            port->ControlChange(0, controller, value);
            burst.push_back(hex({0xB0, controller, value}));
        }
        const std::string noteOn = hex({0x90, std::uint8_t(60 + click % 12), 100});
        port->NoteOn(0, std::uint8_t(60 + click % 12), 100);
        port->AllNotesOff(0);
        burst.push_back("B0 7B 00");

        const std::size_t received = got.size();
        const auto whole = [&] {
            for (const std::string &m : burst)
                if (std::find(got.begin() + long(received), got.end(), m) == got.end())
                    return false;
            return true;
        };
        const auto until = Clock::now() + 250ms;
        do {
            got = hexAll(late.waitFor(std::size_t(-1), 5ms));
        } while (!whole() && Clock::now() < until);
        incomplete += !whole();
        const auto noteOns = std::count(got.begin() + long(received), got.end(), noteOn);
        lostNoteOns += noteOns == 0;
        doubledNoteOns += noteOns > 1;
        bursts.push_back(std::move(burst));
        starts.push_back(received);
    }
    // How often a message of a click arrived, counted until the click after next began: a
    // copy may come while the next click is sent.
    got = hexAll(late.waitFor(std::size_t(-1), 100ms));
    int mostCopies = 0;
    for (std::size_t click = 0; click < bursts.size(); ++click) {
        const auto from = got.begin() + long(starts[click]);
        const auto to =
            click + 2 < starts.size() ? got.begin() + long(starts[click + 2]) : got.end();
        for (const std::string &m : bursts[click])
            mostCopies = std::max(mostCopies, int(std::count(from, to, m)));
    }
    std::cout << "[ figures  ] jackd2: " << late.xruns() << " xruns in " << kClicks << " clicks; "
              << incomplete << " clicks incomplete, " << lostNoteOns << " Note On lost, "
              << got.size() << " messages for " << kClicks * 36 << " sent, one " << mostCopies
              << " times at most; " << doubledNoteOns << " Note On arrived twice\n";
    EXPECT_GT(late.xruns(), 0) << "the receiver caused no xrun";
    // Without sending again, 2 to 7 clicks in 100 arrived incomplete. A late receiver can
    // also miss a cycle that the server never reports as an xrun, which nothing can answer.
    EXPECT_LE(incomplete, 2);
    // The port sends a message again once at most, however many xruns follow; a late receiver
    // in an asynchronous graph now and then reads one cycle's buffer again, which can add
    // copies to the first sending and the second alike (a doubled Note On is the server's:
    // that the port never sends a Note On twice is the unit test's to show). Measured: 4 at
    // most on a quiet machine and with both cores busy, 5 in the sanitizer build with 248
    // xruns; sending copies again, as before, gave up to 9.
    EXPECT_LE(mostCopies, 6);
}

// What a long burst lost where the receiver missed cycles, or why it is not that burst.
struct BurstCheck
{
    std::string fault;    // empty when got is the burst with whole missed cycles left out
    std::size_t lost = 0; // messages of the burst that never arrived
    int missedCycles = 0; // cycles the receiver did not run, within the burst
};

// A server on a starved machine now and then runs cycles without a late client (PipeWire
// then reports no xrun, to that client or to the sender): what went out in them is gone,
// and this port, which sends nothing again, cannot tell. So got must be sent in order, with
// nothing added, and with runs left out only where the receiver's cycles show a gap, each no
// longer than the cycles missed there could have held.
BurstCheck checkBurst(const std::vector<std::string> &sent, const std::vector<std::string> &got,
                      const std::vector<std::uint32_t> &frames, std::uint32_t period)
{
    // Cycles from the one message k-1 arrived in to the one message k arrived in.
    const auto cyclesBefore = [&](std::size_t k) {
        return k == 0 ? 0 : (frames[k] - frames[k - 1] + period / 2) / period;
    };
    std::size_t mostInACycle = 0;
    for (std::size_t k = 0, first = 0; k <= frames.size(); ++k)
        if (k == frames.size() || cyclesBefore(k) != 0) {
            mostInACycle = std::max(mostInACycle, k - first);
            first = k;
        }
    BurstCheck check;
    std::size_t i = 0;
    for (std::size_t k = 0; k < got.size(); ++i, ++k) {
        if (i < sent.size() && got[k] == sent[i])
            continue;
        const std::uint32_t gap = cyclesBefore(k);
        if (gap < 2)
            return {"message " + std::to_string(k) + " (" + got[k] + ") is not message " +
                        std::to_string(i) + " of the burst, and the receiver missed no cycle",
                    0, 0};
        const std::size_t most = std::min(sent.size() - i, (gap - 1) * mostInACycle);
        std::size_t skip = 1;
        while (skip <= most && (i + skip >= sent.size() || sent[i + skip] != got[k]))
            ++skip;
        if (skip > most)
            return {"message " + std::to_string(k) + " (" + got[k] + ") follows a gap of " +
                        std::to_string(gap - 1) + " cycles, but not within what they could hold",
                    0, 0};
        check.lost += skip;
        check.missedCycles += int(gap - 1);
        i += skip;
    }
    if (i != sent.size())
        return {"the last " + std::to_string(sent.size() - i) + " messages never arrived", 0, 0};
    return check;
}

// A patch file of tens of thousands of messages is far more than the queue holds: it goes
// out whole and in order across as many cycles as it needs. Pitch wheel values tell 16,384
// messages apart, so a run lost in a cycle the receiver missed is found exactly.
TEST_F(JackEndToEnd, ALongBurstGoesOutWholeAcrossCycles)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    constexpr int kMessages = 50000;
    std::vector<std::string> sent;
    const auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
        const int value = i % 16384;
        port->PitchWheelChange(0, std::int16_t(value - 8192));
        sent.push_back(hex({0xE0, std::uint8_t(value & 0x7F), std::uint8_t(value >> 7)}));
    }
    const auto queued = Clock::now() - start;
    // All of it, or until nothing more comes for a second: the queue drains well within that.
    std::vector<std::string> got;
    for (auto progress = Clock::now(), until = progress + 20s;
         got.size() < sent.size() && Clock::now() - progress < 1s && Clock::now() < until;) {
        const std::size_t before = got.size();
        got = hexAll(receiver.waitFor(sent.size(), 100ms));
        if (got.size() != before)
            progress = Clock::now();
    }
    const BurstCheck check = checkBurst(sent, got, receiver.arrivalFrames(), receiver.bufferSize());
    std::cout << "[ figures  ] " << (JackServer::pipeWire() ? "PipeWire" : "jackd2") << ": "
              << kMessages << " messages handed over in " << ms(queued)
              << " ms; the receiver missed " << check.missedCycles << " cycles, " << check.lost
              << " messages lost in them\n";
    EXPECT_EQ(check.fault, "");
}

// A map of the three kinds of parameter, randomized as the window does it: every value
// arrives whole, in order, on the chosen channel.
TEST_F(JackEndToEnd, ARandomizedMixedMapArrivesByteForByte)
{
    NoLocks store;
    ParameterSet map;
    map.LoadParameters(IniReader::FromText(
        "mixed.ini", "[Cutoff]\nController=74\n[Pitch]\nController=16\nControllerLSB=48\n"
                     "[Detune]\nNRPN=1234\nRangeMin=8000\n[Wave]\nType=List\nNRPN=130\n"
                     "DataEntry=MSB\nValue0=3\nValue1=100\n"));
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    PatchSession session(store, [] { return 0x5EEDu; });
    session.Randomize({*port, 5, map.parameterList()});

    const std::vector<PatchEntry> &drawn = session.history().Current().entries;
    ASSERT_EQ(drawn.size(), 5u);
    const auto cc = [](int controller, int value) {
        return hex({0xB5, std::uint8_t(controller), std::uint8_t(value)});
    };
    const int cutoff = drawn[0].value, pitch = drawn[1].value, detune = drawn[2].value,
              wave = drawn[3].value;
    const std::vector<std::string> expected = {
        cc(74, cutoff), cc(16, pitch >> 7), cc(48, pitch & 127),  cc(99, 9),
        cc(98, 82),     cc(6, detune >> 7), cc(38, detune & 127), cc(99, 1),
        cc(98, 2),      cc(6, wave),        cc(101, 127),         cc(100, 127)};
    EXPECT_EQ(hexAll(receiver.waitFor(expected.size())), expected);
    EXPECT_GE(detune, 8000);
    EXPECT_TRUE(wave == 3 || wave == 100) << wave;
}

// Randomize of one section sends that section's parameters alone, as drawn.
TEST_F(JackEndToEnd, OneSectionAloneArrivesByteForByte)
{
    NoLocks store;
    ParameterSet map;
    map.LoadParameters(IniReader::FromText(
        "sections.ini", "[Filter: Cutoff]\nController=74\n[Amp: Level]\nController=7\n"
                        "[Filter: Fine]\nController=16\nControllerLSB=48\n"
                        "[Amp: Drive]\nNRPN=300\n[Loose]\nController=20\n"));
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    PatchSession session(store, [] { return 0x5EEDu; });
    ASSERT_EQ(session.Randomize({*port, 2, map.parameterList()}, "filter"), 2u);

    const std::vector<PatchEntry> &drawn = session.history().Current().entries;
    ASSERT_EQ(drawn.size(), 2u);
    const int cutoff = drawn[0].value, fine = drawn[1].value;
    const std::vector<std::string> expected = {hex({0xB2, 74, std::uint8_t(cutoff)}),
                                               hex({0xB2, 16, std::uint8_t(fine >> 7)}),
                                               hex({0xB2, 48, std::uint8_t(fine & 127)})};
    EXPECT_EQ(hexAll(receiver.waitFor(expected.size())), expected);
    EXPECT_TRUE(receiver.waitFor(expected.size() + 1, 200ms).size() == expected.size())
        << "another section's parameter arrived";
}

// Where what arrived parts from what was sent, in a line: the containers are too long for
// the test's own printing.
std::string firstDifference(const std::vector<std::string> &got,
                            const std::vector<std::string> &sent)
{
    const auto [g, s] = std::mismatch(got.begin(), got.end(), sent.begin(), sent.end());
    std::string text = std::to_string(got.size()) + " of " + std::to_string(sent.size()) +
                       " arrived; first difference at message " + std::to_string(g - got.begin()) +
                       ": got ";
    text += g == got.end() ? "nothing" : *g;
    text += ", sent ";
    return text + (s == sent.end() ? "nothing" : *s);
}

// Sending again after an xrun is left out here, so a cycle the server skipped may swallow
// what it held; PipeWire skips the cycle of a client that runs late without telling anyone.
// With the graph on time every message arrives once and in order; with xruns or late cycles,
// what arrives is still whole and in order, and only messages may be missing.
struct GraphTimes
{
    int xruns = 0, lateCycles = 0;

    explicit GraphTimes(const JackReceiver &r) : xruns(r.xruns()), lateCycles(r.lateCycles()) {}
    GraphTimes since(const JackReceiver &r) const
    {
        GraphTimes now(r);
        now.xruns -= xruns;
        now.lateCycles -= lateCycles;
        return now;
    }
};

void expectArrived(const std::vector<std::string> &got, const std::vector<std::string> &sent,
                   const GraphTimes &graph)
{
    if (graph.xruns == 0 && graph.lateCycles == 0) {
        EXPECT_TRUE(got == sent) << firstDifference(got, sent);
        return;
    }
    std::size_t matched = 0;
    for (const std::string &m : sent)
        matched += matched < got.size() && got[matched] == m;
    EXPECT_EQ(matched, got.size()) << graph.xruns << " xruns and " << graph.lateCycles
                                   << " late cycles, and a message arrived changed, twice or "
                                   << "out of order: " << firstDifference(got, sent);
    std::cout << "[ figures  ] " << graph.xruns << " xruns and " << graph.lateCycles
              << " late cycles swallowed " << sent.size() - got.size() << " of " << sent.size()
              << " messages\n";
}

// Randomize as the window does it, with the port's spacing: the patch is handed over whole
// and taken back as it goes out. Returns the bytes of the patch as drawn.
std::vector<std::string> randomizeWhole(PatchSession &session, IMIDIOut &port,
                                        const ParameterList &list, Clock::duration deadline = 30s)
{
    session.Randomize({port, 0, list});
    const auto end = Clock::now() + deadline;
    while (session.IsSending() && Clock::now() < end) {
        session.Poll(port);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(session.IsSending()) << "the patch did not go out whole in time";
    std::vector<std::string> bytes;
    for (const auto &group : WireGroups(session.history().Current(), 0))
        for (const WireMessage &m : group)
            bytes.push_back(m.IsSysEx() ? hex(m.sysex)
                                        : hex({std::uint8_t(m.word), std::uint8_t(m.word >> 8),
                                               std::uint8_t(m.word >> 16)}));
    return bytes;
}

// An instrument that keeps 16 messages and takes one every 2 ms loses most of a burst sent
// at once, and nothing of one paced at its drain interval: the default map, and 500
// parameters.
TEST_F(JackEndToEnd, PacedPatchesReachASlowInstrumentWhole)
{
    NoLocks store;
    ParameterSet defaultMap, wideMap;
    defaultMap.LoadParameters(IniReader::FromText("tessivar.ini", DefaultIniText()));
    std::string sections;
    for (int i = 0; i < 500; ++i)
        sections += "[P" + std::to_string(i) + "]\nController=" + std::to_string(i % 120) + "\n";
    wideMap.LoadParameters(IniReader::FromText("500.ini", sections));

    JackMidiService jack(kClient, kExactlyOnce);
    MidiOutputDevices list(jack);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    PatchSession session(store);
    const SlowInstrument instrument; // 16 messages, one every 2 ms
    const auto sendAndKeep = [&](const ParameterList &map, std::chrono::milliseconds spacing) {
        receiver.clear();
        port->SetSpacing(spacing);
        const GraphTimes before(receiver);
        const auto start = Clock::now();
        const std::vector<std::string> sent = randomizeWhole(session, *port, map);
        const auto handedBack = Clock::now() - start;
        const auto got = receiver.waitFor(sent.size());
        const GraphTimes graph = before.since(receiver);
        const auto &frames = receiver.arrivalFrames();
        const double span =
            frames.empty() ? 0 : double(frames.back() - frames.front()) / receiver.sampleRate();
        const std::size_t kept = instrument.Keeps(got, frames, receiver.sampleRate()).size();
        std::cout << "[ figures  ] " << (JackServer::pipeWire() ? "PipeWire" : "jackd2") << ", "
                  << sent.size() << " messages at " << spacing.count() << " ms: arrived over "
                  << span * 1000 << " ms (spacing x gaps "
                  << spacing.count() * double(sent.size() - 1) << " ms), whole after "
                  << ms(handedBack) << " ms; the slow instrument keeps " << kept << " ("
                  << graph.lateCycles << " late cycles)\n";
        SCOPED_TRACE(std::to_string(spacing.count()) + " ms");
        expectArrived(hexAll(got), sent, graph);
        // The spacing is a least time at the receiver, to the frame, however late a cycle
        // starts.
        const auto least = (std::uint64_t(spacing.count()) * receiver.sampleRate() + 999) / 1000;
        std::size_t closer = 0;
        for (std::size_t i = 1; i < frames.size() && spacing.count() > 0; ++i)
            closer += frames[i] - frames[i - 1] < least;
        EXPECT_EQ(closer, 0u) << "gaps below " << least << " frames at " << spacing.count()
                              << " ms";
        struct Kept
        {
            std::size_t kept, arrived;
        };
        return Kept{kept, got.size()};
    };
    // Cycles start late on a busy machine: a core is kept busy meanwhile.
    const BusyCores busy(1);

    for (const auto &[map, spacing, keepsAll] : {
             std::tuple{&defaultMap, 0ms, false}, // a flood loses
             {&defaultMap, 2ms, true},
             {&defaultMap, 3ms, true},
             {&wideMap, 2ms, true},
             {&wideMap, 1ms, false}, // just below the drain
             {&wideMap, 0ms, false},
         }) {
        const auto [kept, arrived] = sendAndKeep(map->parameterList(), spacing);
        if (keepsAll)
            EXPECT_EQ(kept, arrived) << spacing.count() << " ms";
        else
            EXPECT_LT(kept, arrived) << spacing.count() << " ms";
    }
}

// Maps that speak System Exclusive, one in each common form: every parameter's message arrives
// whole and in order, and the spacing after a message counts from where it ends on a cable.
TEST_F(JackEndToEnd, PacedSysExPatchesArriveWholeAtTheirSpacing)
{
    NoLocks store;
    JackMidiService jack(kClient, kExactlyOnce);
    MidiOutputDevices list(jack);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    PatchSession session(store);
    constexpr auto kSpacing = 5ms;
    port->SetSpacing(kSpacing);
    const BusyCores busy(1);
    for (const char *file : {"data-set.ini", "channel-header.ini", "nibbles.ini"}) {
        SCOPED_TRACE(file);
        ParameterSet map;
        map.LoadParameters(IniReader(std::string(TESSIVAR_SYSEX_MAPS) + "/" + file));
        receiver.clear();
        const GraphTimes before(receiver);
        const std::vector<std::string> sent = randomizeWhole(session, *port, map.parameterList());
        const auto got = receiver.waitFor(sent.size());
        expectArrived(hexAll(got), sent, before.since(receiver));
        const auto &frames = receiver.arrivalFrames();
        for (std::size_t i = 1; i < got.size() && i < frames.size(); ++i) {
            const auto cable = got[i - 1].front() == 0xF0 ? 320us * long(got[i - 1].size()) : 0us;
            const auto least =
                std::chrono::duration<double>(kSpacing + cable).count() * receiver.sampleRate();
            EXPECT_GE(frames[i] - frames[i - 1], std::uint32_t(least)) << "before message " << i;
        }
    }
}

// With no cycle running, a send that waits for room in a full queue ends with the stall.
TEST_F(JackEndToEnd, AFullQueueOfAStalledServerIsReported)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    server.pause(); // no cycle takes anything meanwhile

    std::string message;
    const auto start = Clock::now();
    for (int i = 0; i < 100000 && message.empty(); ++i) {
        try {
            port->ControlChange(0, 1, static_cast<std::uint8_t>(i));
        } catch (const EMIDIError &e) {
            message = e.message();
        }
    }
    const auto after = Clock::now() - start;
    server.resume();
    EXPECT_EQ(message, kStalledText);
    EXPECT_LT(after, 2s);
}

TEST_F(JackEndToEnd, AMessageLongerThanACycleIsRefused)
{
    JackMidiService service(kClient, kExactlyOnce);
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    MidiHandle handle = 0;
    const auto &names = list.MIDIOutputDeviceNames();
    const auto it = std::find(names.begin(), names.end(), receiver.portName());
    ASSERT_EQ(service.Open(unsigned(it - names.begin()), handle), kMidiOk);
    Bytes sysex(40000, 0x01);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const MMResult result = service.LongMsg(handle, sysex);
    std::string text;
    ASSERT_TRUE(service.GetErrorText(result, text));
    EXPECT_EQ(text, "The MIDI message is too long for one JACK cycle");
    EXPECT_EQ(service.Close(handle), kMidiOk);
}

} // namespace
