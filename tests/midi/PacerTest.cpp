#include "midi/Pacer.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tessivar;
using namespace std::chrono_literals;

namespace {

using Clock = Pacer::Clock;

// Records what the pacer sends and when it was due; a word in holdAt blocks its send until
// released, so a test can act while a group is half sent.
struct Wire
{
    std::uint32_t send(std::uint32_t word, Clock::time_point due)
    {
        std::unique_lock lock(mutex);
        if (word == holdAt) {
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
        }
        sent.push_back(word);
        dues.push_back(due);
        out.push_back(Clock::now());
        changed.notify_all();
        return word == failAt ? 11u : 0u;
    }
    // Waits until count words were sent, or the deadline passed.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return sent.size() >= count; });
    }
    bool waitHolding()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return holding; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    std::vector<std::uint32_t> words()
    {
        const std::lock_guard lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> sent;
    std::vector<Clock::time_point> dues;
    std::vector<Clock::time_point> out; // when each send went out
    std::vector<std::chrono::microseconds> gaps;
    std::uint32_t holdAt = 0;
    std::uint32_t failAt = 0;
    bool holding = false;
};

Pacer::Send sender(Wire &wire)
{
    return [&wire](const WireMessage &message, const PacedTime &time) {
        EXPECT_GT(time.leastGap.count(), 0) << "the spacing goes with each message";
        {
            const std::lock_guard lock(wire.mutex);
            wire.gaps.push_back(time.leastGap);
        }
        // A System Exclusive message is written down as F0 and its length.
        return wire.send(message.IsSysEx() ? 0xF000u | std::uint32_t(message.sysex.size())
                                           : message.word,
                         time.due);
    };
}

// Waits until the pacer has nothing left to do.
bool idle(const Pacer &pacer)
{
    const auto end = Clock::now() + 5s;
    while (!pacer.Idle() && Clock::now() < end)
        std::this_thread::yield();
    return pacer.Idle();
}

using Kind = PacedEvent::Kind;

TEST(Pacer, KeepsTheSpacingAndTellsWhatWentOut)
{
    Wire wire;
    Pacer pacer(sender(wire), 3ms);
    const auto start = Clock::now();
    const std::uint64_t burst = pacer.Queue({{1, 2}, {3}, {}, {4, 5, 6}});
    ASSERT_TRUE(wire.waitFor(6));
    ASSERT_TRUE(idle(pacer));
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    for (std::size_t i = 1; i < wire.dues.size(); ++i)
        EXPECT_GE(wire.dues[i] - wire.dues[i - 1], 3ms) << "each message due a spacing after";
    EXPECT_GE(Clock::now() - start, 15ms);
    const std::vector<PacedEvent> events = pacer.TakeEvents();
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(events[g].kind, Kind::GroupSent);
        EXPECT_EQ(events[g].burst, burst);
        EXPECT_EQ(events[g].group, g); // the empty group does not count
    }
    EXPECT_EQ(events[3].kind, Kind::BurstDone);
    EXPECT_TRUE(pacer.TakeEvents().empty());
}

// After a System Exclusive message the spacing counts from where it ends on a cable: 320 us a
// byte later than after a short message.
TEST(Pacer, TheSpacingAfterASysExCountsFromItsEnd)
{
    Wire wire;
    Pacer pacer(sender(wire), 2ms);
    const WireMessage sysex(std::vector<std::uint8_t>(25, 0x01)); // 8 ms on a cable
    pacer.Queue({{1}, {sysex}, {2}, {3}});
    ASSERT_TRUE(wire.waitFor(4));
    ASSERT_TRUE(idle(pacer));
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 0xF000u | 25, 2, 3}));
    EXPECT_GE(wire.dues[1] - wire.dues[0], 2ms);
    EXPECT_GE(wire.dues[2] - wire.dues[1], 10ms) << "the spacing after the message's 8 ms";
    EXPECT_LT(wire.dues[3] - wire.dues[2], 8ms) << "a short message adds nothing";
    EXPECT_EQ(wire.gaps[2], 10ms) << "the receiver is told the same least gap";
    EXPECT_EQ(wire.gaps[3], 2ms);
}

// A send that takes longer than the spacing (a late thread, a slow service) never brings the
// next message closer to it than the spacing.
TEST(Pacer, TheSpacingCountsFromWhenAMessageReallyWentOut)
{
    Wire wire;
    wire.holdAt = 1;
    Pacer pacer(sender(wire), 20ms);
    pacer.Queue({{1}, {2}, {3}});
    ASSERT_TRUE(wire.waitHolding());
    const auto slow = Clock::now() + 35ms; // the first send takes this long
    while (Clock::now() < slow)
        std::this_thread::yield();
    wire.release();
    ASSERT_TRUE(wire.waitFor(3));
    const std::lock_guard lock(wire.mutex);
    for (std::size_t i = 1; i < wire.out.size(); ++i)
        EXPECT_GE(wire.out[i] - wire.out[i - 1], 20ms) << "message " << i;
}

TEST(Pacer, SingleMessagesGoAheadOfWhatWaitsButNeverInsideAGroup)
{
    Wire wire;
    wire.holdAt = 2; // the second message of the first group
    Pacer pacer(sender(wire), 1ms);
    pacer.Queue({{1, 2, 3}, {4, 5}});
    ASSERT_TRUE(wire.waitHolding());
    pacer.SendNow({90, 91});
    wire.release();
    ASSERT_TRUE(wire.waitFor(7));
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 2, 3, 90, 91, 4, 5}));
}

// Between groups, a note does not wait for the next group's time: the pacer has looked at
// what waits (it told of the first group in the same turn) before the note comes.
TEST(Pacer, ANoteBetweenGroupsDoesNotWaitForTheNextGroupsTime)
{
    Wire wire;
    Pacer pacer(sender(wire), 10s); // the first group goes at once, the second not for 10 s
    pacer.Queue({{6}, {7}});
    const auto end = Clock::now() + 5s;
    std::vector<PacedEvent> events;
    while (events.empty() && Clock::now() < end) {
        events = pacer.TakeEvents();
        std::this_thread::yield();
    }
    ASSERT_EQ(events.size(), 1u) << "the first group was not told of";
    ASSERT_EQ(events[0].kind, Kind::GroupSent);
    pacer.SendNow({92});
    ASSERT_TRUE(wire.waitFor(2)) << "the note waited behind a group not yet due";
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{6, 92}));
}

TEST(Pacer, ANewBurstReplacesWhatWaitsAfterTheGroupGoingOut)
{
    Wire wire;
    wire.holdAt = 2;
    Pacer pacer(sender(wire), 1ms);
    const std::uint64_t first = pacer.Queue({{1, 2}, {3}, {4}});
    ASSERT_TRUE(wire.waitHolding());
    const std::uint64_t second = pacer.Queue({{7}, {8}});
    wire.release();
    ASSERT_TRUE(wire.waitFor(4));
    ASSERT_TRUE(idle(pacer));
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 2, 7, 8}));
    std::vector<std::pair<Kind, std::uint64_t>> events;
    for (const PacedEvent &e : pacer.TakeEvents())
        events.emplace_back(e.kind, e.burst);
    EXPECT_EQ(events, (std::vector<std::pair<Kind, std::uint64_t>>{{Kind::GroupSent, first},
                                                                   {Kind::GroupSent, second},
                                                                   {Kind::GroupSent, second},
                                                                   {Kind::BurstDone, second}}))
        << "the first burst never went out whole";
}

TEST(Pacer, DroppingWaitingLetsAPanicGoAtOnceAndFinishingSendsWhatWasSentNow)
{
    Wire wire;
    wire.holdAt = 2;
    Pacer pacer(sender(wire), 1ms);
    pacer.Queue({{1, 2, 3}, {4}});
    ASSERT_TRUE(wire.waitHolding());
    pacer.DropWaiting(); // the rest of the group too
    pacer.SendNow({120});
    wire.release();
    ASSERT_TRUE(wire.waitFor(3));
    pacer.SetSpacing(10s); // nothing of the next burst is due before Finish
    pacer.Queue({{5}, {6}, {7}});
    pacer.SendNow({123});
    pacer.Finish(); // what waits is dropped; the single message goes
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 2, 120, 123}));
}

TEST(Pacer, AFailureEndsItsBurstAndIsTold)
{
    Wire wire;
    wire.failAt = 3;
    Pacer pacer(sender(wire), 1ms);
    const std::uint64_t burst = pacer.Queue({{1}, {2, 3}, {4}});
    ASSERT_TRUE(wire.waitFor(3));
    ASSERT_TRUE(idle(pacer));
    pacer.SendNow({3});
    ASSERT_TRUE(wire.waitFor(4));
    ASSERT_TRUE(idle(pacer));
    EXPECT_EQ(wire.words(), (std::vector<std::uint32_t>{1, 2, 3, 3}));
    const std::vector<PacedEvent> events = pacer.TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::GroupSent);
    EXPECT_EQ(events[1].kind, Kind::Failed);
    EXPECT_EQ(events[1].burst, burst);
    EXPECT_EQ(events[1].code, 11u);
    EXPECT_EQ(events[2].kind, Kind::Failed);
    EXPECT_EQ(events[2].burst, 0u) << "a single message's failure";
}

} // namespace
