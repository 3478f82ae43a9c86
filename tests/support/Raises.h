#pragma once

#include "core/Error.h"

#include <optional>
#include <string>
#include <utility>

namespace tessivar::testing {

// The message of the E that run raises, or nothing when it raises none; an error of another
// kind goes on to the test, which fails with it.
template <class E = Error, class Run> std::optional<std::string> MessageOf(Run &&run)
{
    try {
        std::forward<Run>(run)();
    } catch (const E &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace tessivar::testing
