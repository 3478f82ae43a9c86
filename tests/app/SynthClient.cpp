// The test instrument as a program of its own, for the program test and the pictures: a JACK
// client "synth" with a MIDI input and an audio output that plays what it is sent. Says
// "ready" once its ports are there, and runs until standard input ends.
#include "support/JackHarness.h"

#include <iostream>
#include <string>

int main()
{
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
