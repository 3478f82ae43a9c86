#pragma once

#include <exception>
#include <string>

namespace tessivar {

// The general error: a message for the user. Every error the program raises on purpose is
// one of these, so a single catch shows it in the error box.
class Error : public std::exception
{
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char *what() const noexcept override { return message_.c_str(); }
    const std::string &message() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace tessivar
