#pragma once

#include <string>
#include <vector>

namespace tessivar {

// A recording of one or two channels; right is empty for a mono one.
struct Recording
{
    std::vector<float> left, right;
    unsigned sampleRate = 0;
};

// The longest part of a sound file read, in seconds.
inline constexpr double kLongestRecording = 60;

// The part of the sound file at path (WAV, FLAC, or another kind libsndfile reads) from
// startSeconds, lengthSeconds long, or up to its end when shorter. A file of more than two
// channels is taken as their mean. Raises Error saying why when the file cannot be read, or
// holds no sound from startSeconds on.
Recording ReadRecording(const std::string &path, double startSeconds, double lengthSeconds);

} // namespace tessivar
