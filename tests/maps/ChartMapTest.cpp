#include "maps/ChartMap.h"

#include "core/Error.h"
#include "maps/Csv.h"

#include <gtest/gtest.h>

using namespace tessivar;

namespace {

const std::string kHeader = std::string(kChartHeader) + "\n";

// A row of a made-up instrument: section, name, then the numeric cells and usage.
struct Row
{
    std::string section{}, name{}, ccMsb{}, ccLsb{}, ccMin{}, ccMax{}, nrpnMsb{}, nrpnLsb{},
        nrpnMin{}, nrpnMax{}, usage{};
};

std::string quoted(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string csvLine(const Row &r)
{
    const std::string fields[] = {"Acme",    "Model 1", r.section, r.name,    "",        r.ccMsb,
                                  r.ccLsb,   r.ccMin,   r.ccMax,   "",        r.nrpnMsb, r.nrpnLsb,
                                  r.nrpnMin, r.nrpnMax, "",        "0-based", "",        r.usage};
    std::string line;
    for (const std::string &f : fields)
        line += (line.empty() ? "" : ",") + quoted(f);
    return line + "\n";
}

// "name | kind | values | locked" for each parameter of the chart.
std::vector<std::string> described(const ChartMap &map)
{
    std::vector<std::string> out;
    for (const auto &[name, p] : map.parameters)
        out.push_back(name + " | " + ParameterKindText(*p) + " | " +
                      ParameterTypeNames[std::size_t(ParameterTypeIndex(*p))] + " " +
                      PossibleValuesText(*p) + (map.housekeeping.count(name) ? " | locked" : ""));
    return out;
}

TEST(ChartMap, EachRowBecomesOneParameter)
{
    const struct
    {
        Row row;
        std::string parameter; // as described(); empty when the row is skipped
        std::string skipped = {};
    } cases[] = {
        {{"Filter", "Cutoff", "74", "", "0", "127"},
         "Filter: Cutoff | Controller 74 | Range " + std::string(ValuesText([] {
             ValueSet all;
             for (int v = 0; v <= 127; ++v)
                 all.add(v);
             return all;
         }()))},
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
        {{"", "Bank", "0", "", "0", "1"}, "Bank | Controller 0 | Range 0, 1 | locked"},
        {{"", "Local", "122", "", "0", "127", "", "", "", "", "0-63: Off; 64-127: On"},
         "Local | Controller 122 | List 0, 64 | locked"},
        {{"", "Bank pair", "1", "32", "", "1"},
         "Bank pair | Controller 1/32 (14-bit) | Range 0 to 1 (2 values) | locked"},
        {{"", "", "85", "", "0", "1"}, "Controller 85 | Controller 85 | Range 0, 1"},
        {{"Amp", "Gain [dB]\nmain", "86", "", "0", "1"},
         "Amp: Gain (dB) main | Controller 86 | Range 0, 1"},
        {{"", "Nothing", "", "", "0", "127"}, "", "with neither a controller nor an NRPN"},
        {{"", "Big", "128", "", "0", "1"}, "", "with a number out of range"},
        {{"", "Big range", "7", "", "0", "128"}, "", "with a number out of range"},
        {{"", "Big NRPN", "", "", "", "", "1", "128"}, "", "with a number out of range"},
        {{"", "Wide pair max", "7", "39", "0", "16384"}, "", "with a number out of range"},
        {{"", "Text", "7", "", "zero", "1"}, "", "with a number that cannot be read"},
        {{"", "Negative", "-7", "", "0", "1"}, "", "with a number that cannot be read"},
        {{"", "Upside down", "7", "", "9", "1"}, "", "with a minimum above its maximum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.name);
        const ChartMap map = ReadChartMap(kHeader + csvLine(c.row));
        if (c.parameter.empty()) {
            EXPECT_TRUE(map.parameters.empty());
            ASSERT_EQ(map.skipped.size(), 1u);
            EXPECT_EQ(map.skipped[0].reason, c.skipped);
            EXPECT_EQ(map.skipped[0].lines, std::vector<int>{2});
            continue;
        }
        EXPECT_TRUE(map.skipped.empty());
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
        "Level | Controller 7 | Range 0, 1", "level (2) | Controller 8 | Range 0, 1",
        "Level (2) (2) | Controller 9 | Range 0, 1", "Level (3) | Controller 10 | Range 0, 1"};
    std::string crlf;
    for (char c : kHeader + rows)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string &text : {kHeader + rows, "\xEF\xBB\xBF" + crlf}) {
        const ChartMap map = ReadChartMap(text);
        EXPECT_EQ(described(map), expected);
        ASSERT_EQ(map.skipped.size(), 2u);
        EXPECT_EQ(map.skipped[0].reason, "without 18 fields");
        EXPECT_EQ(map.skipped[0].lines, std::vector<int>{7}) << "the blank line counts";
        EXPECT_EQ(map.skipped[1].lines, std::vector<int>{8});
        EXPECT_EQ(ChartSummary(map.parameters.size(), map.skipped, "acme.csv", 0),
                  "4 parameters read from acme.csv, 0 start locked, 2 rows skipped: 1 without 18 "
                  "fields (line 7); 1 with neither a controller nor an NRPN (line 8)");
    }
    EXPECT_TRUE(IsChartMap("\xEF\xBB\xBF" + crlf));
    EXPECT_FALSE(IsChartMap("[Cutoff]\r\nController=74\r\n"));
    EXPECT_FALSE(IsChartMap(std::string(kChartHeader) + ",extra\n"));
    EXPECT_FALSE(IsChartMap(std::string(kChartHeader.substr(0, 40))));
}

TEST(ChartMap, QuotedFieldsAndBrokenFiles)
{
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
        try {
            ReadChartMap(b.text);
            ADD_FAILURE() << "no error for " << b.text;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), b.message);
        }
    }
}

} // namespace
