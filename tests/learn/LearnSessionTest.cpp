/*
 * Drives a learning session through a fake MIDI service, without a server or real time. A test
 * lists the sources, starts on one by its position, queues messages with arrive() and has Poll()
 * take them in; only then do the rows show them. The tests follow what the user's changes to rows
 * do to later messages, what is left after a source fails, and which row names are refused when
 * the parameters are asked for.
 */
#include "learn/LearnSession.h"

#include "core/Error.h"
#include "midi/MMSysError.h"
#include "support/FakeMidiService.h"
#include "support/Raises.h"

#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using namespace std::chrono_literals;
using tessivar::testing::FakeMidiService;

namespace {

struct Learning : ::testing::Test
{
    // This runs after the session is built, so the session learns of the two sources only when a
    // test calls ListSources().
    Learning() { service.sources = {{"Synth:out"}, {"Keys:out"}}; }

    // Control Changes as they arrive, one a millisecond.
    void arrive(std::initializer_list<std::array<std::uint8_t, 3>> messages)
    {
        for (const auto &bytes : messages) {
            // The time is kept in the fixture, so messages of a later call follow those of an
            // earlier one instead of starting over.
            at += 1ms;
            service.arriving.push_back({bytes, 3, at});
        }
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &row : session.Rows())
            out.push_back(row.name);
        return out;
    }

    // Declared before the session, which is built on it and must be destroyed first.
    FakeMidiService service;
    LearnSession session{service};
    std::chrono::steady_clock::time_point at{};
};

TEST_F(Learning, RowsKeepTheirNamesAndLocksAndADeletedOneStaysAway)
{
    EXPECT_EQ(session.ListSources(), (std::vector<std::string>{"Synth:out", "Keys:out"}));
    EXPECT_EQ(service.sourceRefreshes, 1);
    session.Start(1, 0);
    EXPECT_EQ(service.openSources, std::set<MidiHandle>{201});
    // Only channel 0 is learned, so the message with status 0xB1 makes no row for controller 20.
    // The two messages for controller 74 share one row.
    arrive({{0xB0, 74, 10}, {0xB0, 71, 0}, {0xB1, 20, 5}, {0xB0, 74, 90}});
    EXPECT_TRUE(session.Poll());
    EXPECT_EQ(names(), (std::vector<std::string>{"Controller 74", "Controller 71"}));
    EXPECT_FALSE(session.Poll()); // nothing new

    session.Rename(0, " Cutoff ");
    session.SetLocked(1, true);
    // A renamed row still belongs to its controller: 127 joins the 10 and 90 heard before the name
    // was changed.
    arrive({{0xB0, 74, 127}, {0xB0, 7, 100}, {0xB0, 71, 64}});
    EXPECT_TRUE(session.Poll());
    EXPECT_EQ(names(), (std::vector<std::string>{" Cutoff ", "Controller 71", "Controller 7"}));
    EXPECT_EQ(session.Rows()[0].control.values, (std::set<int>{10, 90, 127}));
    EXPECT_TRUE(session.Rows()[1].locked);

    session.Delete(2);
    // Controller 7 moves again after its row was deleted, and must not come back as a new one.
    arrive({{0xB0, 7, 0}});
    session.Poll();
    EXPECT_EQ(names(), (std::vector<std::string>{" Cutoff ", "Controller 71"}));

    const ParameterList list = session.Parameters();
    ASSERT_EQ(list.size(), 2u);
    // The row keeps the blanks as typed; they are taken off only in the parameters made from it.
    EXPECT_EQ(list[0].first, "Cutoff");
    EXPECT_EQ(list[1].first, "Controller 71");
    EXPECT_EQ(session.LockedNames(), std::set<std::string>{"Controller 71"});

    session.Stop();
    EXPECT_TRUE(service.openSources.empty());
    EXPECT_TRUE(service.calls.empty()) << "nothing is sent while learning";
}

TEST_F(Learning, AFailingSourceStopsLearningAfterWhatArrivedBeforeIt)
{
    session.ListSources();
    session.Start(0, std::nullopt);
    // With no channel given, messages on channels 0 and 3 go to the same row, which ends up with
    // the values 1 and 2.
    arrive({{0xB0, 74, 1}, {0xB3, 74, 2}});
    // The fake reports this failure once the queued messages are read, so Poll() has to keep them
    // and then raise the error.
    service.readResult = 0x1234;
    service.texts[0x1234] = "The JACK MIDI output is no longer there: Synth:out";
    EXPECT_EQ(MessageOf<EMIDIError>([&] { session.Poll(); }),
              "(MIDI Input:) The JACK MIDI output is no longer there: Synth:out")
        << "the failure was not raised";
    EXPECT_FALSE(session.IsLearning());
    EXPECT_TRUE(service.openSources.empty());
    ASSERT_EQ(session.Rows().size(), 1u);
    EXPECT_EQ(session.Rows()[0].control.values, (std::set<int>{1, 2}));

    // Now opening itself fails, on the other source. The session must stay stopped, with the row
    // from before.
    service.sources[1].openResult = 0x1235;
    service.texts[0x1235] = "Cannot connect to the JACK MIDI output Keys:out";
    EXPECT_THROW(session.Start(1, std::nullopt), EMIDIError);
    EXPECT_FALSE(session.IsLearning());
    EXPECT_EQ(session.Rows().size(), 1u) << "what was learned stays";
}

TEST_F(Learning, NamesAParameterFileCannotHoldAreRefused)
{
    session.ListSources();
    session.Start(0, std::nullopt);
    arrive({{0xB0, 74, 1}, {0xB0, 71, 1}});
    session.Poll();
    const struct
    {
        std::string first, second, error;
    } cases[] = {
        {" ", "Res", "The row of Controller 74 has no name."},
        {"Cutoff", "cutoff ", "Two rows are named \"cutoff\"."},
        {"Cut[off]", "Res",
         "The name \"Cut[off]\" of Controller 74 cannot hold a bracket or a "
         "line break."},
        {"Cut\noff", "Res",
         "The name \"Cut\noff\" of Controller 74 cannot hold a bracket or a "
         "line break."},
    };
    // Rename() takes any text, so a name may be wrong while it is being typed; the check comes
    // with Parameters(). Both rows are renamed each time, so no case is affected by the one
    // before.
    for (const auto &c : cases) {
        session.Rename(0, c.first);
        session.Rename(1, c.second);
        EXPECT_EQ(MessageOf([&] { session.Parameters(); }), c.error)
            << c.first << " / " << c.second << " was taken";
    }
}

} // namespace
