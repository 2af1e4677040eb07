#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Polls Condition until it holds or Timeout has passed; whether it held.
// For conditions another process brings about, where no signal reaches the
// test.
inline bool WaitUntil(const std::function<bool()>& Condition,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A help program started for a test as another user: a process of its own
// with a copy of the help file, slow to answer on a loaded machine.
inline constexpr std::chrono::seconds kHelpProcessStart{30};

} // namespace testing_support
