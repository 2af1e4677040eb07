#pragma once

#include <cstdint>

namespace testing_support {

// A TCP socket listening on 127.0.0.1 at a port the kernel picks (close-on-
// exec); the port is written to port. Throws std::runtime_error naming who
// asked when it cannot listen.
int ListenOnLoopback(std::uint16_t& port, const char* who);

} // namespace testing_support
