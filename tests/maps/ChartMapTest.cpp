/*
 * Checks how the CSV text of a controller and NRPN chart becomes parameters with value ranges,
 * roles and the reasons for those roles. Most tests pass a header and a few rows built in memory
 * through ReadChartMap, then compare what comes back with literal text. Row, quoted and csvLine
 * make the input, described turns the result into one line per parameter, and roleOf goes straight
 * from a row to its role. Later tests change which sections are in use, tell charts from other
 * files, draw random patches from whole chart files and feed ParseCsv directly. The tests share
 * constants and helpers without state, so their order does not matter.
 */
#include "maps/ChartMap.h"

#include "core/Error.h"
#include "core/Files.h"
#include "maps/Csv.h"
#include "maps/Roles.h"
#include "patch/Patch.h"
#include "support/Raises.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

using namespace tessivar;
using tessivar::testing::MessageOf;

namespace {

const std::string kHeader = std::string(kChartHeader) + "\n";

// Every 7-bit value, as PossibleValuesText lists them.
const std::string kAll7Bit = [] {
    // Built with the library's own ValueSet and ValuesText, so the expected strings follow its way
    // of listing values and need no literal of 128 numbers.
    ValueSet all;
    for (int v = 0; v <= 127; ++v)
        all.add(v);
    return ValuesText(all);
}();

// A row of a made-up instrument: section, name, then the numeric cells, usage and notes.
struct Row
{
    // The cases fill these by position, so their order is part of every table below: {"", "Drive",
    // "12", "", "10", "12"} is a row without section, named Drive, on controller 12 without an
    // LSB, from 10 to 12. A member put in the middle would shift the cells of the cases silently,
    // as all are strings. The empty defaults let a case stop after the last cell it needs.
    std::string section{}, name{}, ccMsb{}, ccLsb{}, ccMin{}, ccMax{}, nrpnMsb{}, nrpnLsb{},
        nrpnMin{}, nrpnMax{}, usage{}, notes{};
};

// Gives a field the form CSV needs to carry it unchanged: one with a comma, a quote or a line end
// is put in quotes and its own quotes are doubled, so a"b becomes "a""b". Without it the name
// "NRPN, no LSB" would split in two and its row would have 19 fields.
std::string quoted(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Writes a row with the 18 fields the reader asks for; a row with another count is skipped, as the
// "Short row" case shows.
std::string csvLine(const Row &r)
{
    // The order is that of the chart's columns, not of Row: notes come before usage here, though
    // Row holds usage first. The fifth field is the description column, left empty in these rows.
    const std::string fields[] = {"Acme",    "Model 1", r.section, r.name,    "",        r.ccMsb,
                                  r.ccLsb,   r.ccMin,   r.ccMax,   "",        r.nrpnMsb, r.nrpnLsb,
                                  r.nrpnMin, r.nrpnMax, "",        "0-based", r.notes,   r.usage};
    std::string line;
    // An empty line stands for "no field written yet". That works because the first field, "Acme",
    // is not empty; with an empty first field its comma would be lost and the row would come out
    // one field short.
    for (const std::string &f : fields)
        line += (line.empty() ? "" : ",") + quoted(f);
    return line + "\n";
}

// "name | kind | values" for each parameter of the chart, then " | Setup" or " | Command"
// for a parameter that is not part of the sound.
std::vector<std::string> described(const ChartMap &map)
{
    std::vector<std::string> out;
    // The role is added only when it is not Sound, so an expected line without a role at its end
    // also asserts that the parameter is Sound.
    for (const auto &[name, p] : map.parameters)
        out.push_back(name + " | " + p->Target.Text() + " | " +
                      ParameterTypeNames[std::size_t(ParameterTypeIndex(*p))] + " " +
                      PossibleValuesText(*p) +
                      (p->Role == ParameterRole::Sound
                           ? ""
                           : std::string(" | ") + ParameterRoleNames[std::size_t(p->Role)]));
    return out;
}

TEST(ChartMap, EachRowBecomesOneParameter)
{
    // An NRPN's number is MSB * 128 + LSB: 9 and 82 give 9 * 128 + 82 = 1234, and 3 with an empty
    // LSB gives 384. Value bands in the usage become a list of their low ends, so "0-63: Off;
    // 64-127: On" is List 0, 64, in rising order however they are written. A listed value outside
    // the row's range, such as 5 in a range of 0 to 1, leaves the plain range in place. A row with
    // both a controller and an NRPN uses the controller.
    const struct
    {
        Row row;
        std::string parameter; // as described(); empty when the row is skipped
        std::string skipped = {};
    } cases[] = {
        {{"Filter", "Cutoff", "74", "", "0", "127"},
         "Filter: Cutoff | Controller 74 | Range " + kAll7Bit},
        {{"", "Drive", "12", "", "10", "12"}, "Drive | Controller 12 | Range 10, 11, 12"},
        {{"", "Empty bounds", "13", "", "", "2"}, "Empty bounds | Controller 13 | Range 0, 1, 2"},
        {{"", "Fine pitch", "16", "48", "", ""},
         "Fine pitch | Controller 16/48 (14-bit) | Range 0 to 16383 (16384 values)"},
        {{"Osc", "Detune", "", "", "", "", "9", "82", "100", "9000"},
         "Osc: Detune | NRPN 1234 | Range 100 to 9000 (8901 values)"},
        {{"", "NRPN, no LSB", "", "", "", "", "3", "", "", ""},
         "NRPN, no LSB | NRPN 384 | Range 0 to 16383 (16384 values)"},
        {{"", "Both kinds", "20", "", "0", "1", "1", "1", "0", "1"},
         "Both kinds | Controller 20 | Range 0, 1"},
        {{"", "Switch", "80", "", "0", "127", "", "", "", "", "0-63: Off; 64-127: On"},
         "Switch | Controller 80 | List 0, 64"},
        {{"", "Mode", "81", "", "", "", "", "", "", "", " 2 : Sat ; 0: Clean;1:Boost;"},
         "Mode | Controller 81 | List 0, 1, 2"},
        {{"", "Wide list", "", "", "", "", "1", "0", "", "", "0: A; 8192-16383: B"},
         "Wide list | NRPN 128 | List 0, 8192"},
        {{"", "Sweep", "82", "", "0", "3", "", "", "", "", "0: Off; 1~3: amount"},
         "Sweep | Controller 82 | Range 0, 1, 2, 3"},
        {{"", "Prose", "83", "", "0", "1", "", "", "", "", "turn it up"},
         "Prose | Controller 83 | Range 0, 1"},
        {{"", "Listed outside range", "84", "", "0", "1", "", "", "", "", "0: A; 5: B"},
         "Listed outside range | Controller 84 | Range 0, 1"},
        {{"", "Bank", "0", "", "0", "1"}, "Bank | Controller 0 | Range 0, 1 | Setup"},
        {{"", "Local", "122", "", "0", "127", "", "", "", "", "0-63: Off; 64-127: On"},
         "Local | Controller 122 | List 0, 64 | Setup"},
        {{"", "Bank pair", "1", "32", "", "1"}, "Bank pair | Controller 1 | Range 0, 1 | Setup"},
        {{"", "", "85", "", "0", "1"}, "Controller 85 | Controller 85 | Range 0, 1"},
        {{"Amp", "Gain [dB]\nmain", "86", "", "0", "1"},
         "Amp: Gain (dB) main | Controller 86 | Range 0, 1"},
        {{"", "Nothing", "", "", "0", "127"}, "", "with neither a controller nor an NRPN"},
        {{"", "Big", "128", "", "0", "1"}, "", "with a number out of range"},
        {{"", "Big NRPN", "", "", "", "", "1", "128"}, "", "with a number out of range"},
        {{"", "Range above the kind", "9", "", "128", "200"}, "", "with a number out of range"},
        {{"", "Text", "7", "", "zero", "1"}, "", "with a number that cannot be read"},
        {{"", "Negative", "-7", "", "0", "1"}, "", "with a number that cannot be read"},
        {{"", "Upside down", "7", "", "9", "1"}, "", "with a minimum above its maximum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.name);
        const ChartMap map = ReadChartMap(kHeader + csvLine(c.row));
        // An empty expected parameter marks a row that must be refused: nothing may be read from
        // it, and the report must hold exactly one reason with the row's line. Otherwise the
        // report must be empty, so a row cannot be both read and reported as skipped.
        if (c.parameter.empty()) {
            EXPECT_TRUE(map.parameters.empty());
            ASSERT_EQ(map.report.skipped.size(), 1u);
            EXPECT_EQ(map.report.skipped[0].reason, c.skipped);
            EXPECT_EQ(map.report.skipped[0].lines, std::vector<int>{2});
            continue;
        }
        EXPECT_TRUE(map.report.skipped.empty());
        EXPECT_EQ(described(map), std::vector<std::string>{c.parameter});
    }
}

TEST(ChartMap, NamesStayUniqueAndTheFileMayComeInAnyLineEnds)
{
    const std::string rows =
        csvLine({"", "Level", "7", "", "0", "1"}) + csvLine({"", "level", "8", "", "0", "1"}) +
        csvLine({"", "Level (2)", "9", "", "0", "1"}) + csvLine({"", "Level", "10", "", "0", "1"}) +
        "\n" + "Acme,Model 1,,Short row,,11\n" + csvLine({"", "Nothing", "", "", "0", "127"});
    const std::vector<std::string> expected = {
        "Level | Controller 7 | Range 0, 1 | Setup", "level (2) | Controller 8 | Range 0, 1",
        "Level (2) (2) | Controller 9 | Range 0, 1", "Level (3) | Controller 10 | Range 0, 1"};
    // None of these rows has a line end inside a field, so this changes only how the lines end.
    std::string crlf;
    for (char c : kHeader + rows)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The second text starts with the UTF-8 byte order mark and has CRLF line ends. Both must give
    // the same names, reasons and line numbers, so a CRLF counts as one line.
    for (const std::string &text : {kHeader + rows, "\xEF\xBB\xBF" + crlf}) {
        const ChartMap map = ReadChartMap(text);
        EXPECT_EQ(described(map), expected);
        ASSERT_EQ(map.report.skipped.size(), 2u);
        EXPECT_EQ(map.report.skipped[0].reason, "without 18 fields");
        EXPECT_EQ(map.report.skipped[0].lines, std::vector<int>{7}) << "the blank line counts";
        EXPECT_EQ(map.report.skipped[1].lines, std::vector<int>{8});
        // The last argument is the count of parameters that start locked; the summary repeats it
        // and does not work it out from the list.
        EXPECT_EQ(ChartSummary(map.parameters, map.report, "acme.csv", 1),
                  "4 parameters read from acme.csv (3 sound, 1 setup, 0 command), 1 start "
                  "locked, 2 rows skipped: 1 without 18 fields (line 7); 1 with neither a "
                  "controller nor an NRPN (line 8)");
    }
    // The header must match as a whole line: a byte order mark before it and a CR after it are
    // allowed, while one column more or a header cut after 40 characters is refused.
    EXPECT_TRUE(IsChartMap("\xEF\xBB\xBF" + crlf));
    EXPECT_FALSE(IsChartMap("[Cutoff]\r\nController=74\r\n"));
    EXPECT_FALSE(IsChartMap(std::string(kChartHeader) + ",extra\n"));
    EXPECT_FALSE(IsChartMap(std::string(kChartHeader.substr(0, 40))));
}

// The role of a one-row chart's parameter.
ParameterRole roleOf(const Row &row)
{
    const ChartMap map = ReadChartMap(kHeader + csvLine(row));
    // Thrown because GoogleTest's ASSERT macros can only be used in functions that return void.
    // The exception fails the calling test with a reason and keeps the index below from reaching
    // into an empty list.
    if (map.parameters.size() != 1)
        throw std::runtime_error("the row was skipped");
    return map.parameters[0].second->Role;
}

TEST(ChartMap, EachRowTakesTheRoleItsWordsNumbersAndUsageGiveIt)
{
    using enum ParameterRole;
    // The same word can lead to different roles, so these cases work in pairs: "Mute" is Sound in
    // an Osc section and Setup without one, and "Tap" alone is a Command while "Tap 2 Time" under
    // Delay is Sound. A range of one value, as in 0 to 0 or 127 to 127, gives a Command; that is
    // why controller 127 is one here and Setup in the test over all controllers. A band fires one
    // thing only if it covers the row's range, as 0-63 does for "Whole band".
    const struct
    {
        Row row;
        ParameterRole role;
    } cases[] = {
        // Sound, though its words also name settings of an instrument.
        {{"Oscillator", "Osc 2 Tune", "20", "", "0", "127"}, Sound},
        {{"Osc 1", "Transpose", "21", "", "0", "48"}, Sound},
        {{"", "LFO Sync", "22", "", "0", "1", "", "", "", "", "0: Off; 1: On"}, Sound},
        {{"", "Env Delay", "23", "", "0", "127"}, Sound},
        {{"", "Filter Mode", "24", "", "0", "2", "", "", "", "", "0: LP; 1: BP; 2: HP"}, Sound},
        {{"Effects", "Delay Level", "25", "", "0", "127"}, Sound},
        {{"Amp Env", "Sustain", "26", "", "0", "127"}, Sound},
        {{"", "Sample Start", "27", "", "0", "127"}, Sound},
        {{"Delay", "Tap 2 Time", "28", "", "0", "127"}, Sound},
        {{"", "LFO Reset", "29", "", "0", "1", "", "", "", "", "0: Free; 1: Key"}, Sound},
        {{"", "Pan", "10", "", "0", "127", "", "", "", "", "64: Center"}, Sound},
        {{"", "Drive", "30", "", "0", "127", "", "", "", "", "0: Off"}, Sound},
        {{"Osc", "Mute", "31", "", "0", "1"}, Sound},
        // Setup: about the instrument rather than the patch.
        {{"Global", "Keyboard transpose", "40", "", "0", "24"}, Setup},
        {{"", "MIDI Channel", "", "", "", "", "1", "2", "0", "16"}, Setup},
        {{"", "Local Control", "", "", "", "", "1", "3", "0", "1"}, Setup},
        {{"Sys", "Clock Source", "41", "", "0", "2"}, Setup},
        {{"", "Tempo", "42", "", "0", "127"}, Setup},
        {{"", "Velocity Curve", "43", "", "0", "3"}, Setup},
        {{"Keyboard", "Split Point", "44", "", "0", "127"}, Setup},
        {{"", "Program", "45", "", "0", "127"}, Setup},
        {{"", "Mute", "46", "", "0", "1"}, Setup},
        {{"", "Bypass", "47", "", "0", "1"}, Setup},
        {{"", "Display Contrast", "48", "", "0", "127"}, Setup},
        {{"", "Memory Protect", "49", "", "0", "1"}, Setup},
        {{"Settings", "Knob Mode", "50", "", "0", "2"}, Setup},
        {{"", "Encoder Mode", "51", "", "0", "2"}, Setup},
        {{"", "Device ID", "52", "", "0", "15"}, Setup},
        {{"", "USB Audio", "53", "", "0", "1"}, Setup},
        {{"", "Master Volume", "7", "", "0", "127"}, Setup},
        {{"", "Level", "7", "", "0", "127"}, Setup},
        {{"", "Swell", "11", "", "0", "127"}, Setup},
        {{"", "Damper", "64", "", "0", "127"}, Setup},
        {{"", "Bank MSB", "0", "", "0", "3"}, Setup},
        {{"", "Poly mode", "127", "", "0", "0"}, Command},
        {{"", "Omni On", "125", "", "0", "127"}, Setup},
        // Command: actions, and rows that can only ever fire one thing.
        {{"Other", "Factory reset", "60", "", "0", "127", "", "", "", "", "0-127: Factory reset"},
         Command},
        {{"Preset", "Save", "61", "", "0", "127"}, Command},
        {{"Looper", "Erase", "62", "", "0", "127"}, Command},
        {{"Transport", "Start", "63", "", "0", "127"}, Command},
        {{"", "Tap", "70", "", "0", "127"}, Command},
        {{"Voice", "Randomize", "74", "", "0", "127"}, Command},
        {{"", "Kick", "71", "", "127", "127"}, Command},
        {{"", "Thing", "72", "", "0", "127", "", "", "", "", "127: Reset"}, Command},
        {{"", "Whole band", "73", "", "0", "63", "", "", "", "", "0-63: Go"}, Command},
        {{"", "All Notes Off", "123", "", "0", "127"}, Command},
        {{"", "Data Increment", "96", "", "0", "127"}, Command},
        {{"", "NRPN LSB", "98", "", "0", "127"}, Command},
    };
    for (const auto &c : cases) {
        // The section is part of the trace because some names, such as "Mute", stand in the table
        // more than once.
        SCOPED_TRACE(c.row.section + ": " + c.row.name);
        EXPECT_EQ(roleOf(c.row), c.role);
    }
}

// A chart is the instrument's own word: a row whose name says what its controller does there
// keeps that role against what MIDI means by the number, save where the map itself needs the
// number (data entry and number selection beside NRPN rows) or MIDI reserves it (120-127);
// a name that says what MIDI says keeps MIDI's role. Rows that change what plays rather than
// how it sounds start locked. Each role says why.
TEST(ChartMap, TheInstrumentsOwnWordsDecideAndEachRoleSaysWhy)
{
    using enum ParameterRole;
    // The rules have an order, and the reason shows which one decided. "Save" also has a band over
    // its whole range, yet its reason is the word; the band is named only for "Fire", whose name
    // decides nothing. Context counts as well: "Tempo" is Setup in an arpeggiator and Sound in a
    // delay, and "Sustain" on controller 64 is the pedal unless an Amp Env section makes it the
    // envelope's.
    const struct
    {
        Row row;
        ParameterRole role;
        // Empty for the Sound rows here: a parameter that is Sound without any special rule
        // carries no reason.
        std::string why;
    } cases[] = {
        {{"", "Amp attack", "43", "", "0", "127"}, Sound, ""},
        {{"Oscillator", "Osc 1 frequency", "67", "", "0", "127"}, Sound, ""},
        {{"", "ENV3 Release", "97", "", "0", "127"}, Sound, ""},
        {{"", "Twin detune", "98", "", "0", "127"}, Sound, ""},
        {{"Drums", "BD Ctrl", "96", "", "0", "127"}, Sound, ""},
        {{"Amp Env", "Sustain", "64", "", "0", "127"}, Sound, ""},
        {{"", "Glide time", "65", "", "0", "127"}, Sound, ""},
        {{"Filter", "Cutoff", "0", "", "0", "127"}, Sound, ""},
        {{"", "Amp level", "7", "", "0", "127"}, Setup, "channel volume, controller 7"},
        {{"", "Sustain", "64", "", "0", "127"}, Setup, "sustain pedal, controller 64"},
        {{"", "Portamento", "65", "", "0", "127"}, Setup, "portamento switch, controller 65"},
        {{"", "Knob", "11", "", "0", "127"}, Setup, "expression, controller 11"},
        {{"", "Osc reset", "121", "", "0", "127"},
         Command,
         "reset all controllers, controller 121"},
        {{"Loop control", "Play", "85", "", "0", "127"},
         Command,
         "an action: the word \"play\" in a looper"},
        {{"Loop control", "Stop", "86", "", "0", "127"},
         Command,
         "an action: the word \"stop\" in a looper"},
        {{"Looper", "Overdub", "87", "", "0", "127"}, Command, "an action: the word \"overdub\""},
        {{"Rhythm", "Auto Fill In", "88", "", "0", "127"},
         Setup,
         "a setting of the instrument: the word \"fill\""},
        {{"Rhythm", "Shuffle", "89", "", "0", "127"},
         Setup,
         "a setting of the instrument: the word \"shuffle\""},
        {{"Arpeggiator", "Tempo", "90", "", "0", "127"},
         Setup,
         "changes what the arpeggiator plays: the word \"tempo\""},
        {{"", "Arp On/Off", "91", "", "0", "127"},
         Setup,
         "changes what the arpeggiator plays: the word \"on\""},
        {{"Delay", "Tempo", "92", "", "0", "127"}, Sound, ""},
        {{"Global", "Brightness", "93", "", "0", "127"},
         Setup,
         "a section of settings (the word \"global\")"},
        {{"", "Kick", "71", "", "127", "127"}, Command, "it can only send one value"},
        {{"", "Master Volume", "7", "39", "0", "127"}, Setup, "channel volume, controller 7"},
        {{"Preset", "Save", "61", "", "0", "127", "", "", "", "", "0-127: Store"},
         Command,
         "an action: the word \"save\""},
        {{"", "Fire", "62", "", "0", "127", "", "", "", "", "0-127: Go"},
         Command,
         "one value band covers its whole range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.section + ": " + c.row.name);
        const ChartMap map = ReadChartMap(kHeader + csvLine(c.row));
        // Stops the test before the index below is used on a list that may be empty.
        ASSERT_EQ(map.parameters.size(), 1u);
        EXPECT_EQ(map.parameters[0].second->Role, c.role);
        EXPECT_EQ(map.parameters[0].second->RoleReason, c.why);
    }

    // Beside NRPN rows, data entry, its steps and number selection are the map's own.
    const ChartMap withNrpns =
        ReadChartMap(kHeader + csvLine({"", "ENV3 Release", "97", "", "0", "127"}) +
                     csvLine({"", "Wave", "", "", "", "", "1", "2", "0", "3"}) +
                     csvLine({"Osc", "Shape", "20", "", "0", "127"}) +
                     csvLine({"FX", "Shape", "20", "", "0", "127"}));
    // The same row alone in a chart was Sound in the table above. The "Wave" row, an NRPN, is what
    // turns controller 97 into the map's data decrement, so a row's role can depend on rows that
    // come after it.
    EXPECT_EQ(withNrpns.parameters[0].second->Role, Command);
    EXPECT_EQ(withNrpns.parameters[0].second->RoleReason,
              "data decrement, controller 97, which the map's NRPNs use");
    // Both "Shape" rows send on controller 20, and the later one loses the Sound role. The reason
    // quotes the full name with its section, as the bare name would fit both.
    EXPECT_EQ(withNrpns.parameters[3].second->Role, Setup);
    EXPECT_EQ(withNrpns.parameters[3].second->RoleReason,
              "shares controller 20 with \"Osc: Shape\"");
}

// Every controller number a chart row may name, with the role MIDI's own meaning gives a row
// on it: one left out of a rule shows here.
TEST(ChartMap, EachControllerTakesTheRoleOfWhatMIDIMakesOfIt)
{
    // Numbers in neither set must come out as Sound. Controllers 0, 6, 7 and 11 stand with their
    // LSB partners 32 higher, and each of the reserved numbers 120 to 127 is in one of the two
    // sets.
    const std::set<int> setup = {0,  32, 6,  38, 7,   39,  11,  43,  64, 65,
                                 66, 67, 68, 69, 122, 124, 125, 126, 127};
    const std::set<int> command = {96, 97, 98, 99, 100, 101, 120, 121, 123};
    for (int c = 0; c <= 127; ++c) {
        SCOPED_TRACE(c);
        const ParameterRole expected = setup.count(c)     ? ParameterRole::Setup
                                       : command.count(c) ? ParameterRole::Command
                                                          : ParameterRole::Sound;
        // The rule is checked twice: on the number alone, and through a whole chart row. The row
        // is named "Knob", which says nothing about what it controls, and has a full range, so
        // neither its words nor a single value can override the number.
        EXPECT_EQ(RoleFromMeaning(MeaningOf(c)), expected);
        EXPECT_EQ(roleOf({"", "Knob", std::to_string(c), "", "0", "127"}), expected);
    }
}

TEST(ChartMap, ValuesGoOutAsTheInstrumentReadsThem)
{
    // A controller pair is sent as 14 bits only if its range goes above 127: 16/48 with a maximum
    // of 127 becomes plain controller 16, while 17/49 up to 16383 stays a pair. A maximum too high
    // for the kind is lowered: 255 to 127 on a single controller, 99999 to 16383 on a pair.
    const std::string rows = csvLine({"", "Master volume", "7", "39", "0", "127"}) +
                             csvLine({"", "Cutoff", "16", "48", "0", "127"}) +
                             csvLine({"", "Fine", "17", "49", "0", "16383"}) +
                             csvLine({"", "Wide", "9", "", "0", "255"}) +
                             csvLine({"", "Wider", "18", "50", "", "99999"});
    EXPECT_EQ(described(ReadChartMap(kHeader + rows)),
              (std::vector<std::string>{
                  "Master volume | Controller 7 | Range " + kAll7Bit + " | Setup",
                  "Cutoff | Controller 16 | Range " + kAll7Bit,
                  "Fine | Controller 17/49 (14-bit) | Range 0 to 16383 (16384 values)",
                  "Wide | Controller 9 | Range " + kAll7Bit,
                  "Wider | Controller 18/50 (14-bit) | Range 0 to 16383 (16384 values)",
              }));
    const ChartMap cut = ReadChartMap(kHeader + rows);
    EXPECT_EQ(cut.report.cut, (std::vector<int>{5, 6}));
    EXPECT_EQ(ChartSummary(cut.parameters, cut.report, "a.csv", 1),
              "5 parameters read from a.csv (4 sound, 1 setup, 0 command), 1 start locked, 2 "
              "ranges cut to what their kinds take (lines 5, 6), no row skipped");

    // A chart that never gives an NRPN a value above 127 sends data entry 6 alone.
    const std::string coarse = csvLine({"", "A", "", "", "", "", "0", "1", "0", "127"}) +
                               csvLine({"", "B", "", "", "", "", "0", "2", "", "3"}) +
                               csvLine({"", "C", "", "", "", "", "0", "3"});
    EXPECT_EQ(described(ReadChartMap(kHeader + coarse)),
              (std::vector<std::string>{
                  "A | NRPN 1 (7-bit data) | Range " + kAll7Bit,
                  "B | NRPN 2 (7-bit data) | Range 0, 1, 2, 3",
                  "C | NRPN 3 (7-bit data) | Range " + kAll7Bit,
              }));
    // One that does keeps 14 bits, save for rows whose notes give their values for the MSB.
    const std::string fine =
        coarse + csvLine({"", "D", "", "", "", "", "0", "4", "0", "1023"}) +
        csvLine({"", "E", "", "", "", "", "0", "5", "0", "2", "", "Values are given for the MSB."});
    // "D" with its maximum of 1023 is the only NRPN above 127, yet it also changes "A", "B" and
    // "C", whose rows are the same as before. The width is thus chosen for the chart as a whole,
    // and one row can change how the others are sent. "E" keeps 7 bits because of its notes.
    EXPECT_EQ(described(ReadChartMap(kHeader + fine)),
              (std::vector<std::string>{
                  "A | NRPN 1 | Range 0 to 127 (128 values)",
                  "B | NRPN 2 | Range 0 to 3 (4 values)",
                  "C | NRPN 3 | Range 0 to 16383 (16384 values)",
                  "D | NRPN 4 | Range 0 to 1023 (1024 values)",
                  "E | NRPN 5 (7-bit data) | Range 0, 1, 2",
              }));
}

TEST(ChartMap, OnlyTheFirstRowOnAControllerOrNRPNKeepsItsRole)
{
    // "Cutoff fine" is the pair 20/52 and takes both numbers, so "Low half" on 52 shares with it.
    // The NRPN rows all have number 128, and a share counts whatever the range: "Erase" has
    // another range than "Osc" and still shares with it.
    const std::string rows = csvLine({"Filter", "Cutoff", "74", "", "0", "127"}) +
                             csvLine({"Filter", "Cutoff fine", "20", "52", "", ""}) +
                             csvLine({"Mod", "Cutoff again", "74", "", "0", "127"}) +
                             csvLine({"", "Low half", "52", "", "0", "127"}) +
                             csvLine({"", "Osc", "", "", "", "", "1", "0", "0", "1000"}) +
                             csvLine({"", "Osc as well", "", "", "", "", "1", "0", "0", "1000"}) +
                             csvLine({"", "Erase", "", "", "", "", "1", "0", "0", "1"}) +
                             csvLine({"", "Not shared", "75", "", "0", "127"});
    const ChartMap map = ReadChartMap(kHeader + rows);
    std::vector<std::string> roles;
    for (const auto &[name, p] : map.parameters)
        roles.push_back(name + " " + ParameterRoleNames[std::size_t(p->Role)]);
    // Sharing turns a later Sound row into Setup but leaves a Command as it is, as "Erase" shows.
    EXPECT_EQ(roles,
              (std::vector<std::string>{"Filter: Cutoff Sound", "Filter: Cutoff fine Sound",
                                        "Mod: Cutoff again Setup", "Low half Setup", "Osc Sound",
                                        "Osc as well Setup", "Erase Command", "Not shared Sound"}));
    // One entry for each parameter: the index of the first one on the same number, or nullopt if
    // there is none before it. "Erase" at index 6 points to 4, the first on that NRPN, and not to
    // 5, the nearest.
    EXPECT_EQ(EarlierSharing(map.parameters),
              (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, 0, 1,
                                                       std::nullopt, 4, 4, std::nullopt}));
}

// Sections that send on the same controllers are alternatives (an engine chosen on the
// instrument); the one in use gets the Sound roles, the others those of rows sharing with
// it, and choosing another brings the first choice back to where it was.
TEST(ChartMap, AlternativeSectionsTakeTheirRolesFromTheOneInUse)
{
    // The two engines overlap on controllers 20 and 21. "Feedback" on 22 and "Level" on 23 share
    // with nothing, so they show what a change of section must leave alone.
    const std::string rows = csvLine({"Engine VA", "Tone", "20", "", "0", "127"}) +
                             csvLine({"Engine VA", "Drive", "21", "", "0", "127"}) +
                             csvLine({"Engine FM", "Ratio", "20", "", "0", "127"}) +
                             csvLine({"Engine FM", "Index", "21", "", "0", "127"}) +
                             csvLine({"Engine FM", "Feedback", "22", "", "0", "127"}) +
                             csvLine({"Amp", "Level", "23", "", "0", "127"});
    const auto roles = [](const ParameterList &list) {
        std::vector<std::string> out;
        for (const auto &[name, p] : list)
            out.push_back(name + " " + ParameterRoleNames[std::size_t(p->Role)] +
                          (p->RoleReason.empty() ? "" : ": " + p->RoleReason));
        return out;
    };
    ChartMap map = ReadChartMap(kHeader + rows);
    // Kept as text before any change, since UseSectionsInRoles works on the parameters in place
    // and the last check needs the first state.
    const std::vector<std::string> asRead = roles(map.parameters);
    // "Amp" is missing because it has no controller in common with another section; only sections
    // that overlap form a group.
    EXPECT_EQ(AlternativeSections(map.parameters),
              (std::vector<std::vector<std::string>>{{"Engine VA", "Engine FM"}}));
    EXPECT_EQ(asRead[2], "Engine FM: Ratio Setup: shares controller 20 with \"Engine VA: Tone\"");

    // Written in lower case on purpose: section names are matched whatever their case.
    UseSectionsInRoles(map.parameters, {"engine fm"});
    EXPECT_EQ(roles(map.parameters),
              (std::vector<std::string>{
                  "Engine VA: Tone Setup: shares controller 20 with \"Engine FM: Ratio\", whose "
                  "section is in use",
                  "Engine VA: Drive Setup: shares controller 21 with \"Engine FM: Index\", whose "
                  "section is in use",
                  "Engine FM: Ratio Sound: the section in use of those sharing controller 20",
                  "Engine FM: Index Sound: the section in use of those sharing controller 21",
                  "Engine FM: Feedback Sound", "Amp: Level Sound"}));
    // Going back must restore the reasons as well as the roles, so no text such as "whose section
    // is in use" may be left behind from the other choice.
    UseSectionsInRoles(map.parameters, {"Engine VA"});
    EXPECT_EQ(roles(map.parameters), asRead);
}

TEST(ChartMap, AFileIsAChartByItsHeaderWhateverItsCaseAndBlanks)
{
    // The first two column names are replaced by versions in capitals with blanks around them, and
    // the rest of the real header is added behind, so the line still has every column. The length
    // of "manufacturer,device," says where the rest begins.
    std::string shouting = " MANUFACTURER , Device,";
    shouting += std::string(kChartHeader.substr(std::string_view("manufacturer,device,").size()));
    EXPECT_TRUE(IsChartMap(shouting + "\r\n"));
    // Being recognized is not enough: the same header must also get through ReadChartMap, and the
    // row below it must become a parameter.
    EXPECT_EQ(ReadChartMap(shouting + "\n" + csvLine({"", "Cutoff", "74", "", "0", "1"}))
                  .parameters.size(),
              1u);

    // Starts with the same columns as a CC/NRPN chart and then turns to note numbers, so the first
    // few names cannot tell the two apart.
    const std::string triggers = "manufacturer,device,section,sound_name,sound_description,"
                                 "midi_channel,note_number_min_value,note_number_max_value,"
                                 "note_number_default_value,comments,velocity_usage\n"
                                 "Acme,Drums,,Kick,,10,36,36,36,,\n";
    const std::string kTrigger =
        "a trigger chart (it lists notes that play sounds, not parameters)";
    const std::string kOtherCsv = "a CSV file without the header line of a CC/NRPN chart";
    // The file name and the text can each decide. "Drums.Triggers.CSV" has no text and is known by
    // its name alone, whatever the case, while drums.txt is known by its header line. list.txt
    // counts as CSV because of how its text begins. nullopt covers two outcomes: a real chart, and
    // a file that is not taken for CSV at all.
    const struct
    {
        std::string fileName, text;
        std::optional<std::string> what;
    } cases[] = {
        {"drums.csv", triggers, kTrigger},
        {"drums.txt", triggers, kTrigger},
        {"Drums.Triggers.CSV", "", kTrigger},
        {"list.csv", "name,number\nCutoff,74\n", kOtherCsv},
        {"list.txt", "Manufacturer, model\n", kOtherCsv},
        {"synth.csv", shouting + "\n", std::nullopt},
        {"synth.ini", "[Cutoff]\nController=74\n", std::nullopt},
        {"synth.ini", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName + ": " + c.text);
        EXPECT_EQ(CsvThatIsNoChart(c.fileName, c.text), c.what);
    }
}

// Charts of four made-up instruments (a polysynth, an effects pedal, a drum machine driven by
// NRPNs, a wavetable synthesizer with 14-bit values), each row's expected role in its
// description column.
TEST(ChartMap, ChartsOfWholeInstrumentsGetTheirRolesAndRandomizeOnlyTheirSound)
{
    for (const char *file :
         {"poly-eight.csv", "echo-pedal.csv", "beat-box.csv", "wave-table.csv"}) {
        SCOPED_TRACE(file);
        std::string text;
        // ReadRegularFile returns something that tests as false when the file was read into text.
        // The charts' directory comes from the macro TESSIVAR_CHARTS, which the build has to
        // define.
        ASSERT_FALSE(ReadRegularFile(std::string(TESSIVAR_CHARTS) + "/" + file, text));
        const ChartMap map = ReadChartMap(text);
        // The same text is split into raw records to get at the description column. Record 0 is
        // the header, hence the + 1 in the size and in the index. The size check also means that
        // no row of these files may be skipped, as otherwise parameters and records would no
        // longer line up.
        const std::vector<CsvRecord> rows = ParseCsv(text);
        ASSERT_EQ(map.parameters.size() + 1, rows.size());
        for (std::size_t i = 0; i < map.parameters.size(); ++i)
            EXPECT_EQ(ParameterRoleNames[std::size_t(map.parameters[i].second->Role)],
                      rows[i + 1].fields[4])
                << map.parameters[i].first;

        ParameterSet set;
        // The text is read again so that the set gets parameters of its own and map stays whole
        // for the lookups below.
        set.UseParameters(file, ReadChartMap(text).parameters);
        const std::set<std::string> locked = set.lockedAtFirst();
        // Fixed seeds keep the inputs the same from run to run; twenty of them give a wrongly
        // unlocked parameter several chances to show up.
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            // The callback tells RandomPatch which names are locked. Only the set's first locks
            // are given, so those alone must keep every Setup and Command parameter out of the
            // patch.
            const Patch patch = RandomPatch(set.parameterList(), seed,
                                            [&](const std::string &n) { return locked.count(n); });
            // The offset keeps the two kinds of number apart in one set: NRPN 20 is stored as 148
            // and cannot clash with controller 20.
            std::set<int> addresses; // controllers, and NRPNs from 128 on
            for (const PatchEntry &e : patch.entries) {
                // These entries are left out because the checks below look up a parameter by the
                // entry's name and count the number it sends on.
                if (e.kind == EntryKind::RPNNull)
                    continue;
                const auto it = std::find_if(map.parameters.begin(), map.parameters.end(),
                                             [&](const auto &p) { return p.first == e.name; });
                // Has to stop the test here, because the lines below dereference the iterator.
                ASSERT_NE(it, map.parameters.end());
                EXPECT_EQ(it->second->Role, ParameterRole::Sound) << e.name;
                const bool nrpn = e.kind == EntryKind::NRPN || e.kind == EntryKind::NRPNMSB;
                // insert gives false in second if the number is already in the set, so this fails
                // when two entries of one patch send on the same controller or NRPN and the later
                // would override the earlier.
                EXPECT_TRUE(addresses.insert(nrpn ? 128 + e.controller : e.controller).second)
                    << e.name << " sends on a number sent before";
                // A pair takes up two controllers, so its LSB must be unused too. Its last value
                // must be above 127, since a pair with a smaller range is to be read as a single
                // controller.
                if (e.kind == EntryKind::ControllerPair) {
                    EXPECT_TRUE(addresses.insert(e.controllerLSB).second) << e.name;
                    EXPECT_GT(it->second->ValueAt(it->second->ValueCount() - 1), 127) << e.name;
                }
            }
        }
    }
}

TEST(ChartMap, QuotedFieldsAndBrokenFiles)
{
    // The first record holds a comma, doubled quotes and a CRLF inside one quoted field, then an
    // empty quoted field. The blank line makes no record, blanks around an unquoted field are
    // kept, and a lone CR at the end of the text is not part of the last field.
    const auto records = ParseCsv("a,\"b, \"\"c\"\"\r\nd\",\"\"\n\n x ,y\r");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "b, \"c\"\r\nd", ""}));
    EXPECT_EQ(records[0].line, 1);
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{" x ", "y"}));
    EXPECT_EQ(records[1].line, 4);

    const struct
    {
        std::string text;
        std::string message;
    } broken[] = {
        {"manufacturer,device\n",
         "line 1: it does not start with the header line of a CC/NRPN chart"},
        {kHeader + "a,\"b\n\nc", "line 2: a quoted field does not end before the end of the file"},
        {kHeader + "a,\"b\nc\"d,e\n", "line 3: a quoted field is followed by more than a comma"},
    };
    for (const auto &b : broken) {
        EXPECT_EQ(MessageOf([&] { ReadChartMap(b.text); }), b.message) << "no error for " << b.text;
    }
}

} // namespace
