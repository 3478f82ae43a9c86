#include "Pacer.h"

namespace tessivar {

Pacer::Pacer(Send send, std::chrono::microseconds spacing)
    : send_(std::move(send)), spacing_(spacing), thread_([this] { run(); })
{}

Pacer::~Pacer()
{
    Finish();
}

void Pacer::SetSpacing(std::chrono::microseconds spacing)
{
    const std::lock_guard lock(mutex_);
    spacing_ = spacing;
    wake_.notify_all();
}

std::uint64_t Pacer::Queue(std::vector<WireGroup> groups)
{
    const std::lock_guard lock(mutex_);
    burst_ = ++ids_;
    nextGroup_ = 0;
    waiting_.clear();
    for (auto &group : groups)
        if (!group.empty())
            waiting_.push_back(std::move(group));
    if (waiting_.empty()) // nothing to send is sent whole at once
        events_.push_back({PacedEvent::Kind::BurstDone, burst_});
    wake_.notify_all();
    return burst_;
}

void Pacer::SendNow(std::vector<WireMessage> messages)
{
    const std::lock_guard lock(mutex_);
    for (WireMessage &m : messages)
        now_.push_back(std::move(m));
    wake_.notify_all();
}

void Pacer::DropWaiting()
{
    const std::lock_guard lock(mutex_);
    waiting_.clear();
    going_ = {};
}

void Pacer::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (finishing_)
            return;
        finishing_ = true;
        waiting_.clear();
        going_ = {};
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

std::vector<PacedEvent> Pacer::TakeEvents()
{
    const std::lock_guard lock(mutex_);
    std::vector<PacedEvent> out;
    out.swap(events_);
    return out;
}

bool Pacer::Idle() const
{
    const std::lock_guard lock(mutex_);
    return now_.empty() && waiting_.empty() && !going_.inProgress() && !sending_;
}

std::optional<Pacer::Step> Pacer::next(Clock::time_point now, Clock::time_point &wake)
{
    if (!now_.empty() && !going_.inProgress()) {
        WireMessage message = std::move(now_.front());
        now_.pop_front();
        last_ = std::max(last_, now);
        return Step{std::move(message), 0, false, now};
    }
    if (!going_.inProgress() && waiting_.empty())
        return std::nullopt;
    // A group is taken only when its first message is due: until then a single message may
    // still go ahead of it. The spacing counts from the message before as scheduled, and as
    // it really went out, so a send that was late or slow never brings the next one closer.
    const std::chrono::microseconds gap = spacing_ + lastCable_;
    Clock::time_point due = std::max(last_, lastOut_) + gap;
    if (now < due) {
        wake = due;
        return std::nullopt;
    }
    // A burst that fell behind by a whole spacing (the first message, or a slow send) starts
    // afresh from now.
    if (now - due >= gap)
        due = now;
    last_ = due;
    if (!going_.inProgress()) {
        going_ = {std::move(waiting_.front()), 0, burst_, nextGroup_++, false};
        waiting_.pop_front();
        going_.endsBurst = waiting_.empty();
    }
    return Step{going_.words[going_.sent], going_.burst, true, due};
}

void Pacer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Clock::time_point wake = Clock::time_point::max();
        const std::optional<Step> step = next(Clock::now(), wake);
        if (!step) {
            if (finishing_ && now_.empty())
                return;
            if (wake == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, wake);
            continue;
        }
        sending_ = true;
        const PacedTime time{step->due, spacing_ + lastCable_};
        lock.unlock();
        const std::uint32_t code = send_(step->message, time);
        lock.lock();
        lastCable_ = step->message.CableTime();
        lastOut_ = Clock::now();
        sending_ = false;
        if (code != 0) {
            events_.push_back({PacedEvent::Kind::Failed, step->burst, 0, code});
            if (step->ofGroup) { // the rest of this burst cannot go out in order any more
                going_ = {};
                if (step->burst == burst_)
                    waiting_.clear();
            }
            continue;
        }
        if (!step->ofGroup || !going_.inProgress())
            continue; // a single message, or a group dropped while its word went out
        if (++going_.sent < going_.words.size())
            continue;
        events_.push_back({PacedEvent::Kind::GroupSent, going_.burst, going_.index});
        // Nothing waited behind this group when it started: its burst went out whole, even
        // when a newer one came meanwhile.
        if (going_.endsBurst)
            events_.push_back({PacedEvent::Kind::BurstDone, going_.burst});
        going_ = {};
    }
}

} // namespace tessivar
