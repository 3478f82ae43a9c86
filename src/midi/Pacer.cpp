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

std::uint64_t Pacer::Queue(std::vector<std::vector<std::uint32_t>> groups)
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

void Pacer::SendNow(std::vector<std::uint32_t> words)
{
    const std::lock_guard lock(mutex_);
    now_.insert(now_.end(), words.begin(), words.end());
    wake_.notify_all();
}

void Pacer::DropWaiting()
{
    const std::lock_guard lock(mutex_);
    waiting_.clear();
    group_.clear();
    groupSent_ = 0;
}

void Pacer::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (finishing_)
            return;
        finishing_ = true;
        waiting_.clear();
        group_.clear();
        groupSent_ = 0;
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
    return now_.empty() && waiting_.empty() && groupSent_ == group_.size() && !sending_;
}

bool Pacer::next(std::uint32_t &word, std::uint64_t &burst, bool &ofGroup, Clock::time_point now,
                 Clock::time_point &wake, Clock::time_point &due)
{
    const bool inGroup = groupSent_ < group_.size();
    if (!now_.empty() && !inGroup) {
        word = now_.front();
        now_.pop_front();
        burst = 0;
        ofGroup = false;
        due = now;
        last_ = std::max(last_, now);
        return true;
    }
    if (!inGroup && waiting_.empty())
        return false;
    // A group is taken only when its first message is due: until then a single message may
    // still go ahead of it. The spacing counts from the message before as scheduled, and as
    // it really went out, so a send that was late or slow never brings the next one closer.
    due = std::max(last_, lastOut_) + spacing_;
    if (now < due) {
        wake = due;
        return false;
    }
    // A burst that fell behind by a whole spacing (the first message, or a slow send) starts
    // afresh from now.
    if (now - due >= spacing_)
        due = now;
    last_ = due;
    if (!inGroup) {
        group_ = std::move(waiting_.front());
        waiting_.pop_front();
        groupSent_ = 0;
        groupBurst_ = burst_;
        groupIndex_ = nextGroup_++;
        groupEndsBurst_ = waiting_.empty();
    }
    word = group_[groupSent_];
    burst = groupBurst_;
    ofGroup = true;
    return true;
}

void Pacer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        std::uint32_t word = 0;
        std::uint64_t burst = 0;
        bool ofGroup = false;
        Clock::time_point wake = Clock::time_point::max();
        Clock::time_point due{};
        if (!next(word, burst, ofGroup, Clock::now(), wake, due)) {
            if (finishing_ && now_.empty())
                return;
            if (wake == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, wake);
            continue;
        }
        sending_ = true;
        const PacedTime time{due, spacing_};
        lock.unlock();
        const std::uint32_t code = send_(word, time);
        lock.lock();
        lastOut_ = Clock::now();
        sending_ = false;
        if (code != 0) {
            events_.push_back({PacedEvent::Kind::Failed, burst, 0, code});
            if (ofGroup) { // the rest of this burst cannot go out in order any more
                group_.clear();
                groupSent_ = 0;
                if (burst == burst_)
                    waiting_.clear();
            }
            continue;
        }
        if (!ofGroup || group_.empty())
            continue; // a single message, or a group dropped while its word went out
        if (++groupSent_ < group_.size())
            continue;
        events_.push_back({PacedEvent::Kind::GroupSent, groupBurst_, groupIndex_});
        // Nothing waited behind this group when it started: its burst went out whole, even
        // when a newer one came meanwhile.
        if (groupEndsBurst_)
            events_.push_back({PacedEvent::Kind::BurstDone, groupBurst_});
        group_.clear();
        groupSent_ = 0;
    }
}

} // namespace tessivar
