/*
 * Checks how the sections of a control map become parameters: where each one sends, which values
 * it may take, and which error names a faulty section. Most tests are tables of small maps that
 * are loaded into a fresh ParameterSet, then compared with the resulting parameter or with the
 * message thrown. Others cover the dump request, what is left after a failed load, reloading, and
 * the default map as it is written to disk. The last tests cover the texts and section names
 * derived from a loaded list.
 */
#include "params/Parameters.h"
#include "core/Error.h"
#include "params/DefaultIni.h"
#include "support/Raises.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using tessivar::testing::TempDir;

namespace {

// Builds a set from single values; order and repeats in the argument make no difference to the
// sets compared here.
ValueSet valuesOf(std::initializer_list<int> members)
{
    ValueSet set;
    for (int v : members)
        set.add(v);
    return set;
}

// Both ends belong to the set, so rangeOf(0, 127) holds 128 values.
ValueSet rangeOf(int lo, int hi)
{
    ValueSet set;
    for (int v = lo; v <= hi; ++v)
        set.add(v);
    return set;
}

// Skipped means the section gives no parameter and no error; Fails means that loading throws.
enum class Kind { Skipped, Range, List, Fails };

struct SectionCase
{
    const char *what;
    const char *body;
    Kind kind;
    ValueSet values;
    // The default of 0 is also what a section without a Controller key is expected to give.
    std::int32_t controller = 0;
    const char *message = "";
};

TEST(Parameters, OneSectionBecomesOneParameter)
{
    // A missing Type means Range, while an empty or unknown one skips the section. For a plain
    // controller, range bounds are clamped to 0..127 and list values outside it are dropped. The
    // bounds are compared before clamping, so 500 and 300 fail although both lie above 127, and
    // 200 to 300 gives no values instead of 127 alone. The name is checked after the type, so a
    // blank name with an unknown type is skipped without an error.
    const SectionCase cases[] = {
        {"no keys at all", "[A]\n", Kind::Range, rangeOf(0, 127)},
        {"controller as read", "[A]\nController=74\n", Kind::Range, rangeOf(0, 127), 74},
        {"hex controller", "[A]\nController=$4A\n", Kind::Range, rangeOf(0, 127), 74},
        {"wide controller kept", "[A]\nController=300\n", Kind::Range, rangeOf(0, 127), 300},
        {"empty Type", "[A]\nType=\n", Kind::Skipped, {}},
        {"Type Random", "[A]\nType=Random\n", Kind::Skipped, {}},
        {"Type Ranges", "[A]\nType=Ranges\n", Kind::Skipped, {}},
        {"list with blanks", "[A]\nType=  list \t\n", Kind::List, {}},
        {"RANGE in capitals", "[A]\nType=RANGE\nRangeMin=3\nRangeMax=4\n", Kind::Range,
         valuesOf({3, 4})},
        {"Value0", "[A]\nType=List\nValue0=5\n", Kind::List, valuesOf({5})},
        {"Value128 never read", "[A]\nType=List\nValue128=5\n", Kind::List, {}},
        {"Value127 read", "[A]\nType=List\nValue127=9\n", Kind::List, valuesOf({9})},
        {"out of range values",
         "[A]\nType=List\nValue3=200\nValue4=-1\nValue5=128\n",
         Kind::List,
         {}},
        {"non-number is 0", "[A]\nType=List\nValue3=abc\n", Kind::List, valuesOf({0})},
        {"gaps, order, repeats", "[A]\nType=List\nValue9=7\nValue2=1\nValue40=7\n", Kind::List,
         valuesOf({1, 7})},
        {"range clamped", "[A]\nRangeMin=-20\nRangeMax=300\n", Kind::Range, rangeOf(0, 127)},
        {"range above 127", "[A]\nRangeMin=200\nRangeMax=300\n", Kind::Range, {}},
        {"range below 0", "[A]\nRangeMin=-300\nRangeMax=-200\n", Kind::Range, {}},
        {"single value range", "[A]\nRangeMin=64\nRangeMax=64\n", Kind::Range, valuesOf({64})},
        {"min above max",
         "[A]\nRangeMin=10\nRangeMax=5\n",
         Kind::Fails,
         {},
         0,
         "Error: parameter \"A\" RangeMin is greater than RangeMax."},
        {"min above max before clamping",
         "[A]\nRangeMin=500\nRangeMax=300\n",
         Kind::Fails,
         {},
         0,
         "Error: parameter \"A\" RangeMin is greater than RangeMax."},
        {"blank name",
         "[ ]\nType=List\n",
         Kind::Fails,
         {},
         0,
         "Unable to perform the operation because the parameter name is empty."},
        {"blank name skipped", "[ ]\nType=Other\n", Kind::Skipped, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ParameterSet set;
        const std::string path = dir.write("p.ini", c.body);
        if (c.kind == Kind::Fails) {
            EXPECT_EQ(MessageOf([&] { set.LoadParameterFile(path); }), c.message) << "no error";
            // The failing section is the first in its file, so nothing has been added before it.
            EXPECT_TRUE(set.parameterList().empty());
            continue;
        }
        set.LoadParameterFile(path);
        if (c.kind == Kind::Skipped) {
            EXPECT_TRUE(set.parameterList().empty());
            continue;
        }
        ASSERT_EQ(set.parameterList().size(), 1u);
        const TParameterObject &p = *set.parameterList()[0].second;
        // Index 1 stands for a List and 0 for a Range.
        EXPECT_EQ(ParameterTypeIndex(p), c.kind == Kind::List ? 1 : 0);
        EXPECT_EQ(p.Target.controller, c.controller);
        EXPECT_EQ(p.Values, c.values);
    }
}

// A one-section file, where its parameter goes and what it may take as the viewer shows them,
// or the error that names the section.
struct WhereCase
{
    const char *body;
    const char *kind; // or the error
    // Stays empty for the error cases, and for a parameter whose range leaves no values.
    const char *values = "";
};

// Runs each case through the same two outcomes. An error that was not expected fails because its
// message differs from the target text, and an expected error that does not come fails because the
// target text differs from the message. Taking the array by reference lets N follow the table.
template <std::size_t N> void expectWhereAndValues(const WhereCase (&cases)[N])
{
    for (const WhereCase &c : cases) {
        SCOPED_TRACE(c.body);
        ParameterSet set;
        try {
            set.LoadParameters(IniReader::FromText("p.ini", c.body));
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), c.kind);
            // A failed section must leave no half-built parameter behind.
            EXPECT_TRUE(set.parameterList().empty());
            continue;
        }
        ASSERT_EQ(set.parameterList().size(), 1u);
        const TParameterObject &p = *set.parameterList()[0].second;
        EXPECT_EQ(p.Target.Text(), c.kind);
        EXPECT_EQ(PossibleValuesText(p), c.values);
    }
}

// Where a section's parameter goes and what it may take, as the viewer shows them; or the
// error that names the section.
TEST(Parameters, WideSectionsAndTheirErrors)
{
    // A controller pair and an NRPN hold 14 bits, 0 to 16383, unless DataEntry=MSB cuts the NRPN
    // to 7. Bounds are clamped to that width: 125 to 300 becomes 125, 126, 127 with 7-bit data. In
    // the NRPN list, 16384 and -1 are dropped, the repeated 200 counts once and "x" reads as 0,
    // which leaves 0, 200, 16383. Controller 300 shows as 300 - 256 = 44. The wide ranges are
    // shown by their bounds and a count, the lists and 7-bit ranges value by value.
    const WhereCase cases[] = {
        {"[A]\nController=74\nRangeMax=2\n", "Controller 74", "0, 1, 2"},
        {"[A]\nController=300\nRangeMax=1\nDataEntry=MSB\n", "Controller 44", "0, 1"},
        {"[A]\nController=16\nControllerLSB=48\n", "Controller 16/48 (14-bit)",
         "0 to 16383 (16384 values)"},
        {"[A]\nController=16\nControllerLSB=$30\nRangeMin=-5\nRangeMax=200\n",
         "Controller 16/48 (14-bit)", "0 to 200 (201 values)"},
        {"[A]\nNRPN=1234\n", "NRPN 1234", "0 to 16383 (16384 values)"},
        {"[A]\nNRPN=0x3FFF\nRangeMin=700\nRangeMax=700\n", "NRPN 16383", "700 to 700 (1 value)"},
        {"[A]\nNRPN=1\nRangeMin=16384\nRangeMax=20000\n", "NRPN 1", ""},
        {"[A]\nType=List\nNRPN=5\nValue0=16383\nValue1=200\nValue2=16384\nValue3=-1\n"
         "Value4=200\nValue7=x\n",
         "NRPN 5", "0, 200, 16383"},
        {"[A]\nNRPN=5\nDataEntry= msb \nRangeMin=125\nRangeMax=300\n", "NRPN 5 (7-bit data)",
         "125, 126, 127"},
        {"[A]\nNRPN=5\nControllerLSB=37\n",
         "Error: parameter \"A\" has both NRPN and ControllerLSB."},
        {"[A]\nNRPN=16384\n", "Error: parameter \"A\" NRPN must be a number from 0 to 16383."},
        {"[A]\nNRPN=-1\n", "Error: parameter \"A\" NRPN must be a number from 0 to 16383."},
        {"[A]\nNRPN=12a\n", "Error: parameter \"A\" NRPN must be a number from 0 to 16383."},
        {"[A]\nNRPN=\n", "Error: parameter \"A\" NRPN must be a number from 0 to 16383."},
        {"[A]\nControllerLSB=128\n",
         "Error: parameter \"A\" ControllerLSB must be a number from 0 to 127."},
        {"[A]\nNRPN=5\nDataEntry=LSB\n", "Error: parameter \"A\" DataEntry must be MSB."},
        {"[A]\nNRPN=5\nRangeMin=9000\nRangeMax=8000\n",
         "Error: parameter \"A\" RangeMin is greater than RangeMax."},
    };
    expectWhereAndValues(cases);
}

// A section with a SysEx key: its values are what the message's place holds, and the map's
// faults in it are told naming the section.
TEST(Parameters, SysExSectionsAndTheirErrors)
{
    // The place in the message sets the limit and the default range: vv holds 0..127, nh nl
    // 0..255, vh vl 0..16383 and n3 n2 n1 n0 0..65535. Unlike a controller's, values outside it
    // are not clamped or dropped but reported, with the limit and, for a list, the key at fault. A
    // dd in the message needs a DeviceId from 0 to 127, and SysEx excludes Controller and NRPN in
    // the same section.
    const WhereCase cases[] = {
        {"[A]\nSysEx=F0 43 1n 01 06 vv F7\nRangeMin=60\nRangeMax=62\n",
         "SysEx F0 43 1n 01 06 vv F7", "60, 61, 62"},
        {"[A]\nSysEx=F0 41 dd 3D 12 [03 00 10 vh vl] cs F7\nDeviceId=$10\n",
         "SysEx F0 41 dd 3D 12 [03 00 10 vh vl] cs F7", "0 to 16383 (16384 values)"},
        {"[A]\nSysEx=F0 7D nh nl F7\n", "SysEx F0 7D nh nl F7", "0 to 255 (256 values)"},
        {"[A]\nType=List\nSysEx=F0 7D n3 n2 n1 n0 F7\nValue0=65535\nValue1=0\n",
         "SysEx F0 7D n3 n2 n1 n0 F7", "0, 65535"},
        {"[A]\nSysEx=F0 7D vv F7\nRangeMax=128\n",
         "Error: parameter \"A\" RangeMin and RangeMax must lie in 0..127, what its SysEx message "
         "holds."},
        {"[A]\nSysEx=F0 7D nh nl F7\nRangeMin=-1\n",
         "Error: parameter \"A\" RangeMin and RangeMax must lie in 0..255, what its SysEx message "
         "holds."},
        {"[A]\nType=List\nSysEx=F0 7D vv F7\nValue0=1\nValue1=200\n",
         "Error: parameter \"A\" Value1 must lie in 0..127, what its SysEx message holds."},
        {"[A]\nSysEx=F0 41 dd 12 vv F7\n",
         "Error: parameter \"A\" SysEx has dd but the map gives no DeviceId."},
        {"[A]\nSysEx=F0 41 dd 12 vv F7\nDeviceId=128\n",
         "Error: parameter \"A\" DeviceId must be a number from 0 to 127."},
        {"[A]\nSysEx=F0 7D vv\n",
         "Error: parameter \"A\" SysEx does not start with F0 and end with F7."},
        {"[A]\nSysEx=F0 7D vv F7\nController=7\n",
         "Error: parameter \"A\" has both SysEx and Controller."},
        {"[A]\nSysEx=F0 7D vv F7\nNRPN=7\n", "Error: parameter \"A\" has both SysEx and NRPN."},
    };
    expectWhereAndValues(cases);
}

// The section "SysEx Dump" with a Request is the map's dump request, not a parameter, and its
// faults are told naming it; without a Request it is a parameter as any other section.
TEST(Parameters, TheDumpRequestAndWhereEachValueStands)
{
    ParameterSet set;
    // The dump section stands between two parameters and is spelled in lower case, which shows
    // that neither its place nor its case matters. The four parameters differ in how DumpAs is
    // found: from the message in A, by default in B, given in C, and D has no DumpAt.
    set.LoadParameters(IniReader::FromText(
        "p.ini", "[A]\nSysEx=F0 7D 20 0n 40 02 nl nh F7\nDumpAt=7\n[sysex dump]\n"
                 "Request=F0 7D dd 11 [03 00] cs F7\nDeviceId=5\nReply=F0 7D dd 12\n"
                 "ReplyLength=12\nChecksumFrom=4\nChecksumAt=10\n[B]\nController=7\nDumpAt=9\n"
                 "[C]\nNRPN=9\nDumpAt=3\nDumpAs=N3 N2 N1 N0\n[D]\nController=8\n"));
    ASSERT_TRUE(set.dump());
    // DeviceId 5 replaces dd. The checksum covers the bracketed bytes 03 00: (128 - 3) % 128 =
    // 125, which is 0x7D.
    EXPECT_EQ(set.dump()->request.Bytes(0, 0),
              (std::vector<std::uint8_t>{0xF0, 0x7D, 0x05, 0x11, 0x03, 0x00, 0x7D, 0xF7}));
    // Reply is just the start of an answer, so it has no closing F7.
    EXPECT_EQ(set.dump()->start.Bytes(0, 0), (std::vector<std::uint8_t>{0xF0, 0x7D, 0x05, 0x12}));
    EXPECT_EQ(set.dump()->replyLength, 12);
    EXPECT_EQ(set.dump()->checksumAt, 10);
    const ParameterList &list = set.parameterList();
    ASSERT_EQ(list.size(), 4u) << "the dump request is no parameter";
    EXPECT_EQ(list[0].second->DumpAt, 7);
    // Section A gives no DumpAs; its SysEx message has nl before nh, and the dump position takes
    // over that order.
    EXPECT_EQ(list[0].second->DumpAs, Packing::LowHighNibbles) << "as its message packs it";
    EXPECT_EQ(list[1].second->DumpAs, Packing::Byte);
    // The packing is given in capitals in the map, so its case is ignored.
    EXPECT_EQ(list[2].second->DumpAs, Packing::FourNibbles);
    // -1 marks a parameter that has no place in the dump; 0 could not serve, since DumpAt accepts
    // 0 to 65535.
    EXPECT_EQ(list[3].second->DumpAt, -1);

    const struct
    {
        const char *body;
        const char *error;
    } cases[] = {
        {"[SysEx Dump]\nRequest=F0 7D vv F7\nReply=F0 7D\n",
         "Error: section \"SysEx Dump\" Request has a place for a value, which a dump request "
         "does not hold."},
        {"[SysEx Dump]\nRequest=F0 7D F7\n", "Error: section \"SysEx Dump\" has a Request but no "
                                             "Reply."},
        {"[SysEx Dump]\nRequest=F0 7D F7\nReply=F0 7D [01] cs\n",
         "Error: section \"SysEx Dump\" Reply has a checksum, which the start of an answer does "
         "not hold."},
        {"[SysEx Dump]\nRequest=F0 7D F7\nReply=7D\n",
         "Error: section \"SysEx Dump\" Reply does not start with F0."},
        {"[SysEx Dump]\nRequest=F0 dd F7\nReply=F0\n",
         "Error: section \"SysEx Dump\" Request has dd but the map gives no DeviceId."},
        {"[SysEx Dump]\nRequest=F0 7D F7\nReply=F0\nChecksumFrom=2\n",
         "Error: section \"SysEx Dump\" needs both ChecksumFrom and ChecksumAt, or neither."},
        {"[SysEx Dump]\nRequest=F0 7D F7\nReply=F0 01 02\nReplyLength=3\n",
         "Error: section \"SysEx Dump\" ReplyLength leaves no room for the Reply, its checksum and "
         "F7."},
        {"[A]\nController=1\nDumpAs=vx\n",
         "Error: parameter \"A\" DumpAs must be vv, vh vl, vl vh, nh nl, nl nh or n3 n2 n1 n0."},
        {"[A]\nController=1\nDumpAt=-3\n",
         "Error: parameter \"A\" DumpAt must be a number from 0 to 65535."},
    };
    for (const auto &c : cases) {
        ParameterSet bad;
        EXPECT_EQ(MessageOf([&] { bad.LoadParameters(IniReader::FromText("p.ini", c.body)); }),
                  c.error);
    }
    ParameterSet plain;
    plain.LoadParameters(IniReader::FromText("p.ini", "[SysEx Dump]\nController=5\n"));
    EXPECT_FALSE(plain.dump());
    EXPECT_EQ(plain.parameterList().size(), 1u) << "a section of that name without a Request";
}

// Sections are added one by one, so a failure keeps those before it and drops those after: "After"
// is missing from the list. Code that catches the error must not take the list for empty or
// complete.
TEST(Parameters, AFailingSectionEndsTheLoadThere)
{
    TempDir dir;
    const std::string path = dir.write("p.ini", "[First]\n[Twice]\nController=1\n[Twice]\n"
                                                "[Bad]\nRangeMin=9\nRangeMax=1\n[After]\n");
    ParameterSet set;
    EXPECT_THROW(set.LoadParameterFile(path), Error);
    // The file name is already set when the load fails.
    EXPECT_EQ(set.CurrentIniFileName(), path);
    const ParameterList &list = set.parameterList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first, "First");
    EXPECT_EQ(list[1].first, "Twice");
    EXPECT_EQ(list[2].first, "Twice");
    EXPECT_EQ(list[2].second->Name, "Twice");
    EXPECT_EQ(list[2].second->Target.controller, 1); // both read the first section of the name
}

TEST(Parameters, AReloadReplacesTheList)
{
    TempDir dir;
    ParameterSet set;
    // Two parameters first and one afterwards, so that a load that appended would be seen in the
    // size.
    set.LoadParameterFile(dir.write("a.ini", "[A]\n[B]\n"));
    set.LoadParameterFile(dir.write("b.ini", "[C]\nType=List\nValue0=3\n"));
    ASSERT_EQ(set.parameterList().size(), 1u);
    EXPECT_EQ(set.parameterList()[0].first, "C");
    EXPECT_EQ(set.CurrentIniFileName(), dir.file("b.ini"));

    // A missing file reads as an empty map: the load raises no error, but the earlier parameters
    // are gone.
    set.LoadParameterFile(dir.file("missing.ini"));
    EXPECT_TRUE(set.parameterList().empty());
    set.ReleaseFile();
    EXPECT_EQ(set.CurrentIniFileName(), "");
}

// Loads what WriteDefaultIniFile writes, which ties the default text to the rules for sections. Of
// its 38 sections, "Modulation Type" and the three Delay ones have an empty Type and are skipped,
// which leaves 34.
TEST(Parameters, TheDefaultFileLoads34Parameters)
{
    TempDir dir;
    const std::string path = dir.file("tessivar.ini");
    WriteDefaultIniFile(path);
    ParameterSet set;
    set.LoadParameterFile(path);
    const ParameterList &list = set.parameterList();
    ASSERT_EQ(list.size(), 34u);

    int lists = 0;
    for (const auto &[name, p] : list) {
        EXPECT_NE(name, "Modulation Type");
        // Searching backwards from position 0 can match only there, so this tests for the prefix.
        EXPECT_NE(name.rfind("Delay ", 0), 0u) << name;
        if (ParameterTypeIndex(*p) == 1)
            ++lists;
        else
            EXPECT_EQ(p->Values, rangeOf(0, 127)) << name;
    }
    // The other 26 are full ranges. The two LFO Select lists count here although they have no
    // values.
    EXPECT_EQ(lists, 8);

    // Throws when the name is absent, so the test fails with that name instead of using a
    // reference to nothing.
    const auto byName = [&](std::string_view name) -> const TParameterObject & {
        for (const auto &entry : list)
            if (entry.first == name)
                return *entry.second;
        throw std::runtime_error("no parameter " + std::string(name));
    };
    EXPECT_EQ(list.front().first, "Oscillator 1 Wave");
    EXPECT_EQ(list.front().second->Target.controller, 77);
    EXPECT_EQ(list.front().second->Values, valuesOf({0, 18, 36, 54, 72, 90, 108, 126}));
    EXPECT_EQ(byName("Oscillator 2 Wave").Values, valuesOf({0, 64, 127}));
    EXPECT_EQ(byName("Oscillator 2 MOD").Values, valuesOf({43, 85}));
    EXPECT_EQ(byName("Filter Type").Values, valuesOf({0, 43, 85, 127}));
    EXPECT_EQ(byName("Amp Distortion").Target.controller, 92);
    EXPECT_TRUE(byName("LFO 1 Select").Values.empty());
    EXPECT_TRUE(byName("LFO 2 Select").Values.empty());
    EXPECT_EQ(byName("LFO 2 Select").Target.controller, 88);
    EXPECT_EQ(byName("EG1 Filter Decay").Target.controller, 24);
    EXPECT_EQ(list.back().first, "EG 2 Release");
    EXPECT_EQ(list.back().second->Target.controller, 72);
}

// The values come out in ascending order, separated by a comma and a space. A run such as 120 to
// 127 is written out in full, not shortened to its bounds.
TEST(Parameters, ValuesTextListsTheValues)
{
    const struct
    {
        ValueSet values;
        const char *text;
    } cases[] = {
        {{}, ""},
        {valuesOf({0, 18, 36}), "0, 18, 36"},
        {valuesOf({5}), "5"},
        {valuesOf({126, 127}), "126, 127"},
        {valuesOf({127}), "127"},
        {rangeOf(120, 127), "120, 121, 122, 123, 124, 125, 126, 127"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValuesText(c.values), c.text);
}

} // namespace

namespace {

// The part of a name before its first ": " groups parameters. An empty result means the parameter
// belongs to no section, which also holds for ": Lost", where nothing stands before the colon.
TEST(Sections, AreWhatComesBeforeTheFirstColonAndSpace)
{
    EXPECT_EQ(SectionOf("Filter: Cutoff"), "Filter");
    EXPECT_EQ(SectionOf("Osc 1: Wave: Shape"), "Osc 1");
    EXPECT_EQ(SectionOf("Cutoff"), "");
    EXPECT_EQ(SectionOf("Ratio 1:2"), "") << "a colon without a space is part of the name";
    EXPECT_EQ(SectionOf(": Lost"), "");

    ParameterSet set;
    set.LoadParameters(IniReader::FromText(
        "s.ini", "[Filter: Cutoff]\n[Amp: Level]\n[filter: Drive]\n[Loose]\n[Env: Attack]\n"));
    // Sections come in order of first appearance. "filter" joins "Filter" because case is ignored
    // and the first spelling is kept, and "Loose" adds nothing.
    EXPECT_EQ(SectionsOf(set.parameterList()), (std::vector<std::string>{"Filter", "Amp", "Env"}));
    EXPECT_TRUE(NameHolds("Filter: Cutoff", "CUT"));
    // An empty search text matches, so an empty filter hides no parameter.
    EXPECT_TRUE(NameHolds("Filter: Cutoff", ""));
    EXPECT_FALSE(NameHolds("Filter: Cutoff", "res"));
}

} // namespace
