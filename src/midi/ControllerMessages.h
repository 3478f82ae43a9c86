#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tessivar {

// Controllers that select a parameter number and set its value.
inline constexpr std::uint8_t kDataEntryMSB = 6;
inline constexpr std::uint8_t kDataEntryLSB = 38;
inline constexpr std::uint8_t kNRPNLSB = 98;
inline constexpr std::uint8_t kNRPNMSB = 99;
inline constexpr std::uint8_t kRPNLSB = 100;
inline constexpr std::uint8_t kRPNMSB = 101;

// The largest value of a 14-bit controller pair or an NRPN, and the largest NRPN number.
inline constexpr int kMax14Bit = 16383;

// One Control Change without its channel.
struct ControlMessage
{
    std::uint8_t controller = 0;
    std::uint8_t value = 0;

    friend constexpr bool operator==(const ControlMessage &, const ControlMessage &) = default;
};

// The few Control Changes that set one value, in the order they go out.
class ControlSequence
{
public:
    constexpr ControlSequence() = default;
    constexpr ControlSequence(std::initializer_list<ControlMessage> messages)
    {
        for (const ControlMessage &m : messages)
            messages_[size_++] = m;
    }

    constexpr const ControlMessage *begin() const { return messages_.data(); }
    constexpr const ControlMessage *end() const { return messages_.data() + size_; }
    constexpr std::size_t size() const { return size_; }

private:
    std::array<ControlMessage, 4> messages_{};
    std::size_t size_ = 0;
};

namespace detail {
constexpr std::uint8_t high7(unsigned v)
{
    return static_cast<std::uint8_t>((v >> 7) & 0x7F);
}
constexpr std::uint8_t low7(unsigned v)
{
    return static_cast<std::uint8_t>(v & 0x7F);
}
} // namespace detail

// A 14-bit controller pair: the value's high 7 bits on msb, then its low 7 bits on lsb.
constexpr ControlSequence ControllerPairMessages(std::uint8_t msb, std::uint8_t lsb,
                                                 std::uint16_t value)
{
    return {{detail::low7(msb), detail::high7(value)}, {detail::low7(lsb), detail::low7(value)}};
}

// An NRPN with a 14-bit value: the number on 99 and 98, the value on data entry 6 and 38.
constexpr ControlSequence NRPNMessages(std::uint16_t number, std::uint16_t value)
{
    return {{kNRPNMSB, detail::high7(number)},
            {kNRPNLSB, detail::low7(number)},
            {kDataEntryMSB, detail::high7(value)},
            {kDataEntryLSB, detail::low7(value)}};
}

// An NRPN with a 7-bit value, on data entry 6 alone.
constexpr ControlSequence NRPNMSBMessages(std::uint16_t number, std::uint8_t value)
{
    return {{kNRPNMSB, detail::high7(number)},
            {kNRPNLSB, detail::low7(number)},
            {kDataEntryMSB, detail::low7(value)}};
}

// The RPN null: no parameter number is selected afterwards, so a stray data entry changes
// nothing.
constexpr ControlSequence RPNNullMessages()
{
    return {{kRPNMSB, 127}, {kRPNLSB, 127}};
}

// The parameter number one channel has selected, followed as an instrument follows it: 99
// and 98 select an NRPN, 101 and 100 an RPN (the RPN null among them), and data entry then
// sets whatever is selected.
class ParameterNumberSelection
{
public:
    // Follows one Control Change; true when it was one of the four selecting controllers.
    constexpr bool Take(std::uint8_t controller, std::uint8_t value)
    {
        switch (controller) {
        case kNRPNMSB:
        case kNRPNLSB:
            if (!nrpn_)
                msb_ = lsb_ = -1;
            nrpn_ = true;
            (controller == kNRPNMSB ? msb_ : lsb_) = value;
            return true;
        case kRPNMSB:
        case kRPNLSB:
            if (nrpn_)
                msb_ = lsb_ = -1;
            nrpn_ = false; // an RPN, or the RPN null: no NRPN is selected
            (controller == kRPNMSB ? msb_ : lsb_) = value;
            return true;
        default:
            return false;
        }
    }
    // The NRPN selected by both halves of its number, if any.
    constexpr std::optional<int> Nrpn() const
    {
        if (!nrpn_ || msb_ < 0 || lsb_ < 0)
            return std::nullopt;
        return msb_ * 128 + lsb_;
    }
    // Whether data entry sets nothing now: no number was selected, or the RPN null was.
    constexpr bool NoneSelected() const
    {
        return !nrpn_ && ((msb_ < 0 && lsb_ < 0) || (msb_ == 127 && lsb_ == 127));
    }

private:
    std::int16_t msb_ = -1; // the halves of the number selected
    std::int16_t lsb_ = -1;
    bool nrpn_ = false; // whether they are an NRPN's or an RPN's
};

} // namespace tessivar
