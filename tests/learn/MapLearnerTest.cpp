/*
 * Checks how recorded controller messages are sorted into knobs, and how the knobs become
 * parameters. A Performance collects messages with their times, and learn() replays them into a
 * new MapLearner, so one performance can be learned with different channel settings. The tests
 * compare the result as short text lines, or turn it into parameters and send those through the
 * text of a parameter file and back. Order matters throughout: controls come out as they first
 * moved, and both the time between two messages and the parameter number selected before them
 * decide what a message means.
 */
#include "learn/MapLearner.h"

#include "maps/ParameterFileWriter.h"

#include <gtest/gtest.h>

using namespace tessivar;
using namespace std::chrono_literals;

namespace {

using Message = std::vector<std::uint8_t>;

// Knob movements as an instrument sends them, one message a millisecond unless told.
struct Performance
{
    void cc(int controller, int value, int channel = 0)
    {
        play({std::uint8_t(0xB0 | channel), std::uint8_t(controller), std::uint8_t(value)});
    }
    // The time given is the wait before this message, counted from the one before it.
    void play(Message m, std::chrono::microseconds after = 1ms)
    {
        at += after;
        messages.emplace_back(std::move(m), at);
    }
    // Sends a 14-bit value as two controllers 32 apart, the high seven bits first. For controller
    // 2 and value 300 that is 2 on controller 2, then 44 on controller 34, since 2 * 128 + 44 =
    // 300. The gap lies between the two halves.
    void pair(int high, int value, std::chrono::microseconds gap = 1ms)
    {
        cc(high, value >> 7);
        play({0xB0, std::uint8_t(high + 32), std::uint8_t(value & 127)}, gap);
    }
    // Selects the NRPN by controllers 99 and 98, then sends the value: 1234 is selected as 9 and
    // 82, since 9 * 128 + 82 = 1234. Without fine, the value goes whole to data entry 6 and has to
    // be at most 127.
    void nrpn(int number, int value, bool fine = true)
    {
        cc(99, number >> 7);
        cc(98, number & 127);
        cc(6, fine ? value >> 7 : value);
        if (fine)
            cc(38, value & 127);
    }
    std::vector<LearnedControl> learn(std::optional<int> channel = std::nullopt) const
    {
        MapLearner learner(channel);
        for (const auto &[m, when] : messages)
            learner.Take(m, when);
        return learner.Controls();
    }

    std::chrono::microseconds at{0};
    std::vector<std::pair<Message, std::chrono::microseconds>> messages;
};

// "name | values" for each learned control, values as low..high (count) or listed.
std::vector<std::string> described(const std::vector<LearnedControl> &controls)
{
    std::vector<std::string> out;
    for (const LearnedControl &c : controls) {
        std::string text = c.target.Name() + (c.target.dataEntryMSB ? " (MSB)" : "") + " | ";
        if (c.values.size() > 8) {
            text += std::to_string(c.low()) + ".." + std::to_string(c.high()) + " (" +
                    std::to_string(c.values.size()) + ")";
        } else {
            // Each listed value is followed by a blank, which is why the expected lines with
            // listed values end in one.
            for (int v : c.values)
                text += std::to_string(v) + " ";
        }
        out.push_back(text);
    }
    return out;
}

TEST(MapLearner, EachKnobBecomesOneRowInTheOrderItFirstMoved)
{
    Performance p;
    for (int v = 0; v <= 127; ++v) // a full sweep, with clock and active sensing between
    {
        p.cc(74, v);
        if (v % 8 == 0)
            p.play({0xF8});
        if (v % 50 == 0)
            p.play({0xFE});
    }
    for (int v = 20; v <= 90; v += 2) // a partial sweep
        p.cc(71, v);
    // The switch goes round three times, yet its row holds three values, as repeats add nothing.
    for (int round = 0; round < 3; ++round) // a 3-position switch
        for (int v : {0, 64, 127})
            p.cc(80, v);
    // The steps end at 16000, so that is the highest value of the row, although the pair could
    // reach 16383.
    for (int v = 0; v <= 16383; v += 1000) // a 14-bit pair
        p.pair(1, v);
    // Eight values, from 0 to 14336, which is still few enough for described() to list them.
    for (int v = 0; v <= 16383; v += 2048) // an NRPN with 14-bit data
        p.nrpn(1234, v);
    for (int v : {0, 1, 2, 3}) // an NRPN on data entry 6 alone
        p.nrpn(5, v, false);
    // Ignored: notes, pitch bend, aftertouch, program change, bank select, sustain, the
    // channel mode controllers, and data entry for an RPN.
    p.play({0x90, 60, 100});
    p.play({0x80, 60, 0});
    p.play({0xE0, 0, 64});
    p.play({0xD0, 30});
    p.play({0xA0, 60, 30});
    p.play({0xC0, 5});
    for (int c : {0, 32, 64, 120, 121, 122, 123, 124, 125, 126, 127})
        p.cc(c, 1);
    // Selecting an RPN takes data entry away from NRPN 5. The 2 that follows belongs to the RPN
    // and must not make a row for controller 6 either.
    p.cc(101, 0);
    p.cc(100, 0);
    p.cc(6, 2);
    p.cc(75, 9, 1); // a second channel

    EXPECT_EQ(described(p.learn(0)), (std::vector<std::string>{
                                         "Controller 74 | 0..127 (128)",
                                         "Controller 71 | 20..90 (36)",
                                         "Controller 80 | 0 64 127 ",
                                         "Controller 1/33 | 0..16000 (17)",
                                         "NRPN 1234 | 0 2048 4096 6144 8192 10240 12288 14336 ",
                                         "NRPN 5 (MSB) | 0 1 2 3 ",
                                     }));
    // The same messages without a channel: controller 75, sent on the second channel, now adds a
    // seventh row at the end.
    const std::vector<LearnedControl> any = p.learn();
    ASSERT_EQ(any.size(), 7u) << "any channel";
    EXPECT_EQ(any.back().target.Name(), "Controller 75");
}

TEST(MapLearner, APairNeedsItsLowControllerSoonAndMoreThanOnce)
{
    Performance p;
    // 300 is sent as 2 and 44, and 900 as 7 and 4. One millisecond between the halves is soon
    // enough, and the second time confirms the pair.
    p.pair(2, 300);
    p.pair(2, 900); // twice: a pair
    // The same values with 20 ms between the halves stay apart: controller 3 gets 2 and 7, and
    // controller 35 gets 44 and 4, shown in rising order.
    p.pair(3, 300, 20ms);
    p.pair(3, 900, 20ms); // too late each time: two controllers
    // 500 is sent as 3 and 116. The halves are close together, but one occurrence does not prove a
    // pair, so each gets its own row.
    p.pair(4, 500);       // once only
    EXPECT_EQ(described(p.learn()), (std::vector<std::string>{
                                        "Controller 2/34 | 300 900 ",
                                        "Controller 3 | 2 7 ",
                                        "Controller 35 | 4 44 ",
                                        "Controller 4 | 3 ",
                                        "Controller 36 | 116 ",
                                    }));
}

// Data entry and its steps set nothing while no parameter number is selected, so an
// instrument that sends them then has put knobs of its own there.
TEST(MapLearner, DataEntryAndItsStepsAreKnobsWhileNothingIsSelected)
{
    Performance p;
    // Controller 38 is the fine half of data entry, but no number has been selected yet, so the
    // sweep counts as a knob.
    for (int v = 0; v <= 20; ++v)
        p.cc(38, v);
    p.cc(96, 0);
    p.cc(97, 0);
    p.nrpn(7, 3, false);
    p.cc(96, 1); // steps NRPN 7
    // This 5 is a step of NRPN 7, so it is missing from the row of controller 97, which holds only
    // the 0 from before and the 2 sent after the null.
    p.cc(97, 5);
    p.cc(101, 127); // the RPN null: nothing selected again
    p.cc(100, 127);
    p.cc(97, 2);
    p.cc(101, 0); // an RPN: its data entry and steps are not knobs
    p.cc(100, 0);
    // Neither 9 may show up: controller 96 keeps its single 0, and controller 6 gets no row.
    p.cc(96, 9);
    p.cc(6, 9);
    for (int c : {65, 66, 67, 68, 69}) // pedals, pressed while playing
        p.cc(c, 127);
    for (int v : {0, 100})
        p.cc(7, v);
    for (int v : {10, 90})
        p.cc(11, v);
    const std::vector<LearnedControl> learned = p.learn();
    EXPECT_EQ(described(learned), (std::vector<std::string>{
                                      "Controller 38 | 0..20 (21)",
                                      "Controller 96 | 0 ",
                                      "Controller 97 | 0 2 ",
                                      "NRPN 7 (MSB) | 3 ",
                                      "Controller 7 | 0 100 ",
                                      "Controller 11 | 10 90 ",
                                  }));
    std::vector<std::string> roles;
    // One name for each of the six controls, in the order they were learned; the last two are
    // controllers 7 and 11.
    for (const auto &[name, parameter] : LearnedParameters(learned, {"a", "b", "c", "d", "e", "f"}))
        roles.push_back(ParameterRoleNames[std::size_t(parameter->Role)]);
    EXPECT_EQ(roles,
              (std::vector<std::string>{"Sound", "Sound", "Sound", "Sound", "Setup", "Setup"}))
        << "volume and expression are the instrument's level, not its sound";
}

TEST(MapLearner, EightValuesMakeAListAndNineARange)
{
    Performance p;
    for (int v = 0; v < 8; ++v)
        p.cc(20, v * 16);
    // Nine values from 0 to 120 in steps of 15, one more than a List takes. The range fills the
    // gaps, so 121 values are possible although nine were heard.
    for (int v = 0; v < 9; ++v)
        p.cc(21, v * 15);
    const ParameterList list = LearnedParameters(p.learn(), {"Eight", "Nine"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ParameterTypeIndex(*list[0].second), 1);
    EXPECT_EQ(PossibleValuesText(*list[0].second), "0, 16, 32, 48, 64, 80, 96, 112");
    EXPECT_EQ(ParameterTypeIndex(*list[1].second), 0);
    EXPECT_EQ(list[1].second->ValueCount(), 121) << "every value from the lowest to the highest";
}

TEST(MapLearner, LearnedRowsBecomeParametersThatSurviveTheParameterFile)
{
    Performance p;
    for (int v : {0, 64, 127})
        p.cc(80, v);
    for (int v = 10; v <= 100; ++v)
        p.cc(74, v);
    // The steps stop at 12288, as 16384 is over the limit. Four values make a List, even for a
    // 14-bit NRPN.
    for (int v = 0; v <= 16383; v += 4096)
        p.nrpn(1234, v);
    // Twenty pairs up to 19 * 800 = 15200, more than a List takes, so the parameter covers all
    // 15201 values from 0.
    for (int v = 0; v < 20; ++v)
        p.pair(16, v * 800);
    for (int v = 0; v < 12; ++v)
        p.nrpn(300, v * 10, false);
    // The names are matched to the controls by position, so they have to stand in the order in
    // which the knobs were played above.
    const std::vector<LearnedControl> learned = p.learn();
    const ParameterList list =
        LearnedParameters(learned, {"Switch", "Cutoff", "Detune", "Pitch", "Coarse"});
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[4].second->Target.dataEntryMSB) << "heard on data entry 6 alone";
    EXPECT_EQ(PossibleValuesText(*list[4].second).substr(0, 8), "0, 1, 2,");
    EXPECT_EQ(ParameterTypeIndex(*list[0].second), 1);
    EXPECT_EQ(PossibleValuesText(*list[0].second), "0, 64, 127");
    EXPECT_EQ(ParameterTypeIndex(*list[1].second), 0);
    EXPECT_EQ(PossibleValuesText(*list[1].second).substr(0, 8), "10, 11, ");
    EXPECT_EQ(list[2].second->Target.Text(), "NRPN 1234");
    EXPECT_EQ(PossibleValuesText(*list[2].second), "0, 4096, 8192, 12288");
    EXPECT_EQ(list[3].second->Target.Text(), "Controller 16/48 (14-bit)");
    EXPECT_EQ(PossibleValuesText(*list[3].second), "0 to 15200 (15201 values)");

    ParameterSet again;
    again.LoadParameters(IniReader::FromText("learned.ini", ParameterFileText(list)));
    // The loop below reads five entries, so a shorter list has to end the test here.
    ASSERT_EQ(again.parameterList().size(), 5u);
    // Whether an NRPN takes its value on data entry 6 alone has to be in the file too, and is
    // checked on its own here.
    EXPECT_TRUE(again.parameterList()[4].second->Target.dataEntryMSB);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(again.parameterList()[i].first, list[i].first);
        EXPECT_EQ(PossibleValuesText(*again.parameterList()[i].second),
                  PossibleValuesText(*list[i].second));
        EXPECT_EQ(again.parameterList()[i].second->Target.Text(), list[i].second->Target.Text());
    }
}

} // namespace
