#pragma once

#include "MidiService.h"
#include "WireMessage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessivar {

// What a pacer reports to its owner, in the order it happened.
struct PacedEvent
{
    enum class Kind { GroupSent, BurstDone, Failed };
    Kind kind = Kind::GroupSent;
    std::uint64_t burst = 0;  // 0 for messages sent at once
    std::size_t group = 0;    // GroupSent: the group's place in its burst
    std::uint32_t code = 0;   // Failed: the result code of the send that failed
    std::string message = {}; // Failed: the port's words for it
};

// Sends to one device on a thread of its own, so whoever hands it messages never waits:
// bursts of groups with at least the spacing between two messages, each group whole (an
// NRPN's selection and data entry), and single messages at once, ahead of what waits but
// never inside a group. After a System Exclusive message the spacing counts from where the
// message ends on a cable. A new burst replaces what still waits of the one before; the group
// going out finishes first. send is called on the pacer's thread only.
class Pacer
{
public:
    using Clock = std::chrono::steady_clock;
    // Sends one message due at the time given, with the spacing (and the cable time of a
    // System Exclusive message before it) as its least gap; a result code, 0 for sent.
    using Send = std::function<std::uint32_t(const WireMessage &message, const PacedTime &time)>;

    Pacer(Send send, std::chrono::microseconds spacing);
    // Finish().
    ~Pacer();
    Pacer(const Pacer &) = delete;
    Pacer &operator=(const Pacer &) = delete;

    void SetSpacing(std::chrono::microseconds spacing);
    // The burst's id; its groups go out in order after what is going out now.
    std::uint64_t Queue(std::vector<WireGroup> groups);
    // Goes out as soon as no group is half sent.
    void SendNow(std::vector<WireMessage> messages);
    // Drops what waits, and the rest of a group half sent: a panic must not wait for it.
    void DropWaiting();
    // Sends what SendNow was given, drops everything else and ends the thread.
    void Finish();
    // The events since the last call.
    std::vector<PacedEvent> TakeEvents();
    // Whether nothing waits or is going out.
    bool Idle() const;

private:
    // One message to send now.
    struct Step
    {
        WireMessage message;
        std::uint64_t burst = 0; // 0 for a single message
        bool ofGroup = false;
        Clock::time_point due{};
    };
    // The group going out, and where it came from.
    struct Going
    {
        WireGroup words;
        std::size_t sent = 0;
        std::uint64_t burst = 0;
        std::size_t index = 0; // its place in its burst
        bool endsBurst = false;
        bool inProgress() const { return sent < words.size(); }
    };

    void run();
    // Under the lock: the next message to send now, or nothing, with wake set to when one
    // will be due (max when nothing waits).
    std::optional<Step> next(Clock::time_point now, Clock::time_point &wake);

    Send send_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::microseconds spacing_;
    std::deque<WireMessage> now_;   // single messages, sent at once
    std::deque<WireGroup> waiting_; // the current burst's groups to come
    std::uint64_t burst_ = 0;       // the current burst
    std::size_t nextGroup_ = 0;     // the place of waiting_.front()
    Going going_;
    // When the last message was due: a burst keeps to its schedule, so it takes the spacing
    // times its gaps however late the thread wakes.
    Clock::time_point last_{};
    Clock::time_point lastOut_{}; // when the last send returned
    // What the last paced message adds to the spacing after it (see WireMessage::CableTime).
    std::chrono::microseconds lastCable_{0};
    std::uint64_t ids_ = 0;
    bool finishing_ = false;
    bool sending_ = false;
    std::vector<PacedEvent> events_;
    // Started in the constructor's list after every member above, which it reads: it stays
    // the last member.
    std::thread thread_;
};

} // namespace tessivar
