/*
 * Holds a built-in parameter file as an array of lines and hands it out in three forms: the lines
 * themselves, one text with CR LF line ends, and a file on disk. DefaultIniText joins the lines,
 * and WriteDefaultIniFile writes that text, so the text and the file cannot differ. The only
 * lasting state is the constant array, so calls may come in any order. DefaultIniFileName works on
 * the path's text alone and does not look at the disk.
 */
#include "DefaultIni.h"

#include "core/Error.h"
#include "core/Files.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tessivar {

namespace {

// The control map of the synthesizer the program was first written for.
constexpr std::array<std::string_view, 188> kLines = {
    "[Oscillator 1 Wave]",
    "Controller=77",
    "Type=List",
    "Value1=0",
    "Value2=18",
    "Value3=36",
    "Value4=54",
    "Value5=72",
    "Value6=90",
    "Value7=108",
    "Value8=126",
    "[Oscillator 1 Control 1]",
    "Controller=14",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Oscillator 1 Control 2]",
    "Controller=15",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Oscillator 2 Wave]",
    "Controller=78",
    "Type=List",
    "Value1=0",
    "Value2=64",
    "Value3=127",
    "[Oscillator 2 MOD]",
    "Controller=82",
    "Type=List",
    "Value1=43",
    "Value2=85",
    "[Oscillator 2 Semitone]",
    "Controller=18",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Oscillator 2 Tune]",
    "Controller=19",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Mixer OSC1]",
    "Controller=20",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Mixer OSC2]",
    "Controller=21",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Mixer Noise]",
    "Controller=22",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Filter Cutoff]",
    "Controller=74",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Filter Resonance]",
    "Controller=71",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Filter EG 1 INT]",
    "Controller=79",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Filter Keyboard Track]",
    "Controller=85",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Filter Type]",
    "Controller=83",
    "Type=List",
    "Value1=0",
    "Value2=43",
    "Value3=85",
    "Value4=127",
    "[Amp Level]",
    "Controller=7",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Amp Pan]",
    "Controller=10",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Amp EG 2 Gate]",
    "Controller=86",
    "Type=List",
    "Value1=0",
    "Value2=127",
    "[Amp Distortion]",
    "Controller=92",
    "Type=List",
    "Value1=0",
    "Value2=127",
    "; ----------------------------------------",
    "[Portamento]",
    "Controller=5",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[LFO 1 Select]",
    "Controller=87",
    "Type=List",
    "[LFO 1 Frequency]",
    "Controller=27",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[LFO 2 Select]",
    "Controller=88",
    "Type=List",
    "[LFO 2 Frequency]",
    "Controller=76",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Modulation Type]",
    "Controller=",
    "Type=",
    "[Modulation Speed]",
    "Controller=12",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Modulation Depth]",
    "Controller=93",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[Delay Type]",
    "Controller=",
    "Type=",
    "[Delay Time]",
    "Controller=",
    "Type=",
    "[Delay Feedback]",
    "Controller=",
    "Type=",
    "[EG 1 Filter Attack]",
    "Controller=23",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG1 Filter Decay]",
    "Controller=24",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 1 Filter Sustain]",
    "Controller=25",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 1 Filter Release]",
    "Controller=26",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 2 Attack]",
    "Controller=73",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 2 Decay]",
    "Controller=75",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 2 Sustain]",
    "Controller=70",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
    "[EG 2 Release]",
    "Controller=72",
    "Type=Range",
    "RangeMin=0",
    "RangeMax=127",
};

} // namespace

// Only the last component's extension changes: "/opt/synth.d/tessivar" becomes
// "/opt/synth.d/tessivar.ini", with the folder's dot left alone. A dot inside the program's own
// name counts as the start of its extension, so "tessivar-1.2" becomes "tessivar-1.ini".
std::string DefaultIniFileName(const std::string &programPath)
{
    return std::filesystem::path(programPath).replace_extension(".ini").string();
}

// The span and the views in it point at constants that live as long as the program, so a caller
// may keep them without copying.
std::span<const std::string_view> DefaultIniLines()
{
    return kLines;
}

std::string DefaultIniText()
{
    std::string text;
    for (std::string_view line : kLines) {
        text += line;
        // The last line gets its CR LF too. IniReader ends a line at either character, so it sees
        // an empty line between CR and LF and skips it.
        text += "\r\n";
    }
    return text;
}

// Returns quietly both when it wrote the file and when something already stood at the path; a
// caller that must tell the two apart has to look for itself. Other failures raise Error.
void WriteDefaultIniFile(const std::string &path)
{
    // O_EXCL: whatever stands at the path, a file, a folder or a dangling link, is left
    // alone, and nothing created meanwhile by someone else is overwritten.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.valid()) {
        // Only EEXIST means there is nothing to do. A missing folder or a lack of permission falls
        // through to the Error.
        if (errno == EEXIST)
            return;
        throw Error("Cannot create file " + path);
    }
    const std::string text = DefaultIniText();
    // The result of close counts as well, because some file systems report a failed write, such as
    // a full disk, only then. Past the O_EXCL open the file is one this call created, so removing
    // it on failure does not take away one that was there before.
    if (!WriteAll(file.get(), text.data(), text.size()) || !file.close()) {
        const int error = errno; // why it failed, for whoever catches this
        ::unlink(path.c_str());
        // unlink may set errno itself, so the saved value goes back after it and before the throw.
        errno = error;
        throw Error("Cannot create file " + path);
    }
}

} // namespace tessivar
