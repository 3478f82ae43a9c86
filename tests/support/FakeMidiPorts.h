#pragma once

#include "midi/rtmidi/MidiPorts.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessivar::testing {

// The MIDI library's ports as a test sets them: a list of names that the test changes at
// will (plugging and unplugging), and every message a connection sent, with the name of the
// port it went to.
class FakeMidiPorts final : public IMidiPorts
{
public:
    struct Sent
    {
        std::string port;
        std::vector<std::uint8_t> bytes;
    };
    struct State
    {
        std::vector<std::optional<std::string>> ports;   // nothing: a name that cannot be read
        std::vector<std::optional<std::string>> sources; // the same for the ports that send
        // What the open sources are given to read next, by source name; false: some was lost.
        std::map<std::string, std::pair<std::vector<MidiInMessage>, bool>> arriving;
        std::vector<Sent> sent;
        std::string openFailure; // the next open fails with this text
        std::string sendFailure; // every send fails with this text
        // Called after an open and before the port is named again: lets a test move ports.
        std::function<void()> afterOpen;
        int opens = 0;
        int closes = 0;
    };

    explicit FakeMidiPorts(std::shared_ptr<State> state) : state_(std::move(state)) {}

    unsigned count() override { return static_cast<unsigned>(state_->ports.size()); }
    std::optional<std::string> name(unsigned index) override
    {
        return index < state_->ports.size() ? state_->ports[index] : std::nullopt;
    }
    std::unique_ptr<IOutputConnection> open(unsigned index, std::string &failure) override
    {
        if (!state_->openFailure.empty()) {
            failure = std::exchange(state_->openFailure, "");
            return nullptr;
        }
        ++state_->opens;
        auto connection = std::make_unique<Connection>(state_, state_->ports.at(index).value());
        if (state_->afterOpen)
            state_->afterOpen();
        return connection;
    }

    unsigned sourceCount() override { return static_cast<unsigned>(state_->sources.size()); }
    std::optional<std::string> sourceName(unsigned index) override
    {
        return index < state_->sources.size() ? state_->sources[index] : std::nullopt;
    }
    std::unique_ptr<IInputConnection> openSource(unsigned index, std::string &failure) override
    {
        if (!state_->openFailure.empty()) {
            failure = std::exchange(state_->openFailure, "");
            return nullptr;
        }
        ++state_->opens;
        return std::make_unique<Source>(state_, state_->sources.at(index).value());
    }

private:
    class Source final : public IInputConnection
    {
    public:
        Source(std::shared_ptr<State> state, std::string port)
            : state_(std::move(state)), port_(std::move(port))
        {}
        ~Source() override { ++state_->closes; }
        bool read(std::vector<MidiInMessage> &messages) override
        {
            auto [arrived, whole] = std::exchange(state_->arriving[port_], {{}, true});
            messages.insert(messages.end(), arrived.begin(), arrived.end());
            return whole;
        }

    private:
        std::shared_ptr<State> state_;
        std::string port_;
    };

    class Connection final : public IOutputConnection
    {
    public:
        Connection(std::shared_ptr<State> state, std::string port)
            : state_(std::move(state)), port_(std::move(port))
        {}
        ~Connection() override { ++state_->closes; }
        bool send(std::span<const std::uint8_t> bytes, std::string &failure) override
        {
            if (!state_->sendFailure.empty()) {
                failure = state_->sendFailure;
                return false;
            }
            state_->sent.push_back({port_, {bytes.begin(), bytes.end()}});
            return true;
        }

    private:
        std::shared_ptr<State> state_;
        std::string port_;
    };

    std::shared_ptr<State> state_;
};

} // namespace tessivar::testing
