#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace foundation {

// A length-prefixed string of declared capacity N as stored in shared and
// on-disk records: N+1 bytes, byte 0 the length, then Windows-1250 bytes.
template <std::size_t N> struct ShortString {
    static_assert(N <= 255);
    std::uint8_t length;
    char text[N];

    std::string Get() const {
        return std::string(text, std::min<std::size_t>(length, N));
    }
    // Longer input is cut to the capacity, as the record can hold no more.
    void Set(std::string_view value) {
        std::size_t count = std::min(value.size(), N);
        std::memcpy(text, value.data(), count);
        length = static_cast<std::uint8_t>(count);
    }
};

} // namespace foundation
