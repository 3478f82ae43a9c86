// A synthesizer whose knobs are turned, for the program test: a JACK client "knobs" with
// one MIDI output that plays KnobRecording when a line arrives on standard input, then
// prints "played". Says "ready" once its port is there.
#include "support/KnobRecording.h"

#include <iostream>
#include <string>

int main()
{
    tessivar::testing::JackPlayer player("knobs");
    if (!player.ok()) {
        std::cerr << "cannot open the JACK client\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line))
        return 0;
    player.play(tessivar::testing::KnobRecording());
    if (!player.waitDone()) {
        std::cerr << "the recording did not go out in time\n";
        return 1;
    }
    std::cout << "played" << std::endl;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
