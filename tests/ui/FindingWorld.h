#pragma once
// The main window with the test instrument as its audio and the Find a Sound window open,
// for the Find a Sound tests and for drawing the README's picture of that window.

#include "World.h"
#include "patch/KeptPatches.h"
#include "support/InstrumentInput.h"
#include "support/SynthSearch.h"
#include "support/TestSynth.h"
#include "ui/FindSoundWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <sndfile.h>
#include <string>

namespace tessivar::testing {

// The test instrument's controllers, and one it ignores.
inline const std::string kVoice = std::string(SynthSearch::kMap) + "[Pan]\nController=10\n";

struct FindingWorld : World
{
    FindingWorld()
    {
        window->setKeptPatches(kept);
        window->setAudioInput(&input);
        window->OpenMap(dir.write("voice.ini", kVoice));
        part<QAction>(*window, "actFindSound")->trigger();
        find = window->findSoundWindow();
    }
    // Lets the instrument play 100 ms at each turn, faster than it would, and the window run
    // until done() or the deadline passed.
    bool until(const std::function<bool()> &done, int milliseconds = 30000)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired()) {
            input.Advance(InstrumentInput::kRate / 10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    // The test instrument's note, held for held seconds and heard for as long, in a file.
    std::string writeTarget(std::uint8_t note = 60, double held = 0.5,
                            const std::string &name = "bright pad.wav")
    {
        const std::pair<std::uint8_t, std::uint8_t> controllers[] = {{74, 90}, {7, 100}, {73, 10}};
        const std::vector<float> sound =
            RenderNote(controllers, note, 100, held, held + 0.3, InstrumentInput::kRate);
        const std::string path = dir.file(name);
        SF_INFO info{};
        info.samplerate = int(InstrumentInput::kRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_float(file, sound.data(), sf_count_t(sound.size()));
        sf_close(file);
        return path;
    }

    KeptPatches kept{dir.file("kept")};
    InstrumentInput input{service};
    TFindSoundFrm *find = nullptr;
};

} // namespace tessivar::testing
