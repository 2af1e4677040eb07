#pragma once

#include <cstdint>

namespace foundation {

// A one-byte Boolean of a stored record. Any byte a file holds is a valid
// value (non-zero is true), which a C++ bool loaded from foreign bytes is not.
struct Boolean {
    std::uint8_t value;

    Boolean& operator=(bool b) {
        value = b ? 1 : 0;
        return *this;
    }
    operator bool() const { return value != 0; }
};

static_assert(sizeof(Boolean) == 1);

} // namespace foundation
