/*
 * Checks the code that writes the default control map: how the map's file name follows from the
 * program's path, which bytes are written, and what happens when the path is taken or cannot be
 * created. The expected text is built here from a table of sections, separately from the lines the
 * tested code holds, so a slip on either side shows up as a difference. The tests that touch the
 * disk each work in a TempDir of their own.
 */
#include "params/DefaultIni.h"
#include "core/Error.h"
#include "support/Raises.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using tessivar::testing::TempDir;

namespace {

// The control map as a musician would read it off the synthesizer's manual.
struct Row
{
    // A null name marks the separator line instead of a section, so it has to be tested before the
    // name goes into a string.
    const char *name;
    // Kept as text, because an empty entry must still produce its key, as in "Controller=".
    const char *controller;
    const char *type;
    std::vector<std::string> further; // empty with Range means RangeMin=0, RangeMax=127
};

// Expands the table into the file's text with CR LF line ends. A section takes three lines, a
// Range two more, a List one more for each value: "Oscillator 2 Wave" with three values makes 3 +
// 3 = 6.
std::string expectedText()
{
    const std::vector<Row> rows = {
        {"Oscillator 1 Wave", "77", "List", {"0", "18", "36", "54", "72", "90", "108", "126"}},
        {"Oscillator 1 Control 1", "14", "Range", {}},
        {"Oscillator 1 Control 2", "15", "Range", {}},
        {"Oscillator 2 Wave", "78", "List", {"0", "64", "127"}},
        {"Oscillator 2 MOD", "82", "List", {"43", "85"}},
        {"Oscillator 2 Semitone", "18", "Range", {}},
        {"Oscillator 2 Tune", "19", "Range", {}},
        {"Mixer OSC1", "20", "Range", {}},
        {"Mixer OSC2", "21", "Range", {}},
        {"Mixer Noise", "22", "Range", {}},
        {"Filter Cutoff", "74", "Range", {}},
        {"Filter Resonance", "71", "Range", {}},
        {"Filter EG 1 INT", "79", "Range", {}},
        {"Filter Keyboard Track", "85", "Range", {}},
        {"Filter Type", "83", "List", {"0", "43", "85", "127"}},
        {"Amp Level", "7", "Range", {}},
        {"Amp Pan", "10", "Range", {}},
        {"Amp EG 2 Gate", "86", "List", {"0", "127"}},
        {"Amp Distortion", "92", "List", {"0", "127"}},
        {nullptr, nullptr, nullptr, {}},
        {"Portamento", "5", "Range", {}},
        {"LFO 1 Select", "87", "List", {}},
        {"LFO 1 Frequency", "27", "Range", {}},
        {"LFO 2 Select", "88", "List", {}},
        {"LFO 2 Frequency", "76", "Range", {}},
        {"Modulation Type", "", "", {}},
        {"Modulation Speed", "12", "Range", {}},
        {"Modulation Depth", "93", "Range", {}},
        {"Delay Type", "", "", {}},
        {"Delay Time", "", "", {}},
        {"Delay Feedback", "", "", {}},
        {"EG 1 Filter Attack", "23", "Range", {}},
        {"EG1 Filter Decay", "24", "Range", {}},
        {"EG 1 Filter Sustain", "25", "Range", {}},
        {"EG 1 Filter Release", "26", "Range", {}},
        {"EG 2 Attack", "73", "Range", {}},
        {"EG 2 Decay", "75", "Range", {}},
        {"EG 2 Sustain", "70", "Range", {}},
        {"EG 2 Release", "72", "Range", {}},
    };
    std::string text;
    int lines = 0;
    auto line = [&](const std::string &l) {
        text += l + "\r\n";
        ++lines;
    };
    for (const Row &r : rows) {
        if (r.name == nullptr) {
            line("; " + std::string(40, '-'));
            continue;
        }
        line(std::string("[") + r.name + "]");
        line(std::string("Controller=") + r.controller);
        line(std::string("Type=") + r.type);
        if (std::string(r.type) == "Range") {
            line("RangeMin=0");
            line("RangeMax=127");
        }
        // The keys count from 1, so 0, 64, 127 become Value1 to Value3. A List without values,
        // such as "LFO 1 Select", ends after its Type line.
        for (std::size_t i = 0; i < r.further.size(); ++i)
            line("Value" + std::to_string(i + 1) + "=" + r.further[i]);
    }
    // Guards the table itself, so that a lost or doubled row is told as a count and not just as a
    // long text difference.
    EXPECT_EQ(lines, 188);
    return text;
}

TEST(DefaultIni, NameSitsBesideTheProgram)
{
    // The extension is replaced if there is one and added if not; the dot in the folder "v1.2"
    // must not be taken for the start of one.
    EXPECT_EQ(DefaultIniFileName("/opt/t/tessivar"), "/opt/t/tessivar.ini");
    EXPECT_EQ(DefaultIniFileName("/opt/t/Tessivar.exe"), "/opt/t/Tessivar.ini");
    EXPECT_EQ(DefaultIniFileName("/opt/v1.2/tessivar"), "/opt/v1.2/tessivar.ini");
}

TEST(DefaultIni, WritesThe188LinesByteForByte)
{
    TempDir dir;
    const std::string path = dir.file("tessivar.ini");
    WriteDefaultIniFile(path);
    EXPECT_EQ(tessivar::testing::readAll(path), expectedText());
    EXPECT_EQ(DefaultIniLines().size(), 188u);
}

TEST(DefaultIni, NeverTouchesWhatIsThere)
{
    TempDir dir;
    // An empty file counts as present too: a size still 0 shows that nothing was written into it.
    const std::string empty = dir.write("empty.ini", "");
    WriteDefaultIniFile(empty);
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);

    std::filesystem::create_directory(dir.file("folder.ini"));
    EXPECT_NO_THROW(WriteDefaultIniFile(dir.file("folder.ini")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.ini")));
}

TEST(DefaultIni, ReportsAFolderItCannotWrite)
{
    TempDir dir;
    const std::string path = dir.file("no/such/folder/tessivar.ini");
    EXPECT_EQ(MessageOf([&] { WriteDefaultIniFile(path); }), "Cannot create file " + path)
        << "no error";
}

} // namespace
