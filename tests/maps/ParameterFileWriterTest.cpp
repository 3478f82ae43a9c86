/*
 * Loads parameter sets from ini text, ini files and chart files, writes them out as a parameter
 * file, reads that into a second ParameterSet and compares the two. The comparison goes through
 * identity, which flattens one parameter to a line of text, so a mismatch prints as readable
 * strings; the written file's own wording is not compared. The remaining checks feed in input that
 * must be refused and look at what the ParameterSet still holds afterwards.
 */
#include "maps/ParameterFileWriter.h"

#include "core/Error.h"
#include "maps/ChartMap.h"
#include "maps/MapFile.h"
#include "params/DefaultIni.h"
#include "support/Raises.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using tessivar::testing::TempDir;

namespace {

// Everything that makes a parameter what it is, in one line.
std::string identity(const std::string &name, const TParameterObject &p)
{
    std::string text = name + " | " + ParameterTypeNames[std::size_t(ParameterTypeIndex(p))] +
                       " | " + p.Target.Text() + " | " + std::to_string(p.Target.controller) +
                       (p.Target.dataEntryMSB ? " | MSB | " : " | ") +
                       ParameterRoleNames[std::size_t(p.Role)] + " |";
    // A negative DumpAt means the parameter has no place in the dump answer, so this part is left
    // out of the line.
    if (p.DumpAt >= 0)
        text +=
            std::string(" | dump at ") + std::to_string(p.DumpAt) + " as " + PackingName(p.DumpAs);
    if (p.Target.sysex) // what the template makes, the device ID filled in
        for (const std::uint8_t b : p.Target.sysex->Bytes(1, 2))
            text += " " + std::to_string(b);
    // Values go in by position, so a List that comes back in another order, or with one value
    // missing, gives a different line.
    for (int k = 0; k < p.ValueCount(); ++k)
        text += " " + std::to_string(p.ValueAt(k));
    return text;
}

std::vector<std::string> identities(const ParameterList &list)
{
    // List order is kept, so parameters that come back in another order fail the comparison too.
    std::vector<std::string> out;
    for (const auto &[name, p] : list)
        out.push_back(identity(name, *p));
    return out;
}

std::vector<std::string> readBack(const ParameterList &list)
{
    // A fresh set, so nothing from the first load can leak into the result. The text goes from the
    // writer to the reader without touching the disk.
    ParameterSet again;
    again.LoadParameters(IniReader::FromText("written.ini", ParameterFileText(list)));
    return identities(again.parameterList());
}

TEST(ParameterFileWriter, AParameterFileReadsBackToTheSameParameters)
{
    // After the defaults come edge cases: a controller above 127, ranges below zero or past 16383,
    // a List without values, list values out of order, a section name with spaces and a bracket,
    // and the same name twice. What the reader makes of each is not pinned here, just that writing
    // and reading again changes nothing.
    const std::string files[] = {
        DefaultIniText(),
        "[Plain]\nController=300\nRangeMin=-5\nRangeMax=200\n[Empty range]\nRangeMin=200\n"
        "RangeMax=300\n[Below]\nRangeMin=-9\nRangeMax=-2\n[Empty list]\nType=List\n"
        "[Pair]\nController=16\nControllerLSB=48\nRangeMin=100\n[Wide empty]\nNRPN=3\n"
        "RangeMin=20000\nRangeMax=20001\n[Coarse]\nNRPN=5\nDataEntry=MSB\nType=List\n"
        "Value9=3\nValue0=100\n[ Spaced [name ]\nType=List\nNRPN=16383\nValue1=16383\nValue2=0\n"
        "[Twice]\nController=1\n[Twice]\nController=2\n",
        "[Save]\nController=9\nRole=Command\n[Channel]\nNRPN=4\nRole= setup \n[Tone]\nRole=SOUND\n",
        "[Level]\nSysEx=F0 41 dd 3D 12 [03 00 1n vv] cs F7\nDeviceId=16\nRangeMax=100\n"
        "[Fine]\nType=List\nSysEx=  f0 7d  vl vh f7\nValue0=9000\nValue1=3\nRole=Setup\n"
        "[Bank]\nSysEx=F0 7D 03 [n3 n2 n1 n0]cs F7\nRangeMin=65000\n",
    };
    for (const std::string &file : files) {
        ParameterSet set;
        set.LoadParameters(IniReader::FromText("p.ini", file));
        // Two empty lists would compare equal, so an input that loaded nothing has to stop the
        // test here.
        ASSERT_FALSE(set.parameterList().empty());
        EXPECT_EQ(readBack(set.parameterList()), identities(set.parameterList()));
    }
}

// A map with a dump request keeps it, and where each value stands in the answer.
TEST(ParameterFileWriter, AMapWithADumpRequestReadsBackTheSame)
{
    for (const char *file : {"data-set.ini", "channel-header.ini", "nibbles.ini"}) {
        SCOPED_TRACE(file);
        ParameterSet set;
        set.LoadParameterFile(std::string(TESSIVAR_SYSEX_MAPS) + "/" + file);
        // ASSERT rather than EXPECT, because the next line dereferences the dump.
        ASSERT_TRUE(set.dump());
        const std::string text = ParameterFileText(set.parameterList(), &*set.dump());
        ParameterSet again;
        again.LoadParameters(IniReader::FromText("written.ini", text));
        ASSERT_TRUE(again.dump());
        EXPECT_EQ(again.dump()->Text(), set.dump()->Text());
        EXPECT_EQ(identities(again.parameterList()), identities(set.parameterList()));
        // The request is also compared as the bytes it produces, not just as text.
        EXPECT_EQ(again.dump()->request.Bytes(0, 3), set.dump()->request.Bytes(0, 3));
    }
}

TEST(ParameterFileWriter, AChartConvertsToAParameterFileAndBack)
{
    TempDir dir;
    // The rows end in CR LF, and the Mode row has a quoted field holding a comma and doubled
    // quotes, so the chart reader's quoting is exercised as well.
    const std::string chart = dir.write(
        "acme.txt", std::string(kChartHeader) +
                        "\r\nAcme,One,Filter,Cutoff,,74,,0,127,,,,,,,,,\r\n"
                        "Acme,One,,Mode,,81,,,,,,,,,,,,\"0: A; 1-3: B; 4: \"\"C, D\"\"\"\r\n"
                        "Acme,One,,Detune,,,,,,,9,82,100,9000,,,,\r\n"
                        "Acme,One,,Local,,122,,0,127,,,,,,,,,0-63: Off; 64-127: On\r\n"
                        "Acme,One,,Pitch,,16,48,,,,,,,,,,,\r\n");
    ParameterSet set;
    const LoadedMap loaded = LoadMapFile(set, chart);
    EXPECT_EQ(loaded.kind, LoadedMap::Kind::Chart) << "recognised by its first line, not its name";
    EXPECT_TRUE(loaded.report.skipped.empty());
    EXPECT_EQ(set.CurrentIniFileName(), chart);
    EXPECT_EQ(set.lockedAtFirst(), std::set<std::string>{"Local"});
    // Mode and Local are spelled out in full: each listed range gives its first value, so "0: A;
    // 1-3: B; 4: ..." becomes 0 1 4. The other three take their line from the set itself, which
    // pins their names, such as the section and name joined to "Filter: Cutoff".
    EXPECT_EQ(identities(set.parameterList()),
              (std::vector<std::string>{
                  identity("Filter: Cutoff", *set.parameterList()[0].second),
                  "Mode | List | Controller 81 | 81 | Sound | 0 1 4",
                  identity("Detune", *set.parameterList()[2].second),
                  "Local | List | Controller 122 | 122 | Setup | 0 64",
                  identity("Pitch", *set.parameterList()[4].second),
              }));
    // Both ends of the range count: 9000 - 100 + 1 = 8901.
    EXPECT_EQ(set.parameterList()[2].second->ValueCount(), 8901);

    const std::string written = dir.file("acme.ini");
    WriteParameterFile(written, set.parameterList());
    ParameterSet again;
    const LoadedMap file = LoadMapFile(again, written);
    EXPECT_EQ(file.kind, LoadedMap::Kind::ParameterFile);
    EXPECT_EQ(MapSummary(again.parameterList(), file, "acme.ini", 1),
              "5 parameters read from acme.ini (4 sound, 1 setup, 0 command), 1 start locked");
    EXPECT_EQ(identities(again.parameterList()), identities(set.parameterList()));
    EXPECT_EQ(again.lockedAtFirst(), std::set<std::string>{"Local"}) << "Setup starts locked";

    // A broken chart leaves what was loaded as it was.
    const std::string broken = dir.write("broken.csv", std::string(kChartHeader) + "\n\"a,b\n");
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and throws again, so the outer EXPECT_THROW
                // still fails if no error comes at all.
                LoadMapFile(again, broken);
            } catch (const Error &e) {
                EXPECT_EQ(e.message(), "Cannot read the CC/NRPN chart " + broken +
                                           ": line 2: a quoted field does not end before the end "
                                           "of the file");
                throw;
            }
        },
        Error);
    // The set still names the file loaded before and holds its five parameters.
    EXPECT_EQ(again.CurrentIniFileName(), written);
    EXPECT_EQ(again.parameterList().size(), 5u);

    // The folder "missing" does not exist in the temporary directory, so the file cannot be
    // created.
    EXPECT_THROW(WriteParameterFile(dir.file("missing/folder.ini"), set.parameterList()), Error);
}

TEST(ParameterFileWriter, ARoleMustBeOneOfThree)
{
    ParameterSet set;
    try {
        set.LoadParameters(
            IniReader::FromText("p.ini", "[Cutoff]\nRole=Sound\n[Odd]\nRole=Tone\n"));
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "Error: parameter \"Odd\" Role must be Sound, Setup or Command.");
    }
    // Sections are taken in one by one: Cutoff is in the set before Odd throws. This differs from
    // a broken chart, which changes nothing.
    EXPECT_EQ(set.parameterList().size(), 1u) << "the sections before it stay loaded";
}

// A trigger chart or another CSV file is refused by name, and the map in use stays.
TEST(ParameterFileWriter, ACsvFileThatIsNoChartIsRefused)
{
    TempDir dir;
    ParameterSet set;
    const std::string ini = dir.write("synth.ini", "[Cutoff]\nController=74\n");
    LoadMapFile(set, ini);
    // The file has a header row and no data, so it must be refused without a single trigger to
    // look at.
    const std::string drums =
        dir.write("Drums.triggers.csv", "manufacturer,device,section,sound_name,sound_description,"
                                        "midi_channel,note_number_min_value,note_number_max_value,"
                                        "note_number_default_value,comments,velocity_usage\n");
    EXPECT_EQ(MessageOf([&] { LoadMapFile(set, drums); }),
              "Cannot open " + drums +
                  ": it is a trigger chart (it lists notes that play sounds, "
                  "not parameters)")
        << "no error";
    EXPECT_EQ(set.CurrentIniFileName(), ini);
    EXPECT_EQ(set.parameterList().size(), 1u);
}

} // namespace
