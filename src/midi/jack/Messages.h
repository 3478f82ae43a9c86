#pragma once

// What the JACK services say of the server and of the other programs' ports, in the words
// both directions and the audio inputs share.

#include <string>

namespace tessivar::jack {

inline constexpr const char *kServerStopped = "The JACK server has stopped";
inline constexpr const char *kNoServer = "Cannot connect to the JACK server";

// A port of another program that went away, in the musician's words: which device it was
// and why it may have gone.
inline std::string Gone(const char *what, const std::string &port)
{
    return std::string(what) + port +
           " is no longer there: its program ended, or the instrument was unplugged";
}

} // namespace tessivar::jack
