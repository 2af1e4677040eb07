#pragma once

#include <cstddef>
#include <filesystem>

namespace testing_support {

// How many descriptors this process holds open now (/proc/self/fd).
inline std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace testing_support
