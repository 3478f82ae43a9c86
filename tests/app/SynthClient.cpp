// The test instrument as a program of its own, for the program test and the pictures: a JACK
// client "synth" with a MIDI input and an audio output that plays what it is sent. Says
// "ready" once its ports are there, and runs until standard input ends. With "--note PATH",
// writes a note of its own sound to the WAV file PATH instead, as a target to search for.
#include "support/JackHarness.h"
#include "support/TestSynth.h"

#include <cstring>
#include <iostream>
#include <sndfile.h>
#include <string>

namespace {

int writeNote(const char *path)
{
    constexpr unsigned kRate = 48000;
    const std::pair<std::uint8_t, std::uint8_t> controllers[] = {{74, 90}, {7, 100}, {73, 10}};
    const std::vector<float> sound =
        tessivar::testing::RenderNote(controllers, 60, 100, 0.4, 0.5, kRate);
    SF_INFO info{};
    info.samplerate = int(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        std::cerr << sf_strerror(nullptr) << "\n";
        return 1;
    }
    sf_writef_float(file, sound.data(), sf_count_t(sound.size()));
    sf_close(file);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--note") == 0)
        return writeNote(argv[2]);
    tessivar::testing::JackSynth synth("synth");
    if (!synth.ok()) {
        std::cerr << "cannot open the JACK client\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
