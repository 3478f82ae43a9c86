#pragma once

#include "JackHarness.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace tessivar::testing {

// Knob movements as a synthesizer on channel 1 sends them, a message a millisecond: a full
// sweep of controller 74, a partial one of 71 (30 to 95), a three-position switch on 80
// (0, 64, 127), the 14-bit pair 16/48 (0 to 16383, 18 values) and NRPN 1234 with 14-bit
// data (500 to 8500, 9 values). Between them: a knob on channel 2, bank select, sustain,
// All Notes Off, a note, pitch bend, aftertouch, and the clock and active sensing throughout.
inline std::vector<JackPlayer::Event> KnobRecording()
{
    using namespace std::chrono_literals;
    std::vector<JackPlayer::Event> events;
    std::chrono::microseconds at{0};
    const auto send = [&](std::vector<std::uint8_t> bytes) {
        at += 1ms;
        events.push_back({at, std::move(bytes)});
    };
    const auto cc = [&](int controller, int value, int channel = 0) {
        send({std::uint8_t(0xB0 | channel), std::uint8_t(controller), std::uint8_t(value)});
    };
    for (int v = 0; v <= 127; ++v)
        cc(74, v);
    for (int v = 30; v <= 95; ++v) // up, and partly back
        cc(71, v);
    for (int v = 94; v >= 40; --v)
        cc(71, v);
    for (int v : {0, 64, 127, 64, 0})
        cc(80, v);
    for (int v = 0; v <= 16383; v = v == 16000 ? 16383 : v + 1000) {
        cc(16, v >> 7);
        cc(48, v & 127);
    }
    for (int v = 500; v <= 8500; v += 1000) {
        cc(99, 1234 >> 7);
        cc(98, 1234 & 127);
        cc(6, v >> 7);
        cc(38, v & 127);
    }
    for (int v = 0; v <= 127; v += 8)
        cc(75, v, 1);
    cc(0, 1), cc(32, 2), cc(64, 127), cc(123, 0);
    send({0x90, 60, 100}), send({0x80, 60, 0}), send({0xE0, 0, 80}), send({0xD0, 50});
    const auto end = at;
    for (auto t = 500us; t < end; t += 20ms)
        events.push_back({t, {0xF8}});
    for (auto t = 700us; t < end; t += 300ms)
        events.push_back({t, {0xFE}});
    return events;
}

} // namespace tessivar::testing
