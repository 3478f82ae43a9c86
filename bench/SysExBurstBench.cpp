// A paced burst of System Exclusive messages through JACK: 10,000 data sets (each a
// parameter's address, its value and a checksum, 11 bytes) handed to the port in one go at a
// spacing, received by a client of their own under a private jackd. Prints whether every
// message came whole and in order, and the least gap at the receiver against what was asked:
// the spacing after each message's end, 0.32 ms a byte on a cable.

#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "params/SysExTemplate.h"
#include "support/JackHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;
using Clock = std::chrono::steady_clock;

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int spacingUs = argc > 2 ? std::atoi(argv[2]) : 1000;
    JackServer server;
    JackReceiver receiver;
    if (!server.available() || !receiver.ok()) {
        std::fprintf(stderr, "the JACK server or the receiver could not be started\n");
        return 1;
    }
    JackMidiService service("Tessivar", false);
    MidiOutputDevices outputs(service);
    const auto &names = outputs.MIDIOutputDeviceNames();
    const auto it = std::find(names.begin(), names.end(), receiver.portName());
    if (it == names.end()) {
        std::fprintf(stderr, "the receiver is not listed\n");
        return 1;
    }
    const std::shared_ptr<IMIDIOut> port = outputs.OpenMIDIOutput(int(it - names.begin()));
    port->SetSpacing(std::chrono::microseconds(spacingUs));

    const SysExTemplate set = SysExTemplate::Parse("F0 7D dd 3D 12 [03 vh vl 00] cs F7", 16, "p");
    std::vector<WireGroup> burst;
    std::vector<std::vector<std::uint8_t>> sent;
    for (int i = 0; i < count; ++i) {
        sent.push_back(set.Bytes(i % 16384, 0));
        burst.push_back({WireMessage(sent.back())});
    }
    const auto start = Clock::now();
    port->QueueBurst(std::move(burst));
    const std::size_t bytes = sent.front().size();
    const double asked = spacingUs / 1000.0 + 0.32 * double(bytes);
    const auto deadline = std::chrono::milliseconds(int(asked * count * 2) + 10000);
    const auto got = receiver.waitFor(std::size_t(count), deadline);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();

    std::size_t whole = 0;
    for (std::size_t i = 0; i < got.size() && i < sent.size(); ++i)
        whole += got[i] == sent[i];
    const auto &frames = receiver.arrivalFrames();
    double least = 1e9;
    for (std::size_t i = 1; i < frames.size(); ++i)
        least = std::min(least, double(frames[i] - frames[i - 1]) * 1000 / receiver.sampleRate());
    std::printf("%d System Exclusive messages of %zu bytes at %.2f ms spacing: %zu arrived, %zu "
                "whole and in order, in %.1f s\n",
                count, bytes, spacingUs / 1000.0, got.size(), whole, took);
    std::printf("least gap at the receiver %.3f ms; asked %.3f ms (spacing + %zu bytes x 0.32 "
                "ms); %s\n",
                least, asked, bytes,
                least + 1000.0 / receiver.sampleRate() >= asked ? "kept" : "NOT KEPT");
    return whole == std::size_t(count) ? 0 : 1;
}
