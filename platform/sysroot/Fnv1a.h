#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// FNV-1a: stable across builds and processes, unlike std::hash.
inline std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace platform
